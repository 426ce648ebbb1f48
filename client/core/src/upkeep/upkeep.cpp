#include "parvex_client/upkeep/upkeep.hpp"

#include <algorithm>
#include <cctype>

#include "parvex_client/layout/main_layout.hpp"

namespace parvex_client::upkeep {
namespace {

std::string trimmed(const std::string& text) {
    auto begin = text.begin();
    auto end = text.end();
    while (begin != end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end != begin && std::isspace(static_cast<unsigned char>(*(end - 1))))
        --end;
    return std::string(begin, end);
}

}  // namespace

Effects focus_upkeep(const FocusInputs& in, FrameMarks& marks) {
    Effects fx;

    // A native menu that opened since the last frame leaves the row under the pointer stale.
    if (in.native_menus_opened != marks.native_menus_seen) {
        marks.native_menus_seen = in.native_menus_opened;
        fx.clear_hover = true;
    }
    // Hover stands only on the plain, free list.
    if (!in.list_free)
        fx.clear_hover = true;

    if (in.mailbox_screen) {
        bool drawer_open = in.drawer_open;
        const bool wide = in.width >= layout::kDockBreakpoint;
        if (drawer_open && !in.dialog_open) {
            // Tabbing out of the drawer into the content closes it.
            const bool outside = in.has_focus && !in.focus_in_drawer;
            if (outside || wide) {
                fx.close_drawer_now = true;
                drawer_open = false;
            }
        } else if (drawer_open && in.dialog_open && wide) {
            fx.close_drawer_now = true;
            drawer_open = false;
        }
        if (!drawer_open && in.has_focus && in.focus_in_drawer)
            fx.focus = in.main_focus;

        // Nothing holds the keyboard: once the restore deadline has passed, the main target (the
        // drawer's while it is open) takes it.
        if (!in.has_focus && in.active && !in.dialog_open && !fx.focus) {
            if (in.restore_deadline && in.now < *in.restore_deadline)
                fx.another_frame = true;
            else
                fx.focus = drawer_open ? in.drawer_focus : in.main_focus;
        }
    }

    // Focus tracking: a move made by keyboard makes the row under a still pointer stale.
    if (in.focused != marks.last_focused) {
        marks.last_focused = in.focused;
        marks.last_focus_keyboard = in.focus_keyboard;
        if (in.focus_keyboard)
            fx.clear_hover = true;
    }
    return fx;
}

bool list_free(const ListFreeInputs& in) {
    return !in.conversation_open && in.list_loaded && !in.composer_open && !in.drawer_open &&
           !in.picker_open && !in.spelling_menu_open && !in.account_switch && !in.dialog_open;
}

bool drop_picker(bool dialog_open, bool drawer_open, bool account_switch, bool connected) {
    return dialog_open || drawer_open || account_switch || !connected;
}

ListMenuClosing list_menus_closing(const ListMenuInputs& in) {
    const bool covered = in.dialog_open || in.drawer_open || in.account_switch;
    if (in.shown_folder == "Drafts" || in.shown_folder == "Scheduled" || !in.live_list_visible)
        return {true, true};
    if (!in.bulk_selection) {
        if (in.search_active || covered)
            return {true, true};
        return {false, true};
    }
    const std::string query = trimmed(in.search_query);
    if (in.search_active && (query.empty() || query != trimmed(in.submitted_query)))
        return {true, true};
    return {true, covered};
}

ContextResult context_upkeep(layout::Motion& m, const ContextInputs& in) {
    ContextResult result;
    const bool animate = std::exchange(m.animate_next_context, false);
    if (in.full_composer) {
        m.context_shown = false;
        m.context_slide.reset();
        return result;
    }
    const bool wanted = in.room >= layout::kContextRoom && in.show_details;
    if (in.room < layout::kContextRoom) {
        // Too narrow: hidden at once, whatever was sliding.
        m.context_shown = false;
        m.context_slide.reset();
    } else if (wanted != m.context_shown) {
        const double current = m.context_openness(in.now);
        m.context_shown = wanted;
        const double target = wanted ? 1 : 0;
        if (animate && !in.reduce_motion && current != target)
            m.context_slide = layout::ContextSlide{in.now, current};
        else
            m.context_slide.reset();
    }
    if (m.context_slide) {
        const auto now = m.context_slide->openness(m.context_shown ? 1 : 0, in.now);
        if (now.finished)
            m.context_slide.reset();
        else
            result.sliding = true;
    }
    return result;
}

}  // namespace parvex_client::upkeep
