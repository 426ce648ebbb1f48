// The menus' data and MailApp's side of the menu and launcher actions.
#include <algorithm>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/app/menu_bar.hpp"
#include "parvex_client/layout/main_layout.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_client::app {
namespace menus {

std::vector<Menu> menu_bar(bool sidebar_shown, bool updater_available) {
    Menu app{"Parvex", {{"About Parvex", "app.about"}}};
    if (updater_available)
        app.items.push_back({"Check for Updates…", "app.check-for-updates"});
    app.items.insert(app.items.end(), {separator(),
                                       {"Settings…", "app.settings"},
                                       separator(),
                                       {"Hide Parvex", "app.hide"},
                                       separator(),
                                       {"Quit Parvex", "app.quit"}});
    return {
        app,
        {"Edit",
         {{"Undo", "text.undo"},
          {"Redo", "text.redo"},
          separator(),
          {"Cut", "clipboard.cut"},
          {"Copy", "clipboard.copy"},
          {"Paste", "clipboard.paste"},
          {"Select All", "selection.select-all"}}},
        {"View", {{sidebar_shown ? "Hide Sidebar" : "Show Sidebar", "win.toggle-sidebar"}}},
        {"Mailbox",
         {{"New Message", "app.new-message"},
          {"Search", "win.search"},
          {"Mailboxes and Labels", "win.mailboxes"},
          {"Commands…", "win.commands"},
          separator(),
          {"Refresh", "win.refresh"}}},
        {"Window",
         {{"Minimize", "win.minimize"},
          {"Zoom", "win.zoom"},
          separator(),
          {"Close Window", "win.close"}}},
        {"Help",
         {{"Keyboard Shortcuts", "win.shortcuts"},
          separator(),
          {"Privacy Policy", "app.privacy-policy"},
          {"Contact Support", "app.contact-support"}}},
    };
}

}  // namespace menus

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

void MailApp::menu_mailboxes() {
    if (changing_account() || modal_open())
        return;
    if (window_width < layout::kDockBreakpoint) {
        if (!drawer.open)
            toggle_sidebar_with(false);
    } else if (sidebar_pane.hidden) {
        toggle_sidebar_with(false);
    }
    picker.reset();
    unsubscribe_chooser.reset();
    redraw();
}

}  // namespace parvex_client::app
