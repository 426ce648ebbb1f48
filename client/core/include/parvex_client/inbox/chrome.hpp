// What stands around the conversation list, as data: the title bar's three contents (the
// navigation row with the split tabs or the view title, the bulk bar of select mode, the search
// toolbar), the rapid filter control, the reading-session banner, the paging footer of the draft
// views, the sync-problem strip and the empty states. Each is a record the view draws as is;
// everything here is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_client/icons/icon_name.hpp"
#include "parvex_client/inbox/rows.hpp"
#include "parvex_client/kit/roles.hpp"
#include "parvex_protocol/splits.hpp"
#include "parvex_theme/colors.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::inbox {

// ---- the title bar -----------------------------------------------------------------------------

enum class TitleBarContent : std::uint8_t { kNavigation, kBulkBar, kSearchToolbar };

// The bulk bar while select mode is on or a row is checked, outside the draft views, unless an
// edited search query (not yet run) is in the field; else the search toolbar while the field is
// open; else the navigation row.
TitleBarContent title_bar_content(bool select_mode, std::size_t checked, bool draft_view,
                                  bool search_open, std::string_view typed_query,
                                  std::string_view running_query);
// The list body gives way to the search panel while the typed query is empty or not yet run.
bool list_body_shown(bool search_open, std::string_view typed_query,
                     std::string_view running_query);

// ---- navigation row and split tabs -------------------------------------------------------------

struct SplitTab {
    std::string id;
    std::string name;
    std::optional<std::string> count;  // shown when above 0
    bool selected = false;
    friend bool operator==(const SplitTab&, const SplitTab&) = default;
};

struct NavigationInputs {
    std::string folder;
    std::string split;
    std::string query;  // the search in force (blank: none)
    std::string title;
    std::uint64_t count = 0;
    bool sidebar_shown = true;  // the docked sidebar is open in a window at least 900 px wide
    std::uint64_t total = 0;
    bool has_target = false;  // an effective conversation exists for Unmute
    const std::vector<parvex_protocol::snapshot::SplitOption>* splits = nullptr;
};

struct NavigationView {
    bool tabs = false;  // the heading holds the split tabs, else the title and count
    std::vector<SplitTab> split_tabs;
    std::optional<std::size_t> selected_tab;
    std::string title;
    std::string count;
    int title_padding = 10;
    bool unmute = false;
    bool unmute_disabled = false;
    bool filter_and_select = true;  // not in the draft views
    friend bool operator==(const NavigationView&, const NavigationView&) = default;
};
NavigationView navigation_view(const NavigationInputs& in);

// The tab a key on the focused tab `index` of `count` scrolls to: Left and Right wrap, Home and
// End go to the ends; none for other keys, any modifier, a repeat, or no tabs.
std::optional<std::size_t> tab_key_target(std::string_view key, std::size_t index,
                                          std::size_t count, bool modifiers, bool repeat);

// The selected pill's fill and the hover fill of the tabs, from the column background, the tab
// fill and the tab ink: half-way between background and tab fill while both steps read apart (a
// contrast of at least 1.03), else the tab fill pushed towards the ink until it stands apart from
// the background, with the hover fill half-way in contrast terms.
std::pair<parvex_theme::colors::Hsla, parvex_theme::colors::Hsla> split_tab_fills(
    parvex_theme::colors::Hsla background, parvex_theme::colors::Hsla tab_fill,
    parvex_theme::colors::Hsla tab_ink);

// ---- select mode and the bulk bar --------------------------------------------------------------

struct BulkButton {
    std::string id;
    std::string label;
    std::optional<std::string> keys;
    icons::IconName icon = icons::IconName::kDone;
    std::string command;
    bool danger = false;
    bool disabled = false;
    friend bool operator==(const BulkButton&, const BulkButton&) = default;
};

struct MenuRow {
    std::string id;
    std::string label;
    std::optional<std::string> keys;
    std::optional<icons::IconName> icon;
    std::string command;  // empty for "select-none"
    bool active = false;
    std::string accessibility_label;
    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

// Which menu of the bulk bar is open.
enum class BulkMenu : std::uint8_t { kNone, kSelect, kMore };

struct BulkInputs {
    std::size_t checked = 0;
    std::uint64_t conversation_total = 0;
    std::uint64_t unread = 0;  // counts over the targets
    std::uint64_t starred = 0;
    std::uint64_t muted = 0;
    std::uint64_t spam = 0;
    DoneForm form = DoneForm::kDone;
    BulkMenu menu = BulkMenu::kNone;
    double sidebar_fraction = 0;
};

struct BulkBarView {
    double margin_left = 0;
    icons::IconName select_icon = icons::IconName::kCheckbox;
    kit::Role select_icon_role = kit::Role::kMutedText;
    std::vector<BulkButton> buttons;  // the seven actions
    bool more_disabled = true;
    bool select_menu_open = false;
    bool more_menu_open = false;
    std::vector<MenuRow> select_rows;
    std::vector<MenuRow> more_rows;
    std::string count;  // "{} selected"
    friend bool operator==(const BulkBarView&, const BulkBarView&) = default;
};
BulkBarView bulk_bar_view(const BulkInputs& in);

// ---- the row menu ------------------------------------------------------------------------------

// The nine rows of a row's context menu for its targets (the right-clicked row, or the checked
// rows): `single` is that one row when it is the only target and loaded, `form` the done form of
// the view for all targets; counts are over the targets.
std::vector<MenuRow> row_menu_rows(const ThreadRow* single, DoneForm form, std::size_t targets,
                                   std::uint64_t unread, std::uint64_t starred, std::uint64_t muted,
                                   std::uint64_t spam);

// ---- the rapid filter control ------------------------------------------------------------------

struct ViewFilters {
    bool unread = false;
    bool starred = false;
    bool attachments = false;
    bool any() const noexcept { return unread || starred || attachments; }
    friend bool operator==(const ViewFilters&, const ViewFilters&) = default;
};

struct FilterControlView {
    std::vector<MenuRow> rows;
    bool active = false;  // a filter is on: the control is filled and shows its clear button
    icons::IconName trigger_icon = icons::IconName::kFilter;
    bool trigger_selected = false;
    bool trigger_disabled = false;
    bool menu_open = false;
    std::string active_names;  // "Unread, Starred"
    std::string clear_label;   // "Clear Unread, Starred Filter"
    friend bool operator==(const FilterControlView&, const FilterControlView&) = default;
};
FilterControlView filter_control_view(const ViewFilters& filters, bool menu_open,
                                      bool switching_account);

// ---- the search toolbar ------------------------------------------------------------------------

// The byte ranges of the space-separated words that are search operators: an optional "-", then
// letters or "_", then ":".
std::vector<TextRange> operator_ranges(std::string_view query);
// The tinted copy replaces the input's own text when the query has operators and fits.
bool tint_query(std::string_view query, double text_width, double input_width);

// ---- banner, footer, strip ---------------------------------------------------------------------

struct PagingFooter {
    bool shown = false;
    bool previous_disabled = true;
    bool next_disabled = true;
    friend bool operator==(const PagingFooter&, const PagingFooter&) = default;
};
PagingFooter paging_footer(bool draft_view, std::uint64_t window_start, bool has_list,
                           bool has_more);
// The window start after "Previous" (50 back, not below 0) or "Load More" (50 on).
std::uint64_t page_start(std::uint64_t window_start, bool next);

enum class SyncProblemKind : std::uint8_t { kRetry, kSignIn, kBlocked, kEngineStopped };
struct SyncProblem {
    SyncProblemKind kind = SyncProblemKind::kRetry;
    std::string message;                // the first line
    std::string action;                 // the button's label
    std::optional<std::string> second;  // the second line, in the muted colour
    bool muted = false;                 // the first line is in the muted colour too
    std::string button_id;
    icons::IconName icon = icons::IconName::kRefresh;
    std::optional<std::string> tooltip;
    friend bool operator==(const SyncProblem&, const SyncProblem&) = default;
};
// The problem a Gmail account's snapshot reports, none for other mailboxes.
std::optional<SyncProblem> snapshot_problem(const parvex_protocol::snapshot::Snapshot& snapshot);
// The strip's problem: the engine stopped (with a snapshot shown; `status` is the status line),
// else the snapshot's.
std::optional<SyncProblem> list_sync_problem(bool connected, std::string_view status,
                                             const parvex_protocol::snapshot::Snapshot* shown);

// ---- empty states ------------------------------------------------------------------------------

struct EmptyInputs {
    std::string folder;
    std::string split;
    ViewFilters filters;
    bool search = false;
    std::string mode;  // "gmail" for a Gmail account
    bool inbox_complete = true;
    std::string search_status;
    bool next_page = false;
    const std::vector<parvex_protocol::snapshot::SplitOption>* splits = nullptr;
};

struct EmptyState {
    std::string title;
    std::optional<std::string> hint;
    bool more_results = false;  // "More Results from Gmail"
    friend bool operator==(const EmptyState&, const EmptyState&) = default;
};
EmptyState empty_state(const EmptyInputs& in);

}  // namespace parvex_client::inbox
