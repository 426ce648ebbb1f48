// The appearance in force and the settings panel's answers.
#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/replies.hpp"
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
    // While the panel's appearance change is still being saved, its values stand.
    if (!settings_panel.save_pending || settings_panel.account_id != account ||
        !settings_panel.settings)
        return;
    const auto& kept = *settings_panel.settings;
    wire.theme = std::string(model::name_of(kept.theme));
    wire.density = std::string(model::name_of(kept.density));
    wire.light_palette = kept.light_palette.saved();
    wire.dark_palette = kept.dark_palette.saved();
}

parvex_base::Result<void, std::string> MailApp::handle_settings_response(
    const settings::SettingsIntent& intent, const nlohmann::json& result) {
    using Kind = settings::SettingsIntent::Kind;
    switch (intent.kind) {
        case Kind::Read: {
            auto answer = decode<parvex_protocol::replies::SettingsResult>(result);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            if (answer->account_id == intent.account_id) {
                settings_panel.account_id = answer->account_id;
                settings_panel.settings = model::Settings::from(answer->settings);
                if (answer->preferences)
                    settings_panel.preferences = model::MailPreferences::from(*answer->preferences);
                settings_panel.redraw();
            }
            return {};
        }
        case Kind::Save:
        case Kind::Preferences:
            settings_panel.save_pending = false;
            settings_panel.unsaved = false;
            settings_panel.status.clear();
            settings_panel.redraw();
            refresh_after_mutation(result);
            return {};
        case Kind::Operation:
            settings_panel.redraw();
            refresh_after_mutation(result);
            return {};
    }
    return {};
}

void MailApp::settings_request_failed(const settings::SettingsIntent& intent,
                                      const std::string& message) {
    if (intent.account_id != account_id.value_or("") &&
        settings_panel.account_id != intent.account_id)
        return;
    settings_panel.save_pending = false;
    settings_panel.report_error(message);
}

}  // namespace parvex_client::app
