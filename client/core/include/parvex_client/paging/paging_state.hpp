// MailApp's paging bookkeeping (`MailApp::paging`): the list windows it keeps, the reader's page
// cursor and draft, the whole-view selection, the bulk jobs it follows, the pending optimistic list
// triages with the list preview built from them, and the paging requests with what their answers
// need to tell whether they still fit.
//
// Promises:
// - While a row-hiding triage, a field change or a draft discard is pending, every reader of the
//   current list rows uses `preview` instead of the engine's snapshot (`rows_shown`).
// - The client holds the rows of the loaded window plus at most `kRetainedWindows` earlier
//   windows, all of one view and one revision, however long the view is.
// - Counts corrected locally (selection statistics, totals, folder counts) never go below zero.
//
// Names kept from the rest of MailApp: the move generation is `MailApp::list_generation`, the
// selection generation `MailApp::list.selection_generation`, the revision of the last full page of
// the open conversation `MailApp::reader_revision`, and the field changes of pending triage calls
// are `field_triages` here, keyed by request id (so in request order, oldest first).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "parvex_client/app/scope.hpp"
#include "parvex_client/notices/notices.hpp"
#include "parvex_client/triage/triage.hpp"
#include "parvex_protocol/rows.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::paging {

// A change of more than this many conversations runs as a bulk job on the engine.
inline constexpr std::size_t kBulkThreshold = 50;
// Row windows replaced by newer ones that the client keeps for drawing.
inline constexpr std::size_t kRetainedWindows = 6;
// The thread list asks for windows of this many rows.
inline constexpr std::uint64_t kListWindowRows = 25;
// Positions found through "selection.ids" load the window of this many rows that holds them.
inline constexpr std::uint64_t kDestinationWindowRows = 50;
// The pause between two polls of a running bulk job.
inline constexpr std::chrono::milliseconds kBulkPollDelay{350};

// The kinds of paging request.
enum class PagingKind : std::uint8_t {
    ListWindow = 0,       // "list.window" for the view scope
    ListExtension = 1,    // "search.more" or "cache.loadOlder" for the view scope
    Selection = 2,        // "selection.ids" to check every conversation of the view
    Destination = 3,      // "selection.ids" to find where the view goes after a triage or step
    EarlierMessages = 4,  // "thread.read" of the open conversation's earlier messages
    MessagePage = 5,      // "message.body" or "message.attachments": the rest of one message
    Print = 6,            // "thread.print"
    Bulk = 7,             // a change of more than 50 conversations as one bulk operation
    Operation = 8,        // "operation.get" for a bulk operation's progress
};

// One paging request: its kind and what its answer needs. Each kind fills only its own fields.
struct PagingRequest {
    PagingKind kind = PagingKind::ListWindow;
    // ListWindow, ListExtension: the view at sending (ListWindow: offset = the window asked for).
    std::optional<app::SnapshotScope> scope;
    // ListWindow: snapshot generation; Selection: selection generation; Destination,
    // EarlierMessages, MessagePage, Print, Bulk: reader generation.
    std::uint64_t generation = 0;
    std::uint64_t offset = 0;               // ListWindow: the offset asked for
    std::string view_key;                   // Selection, Destination
    std::uint64_t move_generation = 0;      // Destination
    triage::ConversationPosition position;  // Destination, Bulk
    triage::AdvanceTarget target;           // Destination
    bool reading = false;                   // Destination: the reader showed the triaged row
    std::vector<std::string> ids;           // Bulk: the conversations changed
    std::optional<std::string> successor;   // Bulk: handed on from the open conversation's triage
    bool advance = false;                   // Bulk: made from the open conversation's triage
    std::optional<triage::ThreadTriage> from_thread_triage;  // Bulk made from a ThreadTriage
    std::optional<std::string> thread_id;                    // EarlierMessages, MessagePage, Print
    std::string message_id;                                  // MessagePage
    std::string page;                                        // MessagePage: "body" or "attachments"
    std::string operation_id;                                // Operation
    friend bool operator==(const PagingRequest&, const PagingRequest&) = default;
};

// A pending optimistic triage that hides list rows until the engine's answer and a snapshot at
// least as new settle it.
struct ListTriageChange {
    std::uint64_t request_id = 0;
    app::SnapshotScope scope;             // the view it was made in
    std::vector<std::string> thread_ids;  // in request order
    bool confirmed = false;               // the engine answered
    std::uint64_t revision = 0;           // of the answer, once confirmed
};

// One earlier window of list rows, replaced by a newer one.
struct RetainedWindow {
    app::SnapshotScope scope;  // offset 0
    std::vector<parvex_protocol::snapshot::ThreadRow> rows;
    std::uint64_t revision = 0;  // of the window that replaced them
    std::uint64_t start = 0;     // absolute index of the first row
};

// The client's copy of the engine's selection statistics; counts saturate at zero.
struct SelectionStats {
    std::uint64_t unread = 0;
    std::uint64_t starred = 0;
    std::uint64_t important = 0;
    std::uint64_t muted = 0;
    std::uint64_t spam = 0;
    std::map<std::string, std::uint64_t> label_counts;
    friend bool operator==(const SelectionStats&, const SelectionStats&) = default;
};

// The last whole-view selection the engine answered.
struct SelectedMetadata {
    std::unordered_set<std::string> ids;
    SelectionStats stats;
    std::uint64_t revision = 0;
};

// What the client keeps for a bulk job it follows. A job adopted from a snapshot names no
// conversations, no position and no successor, and does not move the reader.
struct BulkContinuation {
    std::vector<std::string> thread_ids;
    triage::ConversationPosition position;
    std::optional<std::string> successor;
    std::uint64_t reader_generation = 0;
    bool advance_reader = false;
};

// A poll of a running bulk job due after the pause.
struct BulkRepoll {
    std::chrono::steady_clock::time_point due;
    std::string operation_id;
    std::optional<std::string> account_id;  // the account selected when the answer came
};

// The thread list's day grouping and row geometry, emptied whenever what the list shows changes
// under it (a preview appears, changes or goes away).
struct ListLayout {
    std::map<std::uint64_t, std::string> day_headings;  // absolute row index -> heading
    std::optional<std::uint64_t> remembered_index;
    std::uint64_t resets = 0;  // how often the cached rows were cleared

    void clear_rows() {
        day_headings.clear();
        remembered_index.reset();
        ++resets;
    }
};

struct PagingState {
    // ---- the list preview and what it is built from ----
    std::shared_ptr<const parvex_protocol::snapshot::Snapshot> preview;
    std::vector<ListTriageChange> list_triages;                   // oldest first
    std::map<std::uint64_t, notices::FieldTriage> field_triages;  // by request id
    ListLayout list_layout;

    // ---- the open conversation's pages ----
    std::optional<std::string> oldest_message_id;  // cursor of its earlier page
    std::optional<std::string> reader_thread;      // the conversation the fields below describe
    std::optional<parvex_protocol::snapshot::RowDraft> reader_draft;
    std::uint64_t total_messages = 0;
    std::uint64_t merged_revision = 0;  // highest revision merged into the open conversation
    bool has_earlier = false;

    // ---- selection and bulk jobs ----
    std::map<std::string, BulkContinuation> bulk_jobs;  // by operation id
    std::optional<SelectedMetadata> selected;
    std::set<std::string> settled_jobs;  // operation ids snapshots must not make us pick up
    std::vector<BulkRepoll> repolls;     // due polls of running jobs
    bool reconcile_jobs = false;         // the next snapshot reconciles `bulk_jobs`
    bool bulk_change_sent = false;       // a bulk change is out, its job not yet known or ended

    // ---- list windows ----
    std::deque<RetainedWindow> retained_windows;  // newest last
    bool window_recheck = false;          // the thread list checks its window on its next render
    std::optional<std::uint64_t> reveal;  // absolute row the list scrolls to on its next render
    bool session_complete = false;        // the reading session reached the end of the view
};

}  // namespace parvex_client::paging
