// The appearance in force and the settings panel's answers.
#include <nlohmann/json.hpp>

#include <utility>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/preferences.hpp"
#include "parvex_protocol/replies.hpp"
#include "parvex_protocol/settings.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_theme/custom.hpp"

namespace parvex_client::app {
namespace {

AppearanceMode mode_of(model::ThemePreference preference) {
    switch (preference) {
        case model::ThemePreference::Light:
            return AppearanceMode::Light;
        case model::ThemePreference::Dark:
            return AppearanceMode::Dark;
        case model::ThemePreference::System:
            break;
    }
    return AppearanceMode::System;
}

}  // namespace

void MailApp::apply_theme(model::ThemePreference mode) {
    appearance.mode = mode;
    const bool dark = ports_.window.set_appearance(mode_of(mode));
    if (appearance.colors_current && dark == appearance.dark)
        return;  // every snapshot applies the theme; the colours change only with it
    appearance.dark = dark;
    const parvex_theme::colors::PaletteSetting* setting =
        appearance.palette_setting ? &*appearance.palette_setting : nullptr;
    appearance.colors = parvex_theme::colors::MailColors::current(setting, appearance.dark);
    appearance.colors_current = true;
    ++appearance.colors_revision;
    redraw();
}

void MailApp::choose_palettes(const model::ThemeChoices& palettes) {
    if (appearance.palette_setting && appearance.palettes == palettes)
        return;
    appearance.palettes = palettes;
    appearance.colors_current = false;
    appearance.palette_setting = parvex_theme::custom::setting(
        palettes.light, palettes.dark, std::filesystem::path(ports_.bridge.data_dir()) / "Themes");
}

void MailApp::keep_unsettled_appearance(parvex_protocol::snapshot::Settings& wire,
                                        const std::string& account) {
    // While the panel's appearance change is not yet stored, its values stand.
    const auto& panel = settings_panel;
    if ((!panel.unsaved && !panel.save_pending) || !panel.settings)
        return;
    if (panel.shown_account() != account && panel.account_id != account)
        return;
    const auto& kept = *panel.settings;
    wire.theme = std::string(model::name_of(kept.theme));
    wire.density = std::string(model::name_of(kept.density));
    wire.light_palette = kept.light_palette.saved();
    wire.dark_palette = kept.dark_palette.saved();
}

bool MailApp::settings_shows(const std::string& account) const {
    const auto& panel = settings_panel;
    if (panel.other_account)
        return *panel.other_account == account;
    if (!panel.account_id)
        return false;
    return *panel.account_id == account && account_id && *account_id == account;
}

void MailApp::save_settings() {
    if (auto shown = settings_panel.shown_account())
        save_settings_for(*shown);
}

void MailApp::save_settings_for(const std::string& account) {
    auto& panel = settings_panel;
    if (!settings_shows(account) || !connected || engine_lost)
        return;  // the edits stay unsaved; the next save retries them
    if (panel.save_pending || panel.operation_busy || panel.switching_account || !panel.unsaved ||
        !panel.settings)
        return;
    const auto& edited = *panel.settings;
    parvex_protocol::settings::SettingsSetParams params;
    params.account_id = account;
    params.theme = std::string(settings::wire_name(edited.theme));
    params.light_palette = edited.light_palette.saved();
    params.dark_palette = edited.dark_palette.saved();
    params.density = std::string(settings::wire_name(edited.density));
    params.accent = "theme";
    if (panel.signature != panel.saved_preferences.signature)
        params.signature = panel.signature;
    params.load_remote_images = edited.load_remote_images;
    params.sender_logos = edited.sender_logos;
    params.attachment_downloads = edited.attachment_downloads;
    params.attachment_download_bytes = edited.attachment_download_bytes;
    if (panel.default_account_edited && snapshot &&
        edited.default_send_account != snapshot->settings.default_send_account)
        params.default_send_account = edited.default_send_account;

    panel.save_pending = true;
    panel.saving_label = panel.status_label;
    panel.status.clear();
    panel.redraw();
    settings::SettingsIntent intent{settings::SettingsIntent::Kind::Save, account, "settings.set",
                                    panel.edits};
    (void)dispatch_request("settings.set", params, Intent::Settings{std::move(intent)});
}

void MailApp::run_settings_requests() {
    if (!std::exchange(settings_panel.save_wanted, false))
        return;
    save_settings();
}

bool MailApp::settings_operation(std::string method, nlohmann::json params) {
    auto& panel = settings_panel;
    const auto shown = panel.shown_account();
    if (!shown || panel.operation_busy || panel.switching_account)
        return false;
    if (panel.unsaved || panel.save_pending) {
        // The operation waits until the edits are stored.
        panel.queued_operation = settings::QueuedOperation{
            *shown, std::move(method), std::make_shared<const nlohmann::json>(std::move(params))};
        save_settings();
        return true;
    }
    panel.operation = method;
    panel.operation_busy = true;
    panel.status.clear();
    panel.redraw();
    settings::SettingsIntent intent{settings::SettingsIntent::Kind::Operation, *shown, method, 0};
    request_json(std::move(method), std::move(params), Intent::Settings{std::move(intent)});
    return true;
}

void MailApp::apply_settings_appearance() {
    const auto& panel = settings_panel;
    if (!panel.settings)
        return;
    choose_palettes(
        model::ThemeChoices{panel.settings->light_palette, panel.settings->dark_palette});
    apply_theme(automation.theme_mode.value_or(panel.settings->theme));
}

model::ThemeChoice MailApp::palette_in_force(bool dark) const {
    if (!appearance.palette_setting)
        return {};
    return dark ? appearance.palette_setting->dark : appearance.palette_setting->light;
}

void MailApp::settings_choose_palette(bool dark, const model::ThemeChoice& choice) {
    auto& panel = settings_panel;
    if (!panel.settings)
        return;
    auto& slot = dark ? panel.settings->dark_palette : panel.settings->light_palette;
    if (appearance.palette_setting && palette_in_force(dark) == choice && slot == choice)
        return;
    slot = choice;
    apply_settings_appearance();
    panel.changed();
    panel.save();
}

void MailApp::settings_choose_notifications(std::string_view value) {
    auto& panel = settings_panel;
    if (!panel.preferences)
        return;
    if (value == "off") {
        panel.preferences->notifications = false;
    } else {
        panel.preferences->notify_for = std::string(value);
        panel.preferences->notifications = true;
    }
    panel.changed();
    panel.status_label = "Notification settings";
    panel.save();
}

void MailApp::show_settings_of(const std::string& account) {
    auto& panel = settings_panel;
    if (panel.switching_account || panel.operation_busy || !connected)
        return;
    if (panel.unsaved || panel.save_pending) {
        // The shown account's edits are stored before another account's settings replace them.
        save_settings();
        return;
    }
    if (account == account_id.value_or("")) {
        panel.wanted_account.reset();
        if (!panel.other_account || !snapshot)
            return;
        panel.other_account.reset();
        panel.preferences = model::MailPreferences::from(snapshot->preferences);
        panel.saved_preferences = *panel.preferences;
        panel.settings = model::Settings::from(snapshot->settings);
        panel.signature = panel.settings->signature;
        panel.redraw();
        return;
    }
    panel.wanted_account = account;
    panel.redraw();
    request_json(
        "settings.get", nlohmann::json{{"accountId", account}},
        Intent::Settings{{settings::SettingsIntent::Kind::Read, account, "settings.get", 0}});
}

parvex_base::Result<void, std::string> MailApp::handle_settings_response(
    const settings::SettingsIntent& intent, const nlohmann::json& result) {
    using Kind = settings::SettingsIntent::Kind;
    auto& panel = settings_panel;
    const auto named = result.is_object() ? result.find("accountId") : result.end();
    if (named == result.end() || !named->is_string() ||
        named->get<std::string>() != intent.account_id)
        return {};  // an answer for another account changes nothing
    switch (intent.kind) {
        case Kind::Read: {
            auto answer = decode<parvex_protocol::replies::SettingsResult>(result);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            if (intent.account_id != account_id.value_or(""))
                panel.other_account = intent.account_id;
            else
                panel.other_account.reset();
            panel.wanted_account.reset();
            panel.operation_settled();
            panel.settings = model::Settings::from(answer->settings);
            panel.signature = panel.settings->signature;
            if (answer->preferences) {
                panel.preferences = model::MailPreferences::from(*answer->preferences);
                panel.saved_preferences = *panel.preferences;
            }
            panel.redraw();
            return {};
        }
        case Kind::Save: {
            if (!settings_shows(intent.account_id))
                return {};
            auto answer = decode<parvex_protocol::replies::SettingsResult>(result);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            keep_unsettled_appearance(answer->settings, intent.account_id);
            const auto stored = model::Settings::from(answer->settings);
            choose_palettes(model::ThemeChoices{stored.light_palette, stored.dark_palette});
            apply_theme(automation.theme_mode.value_or(stored.theme));
            if (snapshot) {
                snapshot->settings.density = answer->settings.density;
                snapshot->settings.default_send_account = answer->settings.default_send_account;
            }
            if (!panel.preferences)
                panel.preferences = panel.saved_preferences;
            panel.preferences->signature = panel.signature;
            panel.sent_preferences = *panel.preferences;
            parvex_protocol::settings::SettingsPreferencesParams params;
            params.account_id = intent.account_id;
            params.preferences = parvex_base::json::to_value(*panel.preferences);
            params.base = parvex_base::json::to_value(panel.saved_preferences);
            settings::SettingsIntent next{Kind::Preferences, intent.account_id,
                                          "settings.preferences", intent.edits};
            request("settings.preferences", params, Intent::Settings{std::move(next)});
            return {};
        }
        case Kind::Preferences: {
            if (!settings_shows(intent.account_id))
                return {};
            auto answer = decode<parvex_protocol::replies::PreferencesResult>(result);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            panel.save_pending = false;
            if (panel.sent_preferences)
                panel.saved_preferences = *std::exchange(panel.sent_preferences, std::nullopt);
            const bool moved = intent.edits != panel.edits;
            panel.unsaved = moved;
            panel.redraw();
            if (moved) {
                save_settings();  // edits made meanwhile start the next cycle
            } else if (auto queued = std::exchange(panel.queued_operation, std::nullopt)) {
                if (queued->account_id == intent.account_id ||
                    queued->account_id == account_id.value_or(""))
                    (void)settings_operation(std::move(queued->method), *queued->params);
            }
            refresh();
            return {};
        }
        case Kind::Operation: {
            std::uint64_t revision = 0;
            // A revision that is not a whole number of at least 0 counts as 0: the first snapshot
            // settles the operation.
            if (auto r = result.find("revision");
                r != result.end() && r->is_number_integer() && r->get<std::int64_t>() >= 0)
                revision = r->get<std::uint64_t>();
            if (account_id && *account_id == intent.account_id) {
                panel.settle_revision = revision;
                panel.redraw();
                refresh();
            } else if (settings_shows(intent.account_id)) {
                panel.settle_revision = revision;
            }
            return {};
        }
    }
    return {};
}

void MailApp::settings_request_failed(const settings::SettingsIntent& intent,
                                      const std::string& message) {
    using Kind = settings::SettingsIntent::Kind;
    auto& panel = settings_panel;
    const bool concerns = intent.account_id == account_id.value_or("") ||
                          settings_shows(intent.account_id) ||
                          panel.wanted_account == intent.account_id;
    if (!concerns)
        return;
    panel.wanted_account.reset();
    const std::string text = rpc::user_error_message(message);
    if (intent.kind == Kind::Read) {
        panel.operation_busy = false;
        panel.operation.reset();
        panel.settle_revision.reset();
        panel.report_error("That account's settings could not be read. " + text);
        return;
    }
    const std::string label =
        intent.kind == Kind::Operation
            ? std::string(settings::operation_label(panel.operation.value_or("")))
            : panel.saving_label;
    panel.save_pending = false;
    panel.sent_preferences.reset();
    panel.operation_busy = false;
    panel.operation.reset();
    panel.settle_revision.reset();
    panel.queued_operation.reset();
    // The edits stay unsaved: the next save retries them.
    panel.report_error(label + " could not be saved. " + text);
}

}  // namespace parvex_client::app
