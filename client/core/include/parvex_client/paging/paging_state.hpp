// MailApp's paging bookkeeping: the paging requests and their answers' data, the pending
// optimistic list triages and field changes with the list preview built from them, and the
// bulk-job bookkeeping.
//
// While a row-hiding triage, a field change or a draft discard is pending, readers of the list's
// rows use the preview (`rows_shown` in mail_app.hpp) instead of the snapshot's rows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "parvex_client/app/scope.hpp"
#include "parvex_client/notices/notices.hpp"
#include "parvex_client/triage/triage.hpp"
#include "parvex_protocol/rows.hpp"

namespace parvex_client::paging {

// The kinds of paging request.
enum class PagingKind : std::uint8_t {
    ListWindow = 0,       // "list.window" for the view scope
    ListExtension = 1,    // "search.more" or "cache.loadOlder" for the view scope
    Selection = 2,        // "selection.ids" to check every conversation of the view
    Destination = 3,      // "selection.ids" to find where the view goes after a list triage
    EarlierMessages = 4,  // "thread.read" of the open conversation's earlier messages
    MessagePage = 5,      // "message.body" for a further page of one message
    Print = 6,            // "thread.print"
    Bulk = 7,             // a change of more than 50 conversations as one bulk operation
    Operation = 8,        // "operation.get" for a bulk operation's progress
};

// One paging request: its kind and what its answer needs.
struct PagingRequest {
    PagingKind kind = PagingKind::ListWindow;
    std::optional<app::SnapshotScope> scope;  // kinds 0 and 1 (and 2, 3)
    std::uint64_t generation = 0;             // snapshot or reader generation at sending
    std::uint64_t offset = 0;
    std::vector<std::string> ids;                            // Bulk: the conversations changed
    triage::ConversationPosition position;                   // Bulk: the triage position
    std::optional<triage::ThreadTriage> from_thread_triage;  // Bulk made from a ThreadTriage
    std::string thread_id;
    std::string message_id;
    std::string operation_id;
    std::optional<triage::DestinationLookup> destination;  // Destination
    friend bool operator==(const PagingRequest&, const PagingRequest&) = default;
};

// A pending optimistic triage of list rows (rows hidden until the answer and snapshot settle it).
struct ListTriageChange {
    std::uint64_t request_id = 0;
    app::SnapshotScope scope;
    std::vector<std::string> ids;
    bool answered = false;
    std::optional<std::uint64_t> revision;  // of the answer
};

// What the client keeps for a running bulk job.
struct BulkContinuation {
    std::string operation_id;
    std::string account_id;
    std::uint64_t reader_generation = 0;
};

struct PagingState {
    std::vector<ListTriageChange> list_triages;                   // oldest first
    std::map<std::uint64_t, notices::FieldTriage> field_triages;  // by request id
    // The rows shown while optimistic changes are pending; none: the snapshot's rows.
    std::optional<std::vector<parvex_protocol::snapshot::ThreadRow>> preview;
    std::map<std::string, BulkContinuation> bulk_jobs;  // by operation id
    std::set<std::string> known_running;                // operation ids seen running
    bool window_in_flight = false;                      // a list window request is out
    bool session_complete = false;  // the reading session reached the end of the view
};

}  // namespace parvex_client::paging
