// The conversation list's layout decisions: which list indexes carry a day heading, how the
// virtual list follows a new snapshot (rebuilt for another view, grown or shrunk at its tail for
// the same view, partly or wholly remeasured), which row window to ask the engine for as the user
// scrolls, and how a leaving row's ghost collapses.
//
// The virtual list keeps only counts, heights and its logical top; these functions decide what it
// must do and the view carries it out. Pure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/app/scope.hpp"
#include "parvex_client/inbox/metrics.hpp"
#include "parvex_client/list/heights.hpp"
#include "parvex_protocol/rows.hpp"

namespace parvex_client::kit::dates {
class DateLabels;
}

namespace parvex_client::inbox {

using parvex_protocol::snapshot::ThreadRow;

// ---- day headings ------------------------------------------------------------------------------

// A row's day: its date, or in the Inbox outside a search a later `remindedAt`.
std::int64_t day_time(const ThreadRow& row, bool return_time);

// Recomputes the headings of the window `rows` starting at list index `start` in a list of
// `total` rows: entries at or past `total` go; the top of the list never has one; each change of
// local day going down gets the heading of the lower row, none for today, "Yesterday", else the
// long month-and-day label. Entries outside the window stay.
void update_groups(std::map<std::uint64_t, std::string>& headings, std::uint64_t start,
                   const std::vector<ThreadRow>& rows, std::uint64_t total, bool return_time,
                   std::int64_t now_ms, const kit::dates::DateLabels& dates);

// ---- following a snapshot ----------------------------------------------------------------------

// The loaded rows last measured: which array (its address in memory and its revision), where it
// starts and how many rows it holds.
struct MeasuredKey {
    const void* rows = nullptr;
    std::uint64_t revision = 0;
    std::uint64_t start = 0;
    std::size_t count = 0;
    friend bool operator==(const MeasuredKey&, const MeasuredKey&) = default;
};

// A scroll position to take up once a list of exactly this scope is drawn.
struct RestoreSlot {
    app::SnapshotScope scope;
    list::LogicalTop anchor;
    friend bool operator==(const RestoreSlot&, const RestoreSlot&) = default;
};

// What the list layout remembers between frames. Another view replaces it (the saved top stays).
struct ListLayoutState {
    std::optional<MeasuredKey> measured;
    std::string view_key;
    std::optional<RestoreSlot> restore;
    std::optional<RowMetrics> metrics;
    std::size_t saved_top = 0;  // the first visible item, stored every frame
};

struct SyncInputs {
    std::string view_key;
    std::size_t item_count = 0;  // the virtual list's items now
    list::LogicalTop top;        // the virtual list's logical top now
    std::uint64_t total = 0;
    MeasuredKey rows;  // the snapshot's rows (start = the list window start)
    RowMetrics metrics;
    app::SnapshotScope scope;  // the list scope now
};

// What the virtual list must do, in this order.
struct SyncOps {
    struct Reset {
        std::size_t count = 0;
        double height = 0;
        list::LogicalTop top;  // scrolled back to after the reset
        friend bool operator==(const Reset&, const Reset&) = default;
    };
    struct Splice {
        std::size_t index = 0;
        std::size_t removed = 0;
        std::size_t inserted = 0;
        friend bool operator==(const Splice&, const Splice&) = default;
    };
    std::optional<Reset> reset;
    std::optional<Splice> splice;
    bool remeasure_all = false;
    std::optional<std::pair<std::size_t, std::size_t>> remeasure;  // [from, to)
    std::optional<list::LogicalTop> scroll;
    friend bool operator==(const SyncOps&, const SyncOps&) = default;
};

// Brings the layout state in line with the snapshot about to be drawn and says what the virtual
// list must do. The restore slot is consumed whatever happens; it is applied only when its scope
// is the list scope in every field. Another view resets the list (keeping its logical top); the
// same view splices a changed total at the tail; changed geometry remeasures everything; new rows
// remeasure their own range only.
SyncOps sync_list_state(ListLayoutState& layout, const SyncInputs& in);

// ---- paging ------------------------------------------------------------------------------------

// Rows of a list window asked for, and the step its start moves in.
inline constexpr std::uint64_t kWindowRows = 50;
inline constexpr std::uint64_t kWindowStep = 25;
inline constexpr std::uint64_t kLeadIn = 5;
inline constexpr std::uint64_t kEndMargin = 5;

// The start of the window holding the view from `first` on: a multiple of 25 at most 5 rows
// above `first`, never past the last multiple inside the list.
std::uint64_t window_start_for(std::uint64_t first, std::uint64_t total);

enum class LoadMore : std::uint8_t { kNone, kSearchMore, kLoadOlder };
// At the end of the list: more search results ("ready" with a next page) or older cached mail.
LoadMore load_more_action(std::string_view query, std::string_view search_status,
                          bool has_next_page, bool can_load_more);

struct WindowCheckInputs {
    bool reader_open = false;
    bool switching_account = false;
    bool connected = false;
    bool request_in_flight = false;  // a snapshot, list window or load-more request
    bool has_list = false;           // a current list snapshot exists
    std::size_t top_item = 0;
    double viewport_height = 0;
    std::optional<RowMetrics> metrics;  // the layout's stored metrics
    std::uint64_t total = 0;
    std::uint64_t window_start = 0;
    std::string folder;
    LoadMore load_more = LoadMore::kNone;
};

struct WindowCheck {
    bool retry = true;  // the check stays requested (blocked, or a window is asked for)
    std::optional<std::uint64_t> list_window;  // ask for the window at this start
    LoadMore send = LoadMore::kNone;
    friend bool operator==(const WindowCheck&, const WindowCheck&) = default;
};
// The window holds the view from its first row; when the view reaches past the window's end it
// takes the next step down instead (never past the view's first row).
WindowCheck check_window(const WindowCheckInputs& in);

// ---- row exits ---------------------------------------------------------------------------------

inline constexpr std::chrono::milliseconds kExitTime{120};

// How far an exit has run (0 to 1) and what is left of its ghost (1 at the start, 0 at the end,
// eased by the client's motion curve).
double exit_progress(std::chrono::steady_clock::duration elapsed);
double exit_remaining(double progress);
// The ghost's height: what is left of the row and the headings it carries.
double ghost_height(double remaining, const RowMetrics& metrics, std::size_t headings);

}  // namespace parvex_client::inbox
