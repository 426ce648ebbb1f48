#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_theme/custom.hpp"

namespace parvex_client::app {
namespace {

std::filesystem::path themes_folder(const rpc::BridgePort& bridge) {
    return std::filesystem::path(bridge.data_dir()) / "Themes";
}

}  // namespace

MailApp::MailApp(MailAppPorts ports, MailAppOptions options)
    : notices("Starting mail engine…", ports.clock.now()),
      sidebar(sidebar::SidebarState::load(ports.bridge.data_dir()), ports.bridge.data_dir()),
      automation(std::move(options.automation)),
      ports_(ports) {
    // The key bindings come first: every other part of the window may rely on them.
    keymap = main_keymap();
    // The stored sidebar state gives the pane its layout and the client its motion preference.
    sidebar_pane = sidebar::SidebarPane::from(sidebar.state());
    appearance.reduce_motion = options.system_reduce_motion || sidebar.state().reduce_motion;
    share_folders = options.share_folders;
    ports_.editor.set_smart_punctuation(sidebar.state().smart_punctuation);

    drawer.focus = FocusHandle::make();
    focus.main = FocusHandle::make();
    focus.split_tabs = FocusHandle::make();
    search.input_focus = FocusHandle::make();
    sidebar_focus = FocusHandle::make();
    ports_.window.focus(focus.main);

    // An automation launch may force the palettes and the appearance mode; otherwise the window
    // follows the system appearance with the built-in default palettes.
    if (automation.palettes) {
        appearance.palettes = *automation.palettes;
        appearance.colors_current = false;
        appearance.palette_setting = parvex_theme::custom::setting(
            automation.palettes->light, automation.palettes->dark, themes_folder(ports_.bridge));
    }
    apply_theme(automation.theme_mode.value_or(model::ThemePreference::System));
}

MailApp::~MailApp() = default;

Instant MailApp::now() const {
    return ports_.clock.now();
}

}  // namespace parvex_client::app
