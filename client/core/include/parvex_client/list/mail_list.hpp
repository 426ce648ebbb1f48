// The conversation list's state in MailApp: the folder and split shown, the loaded window's
// position, the checked rows with the counts of their fields, the rows hidden by an optimistic
// triage until the engine's answer settles them, the hover target and row focus handles, the rows
// leaving after a triage, and where the drawn list reports its rows are.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "parvex_client/app/scope.hpp"
#include "parvex_client/window.hpp"
#include "parvex_protocol/rows.hpp"

namespace parvex_client::list {

// How long a leaving row takes to collapse.
inline constexpr std::chrono::milliseconds kRowExitTime{120};

// A rectangle in window points.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool contains(Point p) const noexcept {
        return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A row leaving the list after a triage started by a pointer click, drawn while its gap closes.
struct RowExit {
    parvex_protocol::snapshot::ThreadRow row;
    std::optional<std::string> anchor;  // the nearest loaded row that stays, below it ...
    bool anchor_above = false;          // ... or, with none below, above it
    app::SnapshotScope scope;
    std::optional<std::string> heading;            // its own day heading, when its group leaves
    std::optional<std::string> following_heading;  // the heading of the row that moves to the top
    std::chrono::steady_clock::time_point started{};

    bool finished(std::chrono::steady_clock::time_point now) const noexcept {
        return now - started >= kRowExitTime;
    }
};

// The view filters chosen in the list's filter control, until they are applied.
struct ViewFilters {
    bool unread_only = false;
    bool starred_only = false;
    bool attachments_only = false;
    friend bool operator==(const ViewFilters&, const ViewFilters&) = default;
};

// The split tabs' record of how the split last changed.
struct SplitStrip {
    bool click_mark = false;           // set by a tab just before a pointer-click change
    bool last_change_clicked = false;  // the last change came from a pointer click
    std::uint64_t keyboard_changes = 0;
};

// Counts over the checked rows, corrected as their rows change (saturating at zero).
struct CheckedSummary {
    std::uint64_t unread = 0;
    std::uint64_t starred = 0;
    std::uint64_t important = 0;
    std::uint64_t muted = 0;
    std::uint64_t spam = 0;
    std::map<std::string, std::uint64_t> labels;  // by label id, over `activeLabels`

    // Takes the old row's contribution out (not below zero) and puts the new row's in.
    void replace(const parvex_protocol::snapshot::ThreadRow& old_row,
                 const parvex_protocol::snapshot::ThreadRow& new_row);
    void add(const parvex_protocol::snapshot::ThreadRow& row);
    void remove(const parvex_protocol::snapshot::ThreadRow& row);
    friend bool operator==(const CheckedSummary&, const CheckedSummary&) = default;
};

struct MailList {
    std::string folder = "Inbox";
    std::string split = "All";
    std::uint64_t window_start = 0;  // first row of the loaded window
    std::set<std::string> checked;
    bool check_mode = false;
    std::optional<std::uint8_t> bulk_menu;  // the open menu of the bulk-selection bar
    CheckedSummary checked_summary;
    std::set<std::string> provisional;  // rows hidden by an optimistic triage
    std::uint64_t selection_generation = 0;
    std::optional<std::string> hovered;  // the hover target

    // ---- hover, focus, commands ----
    std::optional<Point> hover_anchor;        // the pointer when the hover target was last cleared
    bool hover_paused = false;                // hover waits for the pointer to move 2 points
    std::optional<std::string> hover_warmup;  // the hovered row whose warm-up is due
    std::map<std::string, FocusHandle> row_focus;  // row id -> its focus handle
    std::optional<std::string> command_row;        // the row one command run targets
    bool pointer_command = false;                  // that run came from a pointer click

    // ---- what the drawn list shows and reports ----
    // Where each drawn row is, by row id, as the drawn list last reported it. (Day headings and
    // the remembered row index are in `PagingState::list_layout`, which is cleared whenever
    // what the list shows changes under it; the row to scroll to is `PagingState::reveal`.)
    std::map<std::string, Rect> hitboxes;
    std::vector<RowExit> exits;  // oldest first
    std::optional<ViewFilters> pending_filters;
    SplitStrip split_strip;

    // Empties the checked set, ends check mode, closes the bar's menu, raises the selection
    // generation.
    void clear_checked();
    // Keeps only the given checked ids; a set emptied by it ends check mode as `clear_checked`,
    // while an empty set changes nothing.
    void retain_checked(const std::set<std::string>& ids);
};

}  // namespace parvex_client::list
