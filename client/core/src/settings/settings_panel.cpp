#include "parvex_client/settings/settings_panel.hpp"

#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::settings {

void SettingsPanel::load_snapshot(const parvex_protocol::snapshot::Snapshot& snapshot) {
    if (unsaved && account_id == snapshot.account_id)
        return;  // the user's edits stay until saved
    account_id = snapshot.account_id;
    settings = model::Settings::from(snapshot.settings);
    preferences = model::MailPreferences::from(snapshot.preferences);
    redraw();
}

void SettingsPanel::reconnected() {
    if (status == kEngineDownStatus)
        status = unsaved ? std::string(kUnsavedStatus) : std::string();
    redraw();
}

void SettingsPanel::disconnected() {
    save_pending = false;
    status = std::string(kEngineDownStatus);
    redraw();
}

void SettingsPanel::begin_account_transition() {
    save_pending = false;
    unsaved = false;
    pending_account_switch = false;
    redraw();
}

void SettingsPanel::report_error(std::string_view error_text) {
    status = rpc::user_error_message(error_text);
    redraw();
}

}  // namespace parvex_client::settings
