// The main window's mailbox screen as geometry: the columns (docked sidebar, content card,
// context panel slot), the floating controls (drag strip, utility pill, sidebar toggle) and the
// narrow-window drawer, with every size, breakpoint and opacity that decides them.
//
// `mailbox_layout` is a pure function of the window's width and the three opennesses (docked
// sidebar, context panel, drawer) and a few flags; the view draws exactly what it returns, so
// every rule here is tested without a display. All sizes are in points, x from the window's left
// edge, y from its top.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/icons/icon_name.hpp"

namespace parvex_client::layout {

// Below this width the sidebar is only a drawer over the content; at it and above it is docked.
inline constexpr double kDockBreakpoint = 900;
// The context panel shows only when the room beside the docked sidebar is at least this.
inline constexpr double kContextRoom = 1120;
inline constexpr double kContextSlotWidth = 297.5;
inline constexpr double kContextCardWidth = 290;
inline constexpr double kPillButtonSize = 28;

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What fills the content card, in the order it is chosen.
enum class CardContent : std::uint8_t {
    ThreadList,  // also while a cached account view is shown during an account switch
    Composer,    // a full-page composer
    Reader,      // the open conversation (with an inline composer when there is one)
};

struct CardChoice {
    bool cached_account_view = false;
    bool composer_open = false;
    bool composer_inline = false;
    bool conversation_open = false;
};
CardContent card_content(const CardChoice& choice);

// The docked sidebar's openness: 0 below the breakpoint, else its slide's value or 1 / 0.
double docked_openness(double window_width, bool hidden, std::optional<double> slide_value);
// The room beside the docked sidebar.
double room(double window_width, double sidebar_width, double docked_openness);

// The utility pill's buttons, left to right.
enum class PillCommand : std::uint8_t { Refresh, Commands, Shortcuts, Settings, ToggleContext };

struct PillButton {
    PillCommand command = PillCommand::Refresh;
    std::string id;  // element id
    std::string label;
    std::optional<std::string> shortcut;
    icons::IconName icon = icons::IconName::kRefresh;
    bool enabled = true;
    friend bool operator==(const PillButton&, const PillButton&) = default;
};

struct LayoutInputs {
    double width = 0;
    double height = 0;
    bool full_screen = false;
    double sidebar_width = 232;
    double docked_openness = 0;   // docked_openness()
    double context_openness = 0;  // the context slide's value
    double drawer_openness = 0;   // 0 unless narrow: the drawer's slide value, else open ? 1 : 0
    bool sidebar_hidden = false;  // the docked sidebar is folded
    bool drawer_open = false;
    bool resizing = false;  // a sidebar resize drag runs
    bool show_details = false;
    bool full_composer = false;  // a composer is open and not shown inline
    CardContent content = CardContent::ThreadList;
    double bottom_chrome = 0;  // the room the list reserves at its bottom
    bool connected = false;
    bool busy = false;         // the shown snapshot syncs
    bool sync_notice = false;  // the sync indicator's own conditions hold (sync_notice_shown)
};

struct MailboxLayout {
    double width = 0;
    double height = 0;
    double sidebar_width = 0;
    double docked_openness = 0;
    double context_openness = 0;
    double drawer_openness = 0;
    double room = 0;
    bool narrow = false;

    // The docked sidebar: its clipping column, and the full-width sidebar inside it.
    bool sidebar_docked = false;
    Rect sidebar_column;
    double sidebar_inner_x = 0;  // relative to the column
    double sidebar_opacity = 0;
    bool sidebar_clips = false;

    // The resize handle ("sidebar-resize") and its hairline.
    bool resize_handle = false;
    Rect resize;
    double hairline_width = 1.5;
    bool hairline_dragging = false;

    Rect card;
    CardContent content = CardContent::ThreadList;

    // The context panel's slot ("context-panel-slot") and its card, moved right while sliding.
    bool context_slot = false;
    Rect context_slot_rect;
    double context_card_dx = 0;
    bool context_blocker = false;  // the closing panel takes no clicks

    Rect drag_strip;

    // The utility pill ("utility-controls"): its right and bottom distances from the window's
    // edges, the opacity of its fill, border and shadow, and its buttons.
    double pill_right = 16;
    double pill_bottom = 14;
    double pill_opacity = 1;
    double pill_shadow = 1;  // strength of its shadow (0 below 0.001)
    bool pill_card_colours = false;
    std::vector<PillButton> pill_buttons;
    bool sync_dot = false;

    // The sidebar toggle ("sidebar-toggle").
    Rect toggle;
    std::string toggle_label;
    bool toggle_on_frame = false;  // wide: colours legible on the window frame

    // The drawer of narrow windows.
    bool drawer = false;
    double backdrop_opacity = 0;
    bool backdrop_takes_pointer = false;
    Rect drawer_surface;

    friend bool operator==(const MailboxLayout&, const MailboxLayout&) = default;
};

MailboxLayout mailbox_layout(const LayoutInputs& in);

// The width of the column that holds the list and the reader.
double column_width(double window_width, double sidebar_width, double docked_openness,
                    double context_openness);

// The sync indicator's conditions besides the sidebar's visibility: the engine is connected, a
// snapshot is shown, it reports no sync problem, its mode is "gmail", and either its sync state
// is "error" with a kind other than "action", or it is not "error" and its last sync lies more
// than 10 minutes before now (milliseconds since the epoch).
struct SyncNoticeInputs {
    bool connected = false;
    bool has_snapshot = false;
    bool problem = false;
    std::string mode;
    std::string state;
    std::optional<std::string> severity;
    std::optional<std::int64_t> last_success;
    std::int64_t now_ms = 0;
};
bool sync_notice_shown(const SyncNoticeInputs& in);

}  // namespace parvex_client::layout
