// The window's own events: the desktop's appearance, activation, the focus entering the split
// tabs, and the window losing the focus.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {

void MailApp::appearance_changed() {
    // A forced appearance of an automation launch ignores the desktop. The mode in force is
    // applied again, so a window that follows the desktop recolours at once.
    if (automation.theme_mode)
        return;
    apply_theme(appearance.mode);
}

void MailApp::activation_changed(bool active, const WindowFacts& facts) {
    UpdateScope update(*this);
    window_facts = facts;
    window_active = active;
    if (!active)
        notices.hovered = false;
    sync_toast_pause();
    tell_frontmost();
    if (active) {
        // The desktop's setting may have changed while the window was in the background.
        appearance.reduce_motion =
            ports_.platform.system_reduce_motion() || sidebar_pane.reduce_motion;
    } else {
        // Back from another application, the row under a still pointer is not hovered again
        // until the pointer moves.
        clear_hover_target();
    }
    redraw();
}

std::optional<std::size_t> MailApp::split_tabs_focused(bool entered_from_outside,
                                                       const WindowFacts& facts) {
    window_facts = facts;
    redraw();
    // Only a keyboard move scrolls the current tab into view; a click does not.
    if (!entered_from_outside || !facts.focus_visible)
        return std::nullopt;
    std::size_t index = 0;
    if (snapshot) {
        const auto& options = snapshot->split_options;
        auto it = std::find_if(options.begin(), options.end(),
                               [&](const auto& option) { return option.id == list.split; });
        if (it != options.end())
            index = static_cast<std::size_t>(it - options.begin());
    }
    return index;
}

void MailApp::window_focus_lost(const WindowFacts& facts) {
    window_facts = facts;
    if (!facts.has_focus) {
        // A confirmed dialog gives the focus back itself once it has closed.
        if (focus.restore_deadline && now() < *focus.restore_deadline)
            return;
    } else if (!focus.remembered || facts.focused != *focus.remembered) {
        return;
    }
    if (modal_open())
        return;
    ports_.window.focus(drawer.open ? drawer.focus : focus.main);
}

}  // namespace parvex_client::app
