// MailApp's side of the launcher's actions and of About.
#include <algorithm>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_client::app {
bool MailApp::dock_menu_usable() const {
    if (!snapshot)
        return false;
    if (snapshot->mode == "gmail")
        return snapshot->connected;
    if (snapshot->mode == "demo")
        return !snapshot->capabilities.can_connect_gmail;
    return true;
}

void MailApp::sync_dock_menu() {
    const bool usable = dock_menu_usable();
    if (usable == dock_menu_shown)
        return;
    dock_menu_shown = usable;
    ports_.platform.sync_launcher_actions(usable);
}

void MailApp::get_new_mail() {
    if (connection.sign_in || changing_account() || !account_id)
        return;
    request("mail.refresh", parvex_protocol::AccountParams{*account_id}, Intent::Mutation{});
}

bool MailApp::about_shows_panel() const {
    return changing_account() || !snapshot ||
           (snapshot->mode == "demo" && snapshot->capabilities.can_connect_gmail);
}

}  // namespace parvex_client::app
