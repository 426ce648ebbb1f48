#include "parvex_client/layout/main_layout.hpp"

#include <algorithm>
#include <cmath>

namespace parvex_client::layout {
namespace {

using icons::IconName;

std::vector<PillButton> pill_buttons(const LayoutInputs& in, bool can_show_context) {
    std::vector<PillButton> buttons;
    buttons.push_back({PillCommand::Refresh, "refresh-mail",
                       in.busy ? "Refreshing Mail…" : "Refresh Mail", std::nullopt,
                       IconName::kRefresh, in.connected && !in.busy});
    buttons.push_back(
        {PillCommand::Commands, "commands", "Commands", "cmd-k", IconName::kCommand, true});
    buttons.push_back({PillCommand::Shortcuts, "sidebar-shortcuts", "Keyboard Shortcuts", "?",
                       IconName::kKeyboard, true});
    buttons.push_back({PillCommand::Settings, "sidebar-settings", "Settings", "cmd-,",
                       IconName::kSettings, true});
    buttons.push_back({PillCommand::ToggleContext, "toggle-context",
                       in.show_details && can_show_context ? "Hide Details" : "Show Details",
                       std::nullopt, IconName::kContextPanel, can_show_context});
    return buttons;
}

}  // namespace

CardContent card_content(const CardChoice& c) {
    if (c.cached_account_view)
        return CardContent::ThreadList;
    if (c.composer_open && !c.composer_inline)
        return CardContent::Composer;
    if (!c.conversation_open && !(c.composer_open && c.composer_inline))
        return CardContent::ThreadList;
    return CardContent::Reader;
}

double docked_openness(double window_width, bool hidden, std::optional<double> slide_value) {
    if (window_width < kDockBreakpoint)
        return 0;
    if (slide_value)
        return std::clamp(*slide_value, 0.0, 1.0);
    return hidden ? 0 : 1;
}

double room(double window_width, double sidebar_width, double docked) {
    return window_width - sidebar_width * docked;
}

MailboxLayout mailbox_layout(const LayoutInputs& in) {
    MailboxLayout out;
    const double w = in.width;
    const double h = in.height;
    const double s = in.sidebar_width;
    out.width = w;
    out.height = h;
    out.sidebar_width = s;
    out.narrow = w < kDockBreakpoint;
    const double o = out.narrow ? 0 : std::clamp(in.docked_openness, 0.0, 1.0);
    const double c = std::clamp(in.context_openness, 0.0, 1.0);
    const double d = out.narrow ? std::clamp(in.drawer_openness, 0.0, 1.0) : 0;
    out.docked_openness = o;
    out.context_openness = c;
    out.drawer_openness = d;
    out.room = room(w, s, o);

    // The docked sidebar slides in from 24 points to the left while its column widens.
    if (o > 0) {
        out.sidebar_docked = true;
        out.sidebar_column = {0, 0, s * o, h};
        out.sidebar_inner_x = (1 - o) * -24;
        out.sidebar_opacity = o;
        out.sidebar_clips = o < 1;
    }
    if (o == 1) {
        out.resize_handle = true;
        out.resize = {s - 3, 0, 6, h};
        out.hairline_width = in.resizing ? 2 : 1.5;
        out.hairline_dragging = in.resizing;
    }

    // The content card between the sidebar and the context slot.
    const double slot_width = kContextSlotWidth * c;
    const double card_left = s * o + (1 - o) * 6;
    const double card_right = w - slot_width - (6 - 1.5 * c);
    out.card = {card_left, 6, std::max(0.0, card_right - card_left), std::max(0.0, h - 12)};
    out.content = in.content;

    const bool can_show_context = !in.full_composer && out.room >= kContextRoom;
    if (c > 0) {
        out.context_slot = true;
        out.context_slot_rect = {w - slot_width, 0, slot_width, h};
        out.context_card_dx = (1 - c) * 16;
        const bool wanted = can_show_context && in.show_details;
        out.context_blocker = !wanted;
    }

    out.drag_strip = {s * o, 0, std::max(0.0, w - s * o), 6};

    const double pill = std::clamp(1 - c, 0.0, 1.0);
    out.pill_bottom = in.bottom_chrome * (1 - c) + 14;
    out.pill_opacity = pill;
    const double shadow = pill * pill * pill;
    out.pill_shadow = shadow < 0.001 ? 0 : shadow;
    out.pill_card_colours = !(pill > 0.5);
    out.pill_buttons = pill_buttons(in, can_show_context);
    const bool sidebar_beside = !out.narrow && !in.sidebar_hidden;
    out.sync_dot = in.sync_notice && !sidebar_beside;

    const bool sidebar_visible = out.narrow ? in.drawer_open : !in.sidebar_hidden;
    out.toggle = {in.full_screen ? 14.0 : 94.0, 7, kPillButtonSize, 40};
    out.toggle_label = sidebar_visible ? "Hide Sidebar" : "Show Sidebar";
    out.toggle_on_frame = o > 0;

    if (out.narrow && (in.drawer_open || d > 0)) {
        out.drawer = true;
        out.backdrop_opacity = 0.16 * d;
        out.backdrop_takes_pointer = in.drawer_open;
        out.drawer_surface = {-s * (1 - d), 0, s, h};
    }
    return out;
}

double column_width(double window_width, double sidebar_width, double o, double c) {
    return window_width - sidebar_width * o - 6 * (1 - o) - (6 - 1.5 * c) - kContextSlotWidth * c -
           2;
}

bool sync_notice_shown(const SyncNoticeInputs& in) {
    if (!in.connected || !in.has_snapshot || in.problem || in.mode != "gmail")
        return false;
    if (in.state == "error")
        return in.severity.value_or("") != "action";
    return in.last_success && in.now_ms - *in.last_success > 600'000;
}

}  // namespace parvex_client::layout
