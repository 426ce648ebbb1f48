#include "parvex_client/settings/settings_panel.hpp"

#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::settings {

std::optional<std::string> SettingsPanel::shown_account() const {
    if (other_account)
        return other_account;
    return account_id;
}

bool SettingsPanel::locked() const {
    return switching_account || operation_busy || wanted_account.has_value();
}

void SettingsPanel::load_snapshot(const parvex_protocol::snapshot::Snapshot& snapshot) {
    const bool account_changed = account_id && *account_id != snapshot.account_id;
    if (other_account) {
        bool stays = !account_changed && snapshot.capabilities.account_settings;
        if (stays) {
            stays = false;
            for (const auto& a : snapshot.accounts) {
                if (a.id == *other_account && a.id != snapshot.account_id && !a.signed_out)
                    stays = true;
            }
        }
        if (!stays) {
            other_account.reset();
            wanted_account.reset();
        }
    }
    if (account_changed) {
        other_account.reset();
        wanted_account.reset();
        // Edits of the account left behind cannot be saved for the new one.
        unsaved = false;
        save_pending = false;
        save_wanted = false;
        sent_preferences.reset();
        switching_account = false;
    }
    if (wanted_account && *wanted_account != snapshot.account_id) {
        bool stays = false;
        if (snapshot.capabilities.account_settings) {
            for (const auto& a : snapshot.accounts) {
                if (a.id == *wanted_account && !a.signed_out)
                    stays = true;
            }
        }
        if (!stays)
            wanted_account.reset();
    }

    bool settled = false;
    if (settle_revision && snapshot.revision >= *settle_revision && !other_account) {
        settled = true;
        operation_settled();
    }

    auto incoming = model::Settings::from(snapshot.settings);
    if (unsaved || save_pending) {
        // Only a default send account the user has not edited follows the engine.
        if (settings && !default_account_edited)
            settings->default_send_account = incoming.default_send_account;
    } else {
        if (!other_account) {
            preferences = model::MailPreferences::from(snapshot.preferences);
            saved_preferences = *preferences;
            signature = incoming.signature;
        }
        settings = std::move(incoming);
        default_account_edited = false;
    }
    account_id = snapshot.account_id;
    snapshot_revision = snapshot.revision;
    snapshot_send_account = snapshot.settings.default_send_account;
    if (settled && unsaved)
        save();
    redraw();
}

void SettingsPanel::set_page(SettingsSection new_section, std::string_view new_page) {
    const auto gallery = [](SettingsSection s, std::string_view p) {
        return s == SettingsSection::Appearance && (p == "light-theme" || p == "dark-theme");
    };
    const bool was_gallery = gallery(section, page);
    if (new_section != section || new_page != page)
        theme_search.clear();
    if (new_section == SettingsSection::Appearance && section == SettingsSection::Appearance &&
        was_gallery != gallery(new_section, new_page))
        ++gallery_fades;
    section = new_section;
    page = std::string(new_page);
    redraw();
}

void SettingsPanel::changed() {
    status_label = std::string(section_label(section, page));
    status.clear();
    unsaved = true;
    ++edits;
    redraw();
}

void SettingsPanel::save() {
    if (switching_account || !shown_account())
        return;
    save_wanted = true;
}

void SettingsPanel::reconnected() {
    if (status == kEngineDownStatus)
        status.clear();
    redraw();
}

void SettingsPanel::disconnected() {
    queued_operation.reset();
    wanted_account.reset();
    save_wanted = false;
    // The first snapshot after the restart settles an operation that was in flight.
    if (operation_busy)
        settle_revision = 0;
    switching_account = false;
    save_pending = false;
    sent_preferences.reset();
    status = std::string(kEngineDownStatus);
    redraw();
}

void SettingsPanel::begin_account_transition() {
    queued_operation.reset();
    operation_busy = false;
    operation.reset();
    settle_revision.reset();
    wanted_account.reset();
    switching_account = true;
    save_pending = false;
    save_wanted = false;
    unsaved = false;
    pending_account_switch = false;
    redraw();
}

void SettingsPanel::operation_settled() {
    if (operation == "split.save") {
        editing_split.reset();
        split_hide_empty = false;
        split_name.clear();
        split_query.clear();
    } else if (operation == "sender.block") {
        sender.clear();
    }
    operation_busy = false;
    operation.reset();
    settle_revision.reset();
}

void SettingsPanel::report_error(std::string_view error_text) {
    status = rpc::user_error_message(error_text);
    redraw();
}

std::string_view section_label(SettingsSection section, std::string_view page) {
    switch (section) {
        case SettingsSection::Appearance:
            return "Appearance settings";
        case SettingsSection::Accounts:
            return "Account settings";
        case SettingsSection::Writing:
            return "Writing settings";
        case SettingsSection::Mail:
            return page == "notifications" ? "Notification settings" : "Mail settings";
        case SettingsSection::Advanced:
            return "Offline mail settings";
        case SettingsSection::About:
            break;
    }
    return "Settings";
}

std::string_view operation_label(std::string_view method) {
    if (method == "cache.set" || method == "cache.limit")
        return "Offline mail settings";
    if (method == "split.save")
        return "Inbox split";
    if (method == "draft.sync")
        return "Draft sync";
    if (method == "sender.block")
        return "Blocked sender";
    return "Settings change";
}

std::string_view wire_name(model::ThemePreference value) {
    return model::name_of(value);
}

std::string_view wire_name(model::ListDensity value) {
    return model::name_of(value);
}

}  // namespace parvex_client::settings
