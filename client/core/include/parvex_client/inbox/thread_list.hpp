// The thread list column's state in MailApp and the models its view draws.
//
// `ThreadListState` holds what the column keeps between frames besides the list records MailApp
// already has: the list layout (measured rows, view key, restore slot, metrics), the virtual
// list's position as the view last reported it, a scroll the view is asked to make, the filter
// menu, the return point of the view filters, the split strip's marks and the reading session.
//
// `ThreadListModel` is the column's view-model, derived once per frame; `ListItem` is what one
// index of the virtual list shows (a day heading above a thread row or a placeholder row).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "parvex_client/app/scope.hpp"
#include "parvex_client/inbox/chrome.hpp"
#include "parvex_client/inbox/list_layout.hpp"
#include "parvex_client/inbox/metrics.hpp"
#include "parvex_client/inbox/rows.hpp"
#include "parvex_client/list/heights.hpp"
#include "parvex_client/list/mail_list.hpp"
#include "parvex_client/window.hpp"

namespace parvex_client::inbox {

// Where clearing the view filters brings the user back to.
struct ListReturnPoint {
    std::optional<std::string> focused;
    std::uint64_t window_start = 0;
    list::LogicalTop anchor;
    std::uint64_t result_count = 0;  // result ids of the search at that time
    friend bool operator==(const ListReturnPoint&, const ListReturnPoint&) = default;
};

struct ThreadListState {
    ListLayoutState layout;
    // The virtual list as the view last reported it.
    list::LogicalTop top;
    double viewport_height = 0;
    // A scroll the view makes on its next frame (numbered, so each one is made once).
    std::optional<list::LogicalTop> scroll_request;
    std::uint64_t scroll_requests = 0;

    std::optional<ListReturnPoint> return_point;
    bool search_open = false;  // the search field is shown in the title bar

    // Split strip.
    std::optional<std::string> strip_scrolled_to;  // the split the strip last scrolled to
    bool split_pointer = false;                    // the running split change came by pointer
    std::uint64_t pill_generation = 0;

    // Commands started from the bulk bar by the pointer.
    bool bulk_pointer = false;

    // Generations advanced when the list's view is reset.
    std::uint64_t view_generation = 0;
    std::uint64_t list_scroll_generation = 0;

    // The reading session: conversations read since it began.
    std::set<std::string> read_in_session;

    // The open row menu: its row, the list it was opened in, where, and its targets and rows as
    // they were when it opened (a change of either closes it).
    struct RowMenu {
        std::string id;
        app::SnapshotScope scope;
        Point point;
        std::vector<std::string> targets;
        std::vector<MenuRow> rows;
    };
    std::optional<RowMenu> row_menu;
};

// What the list body shows.
enum class ListBody : std::uint8_t {
    kNothing,
    kList,          // the virtual list of the current snapshot
    kDrafts,        // the short list of draft rows of Drafts and Scheduled
    kEmpty,         // the empty state
    kStale,         // the previous list, dimmed and closed to the pointer, while a new one loads
    kSwitchPreview  // the destination's cached list while a view switch loads
};

// The facts of the window the column is laid out in.
struct ColumnFacts {
    bool full_screen = false;
    double window_width = 0;
    double column_width = 0;
    double sidebar_width = 232;
    double docked_openness = 1;  // the docked sidebar's openness (0 folded, 1 shown)
    std::int64_t now_ms = 0;
};

struct ThreadListModel {
    RowMetrics metrics;
    double sidebar_fraction = 0;
    TitleBarContent title_bar = TitleBarContent::kNavigation;
    NavigationView navigation;
    FilterControlView filter;
    BulkBarView bulk;
    bool full_screen = false;
    std::string search_query;  // the search field's text
    bool tint_search = false;  // the query has operators (the view decides whether it fits)
    bool banner = false;       // "Reading session complete…"
    ListBody body = ListBody::kNothing;
    bool list_body_shown = true;  // false while the search panel takes its place
    std::string list_label;       // "{} conversations"
    std::uint64_t total = 0;
    std::uint64_t window_start = 0;
    EmptyState empty;
    std::vector<DraftRowView> drafts;
    PagingFooter footer;
    std::optional<SyncProblem> sync_problem;
    friend bool operator==(const ThreadListModel&, const ThreadListModel&) = default;
};

// One index of the virtual list.
struct ListItem {
    enum class Kind : std::uint8_t { kEmpty, kRow, kPlaceholder };
    Kind kind = Kind::kEmpty;
    std::optional<std::string> heading;
    ThreadRowView row;
    SkeletonBars bars;
    bool last = false;  // the last row of the whole view: room below it
    friend bool operator==(const ListItem&, const ListItem&) = default;
};

// The room below the last row of the list.
inline constexpr double kListBottomPadding = 56;
// Side inset of a row's fill inside the list.
inline constexpr double kRowSideInset = 8;

// A row leaving the list, as the view collapses it: the day heading that leaves with it (its own
// group leaves whole) and the heading of the row that moves up to the top of the list.
struct RowExitView {
    std::string id;
    std::optional<std::string> heading;
    std::optional<std::string> following_heading;
    std::uint64_t serial = 0;  // tells exits of the same row apart
    friend bool operator==(const RowExitView&, const RowExitView&) = default;
};

// What the user did in the column, as the view reports it.
struct ListEvent {
    enum class Kind : std::uint8_t {
        kRowClick,        // id, scope, pointer, shift, command
        kRowAction,       // id, action ("archive", "snooze", "star", "discard"), scope, pointer
        kRowHover,        // id, open (entered)
        kRowPointer,      // id, point: the pointer moved over the row
        kRowMenu,         // id, scope, point
        kRowMenuCommand,  // id, action (a command), pointer
        kRowMenuClosed,
        kDraftOpen,        // id, scope
        kDraftAction,      // id, action ("edit", "cancel", "discard"), scope
        kScrolled,         // top, viewport
        kScrollKey,        // a key that scrolls the list (the pointer's row stops being hovered)
        kPointerLeft,      // point
        kCommand,          // action: a command; pointer; bulk (started from the bulk bar)
        kSplit,            // id, pointer
        kBulkMenu,         // menu: the trigger of that menu was pressed
        kBulkMenuChanged,  // menu, open
        kSelectNone,
        kBulkClose,
        kFilterMenu,         // the trigger was pressed
        kFilterMenuChanged,  // open
        kFilterClear,
        kReadAgain,
        kPage,  // next
        kSyncProblem,
        kCompose,
        kSelectMode,
        kSearchOpen,
        kSearchClose,
        kSearchTyped,   // action: the field's text
        kSearchSubmit,  // Enter in the field
        kSearchMore,
        kUnmute,
    };
    Kind kind = Kind::kCommand;
    std::string id;
    std::string action;
    app::SnapshotScope scope;
    bool pointer = false;
    bool shift = false;
    bool command = false;
    bool open = false;
    bool next = false;
    bool bulk = false;
    BulkMenu menu = BulkMenu::kNone;
    list::LogicalTop top;
    double viewport = 0;
    Point point;
};

// The open row menu: the row it belongs to, where it was asked for (window points) and its rows.
struct RowMenuModel {
    std::string id;
    Point point;
    std::vector<MenuRow> rows;
    friend bool operator==(const RowMenuModel&, const RowMenuModel&) = default;
};

// What the column's view reads and tells: MailApp, or a stand-in in tests.
class ListSource {
  public:
    virtual ~ListSource() = default;
    // The column's model of this frame.
    virtual ThreadListModel column(const ColumnFacts& facts) = 0;
    // Brings the layout in line with the snapshot drawn (day headings included) and says what
    // the virtual list must do; `item_count` and `top` are the virtual list's now.
    virtual SyncOps sync(std::size_t item_count, list::LogicalTop top,
                         const RowMetrics& metrics) = 0;
    // The list's surroundings for rows of this frame.
    virtual RowContext row_context(const RowMetrics& metrics, std::int64_t now_ms) = 0;
    // What index `index` shows.
    virtual ListItem item(std::size_t index, const RowContext& context) = 0;
    // The list scope rows are drawn in now.
    virtual app::SnapshotScope scope() = 0;
    // Rows leaving the list now, oldest first.
    virtual std::vector<RowExitView> exits() = 0;
    // A scroll the view must make (taken once).
    virtual std::optional<list::LogicalTop> take_scroll() = 0;
    // A list index to bring into view (taken once).
    virtual std::optional<std::size_t> take_reveal() = 0;
    // A split tab to scroll into view, once the keyboard brought the focus to the tabs (taken
    // once).
    virtual std::optional<std::size_t> take_split_tab_reveal() { return std::nullopt; }
    // The day headings by list index.
    virtual const std::map<std::uint64_t, std::string>& headings() = 0;
    // The loaded rows' ids and the list index of the first.
    virtual std::pair<std::uint64_t, std::vector<std::string>> window() = 0;
    // The row menu while one is open.
    virtual std::optional<RowMenuModel> row_menu() = 0;
    // Where the rows in view are now (window points), by row id.
    virtual void place_rows(std::map<std::string, list::Rect> rows) = 0;
    virtual void handle(const ListEvent& event) = 0;
};

}  // namespace parvex_client::inbox
