// Incremental sync against Gmail: Gmail's change history read page by page into a pending sync
// step, the guards that every paged listing and every id placed in a REST path pass through, and
// the plan operations that cut a pending step into batches and fold one batch's outcome back
// into the sync cursor. Nothing here writes to the store: callers store what these return.
//
// What the engine's sync turn uses:
//   GmailClient::history_page, GmailClient::profile(context)   (client.hpp)
//   SyncPlan::batch, SyncPlan::result, SyncPlan::defer
//   cut_by_bytes / write_weight: a batch is cut by bytes as well as by count, so that one store
//     transaction never reserves more than the store's log allows. The ids it puts back are
//     deferred like locally changed ones (they lead the next turn's batch); a conversation that
//     cannot fit even alone is named for the caller to store as the oversized placeholder.
//   Fetched::add, next_token, thread_ids, path_segment
//
// All plan operations are plain functions over their arguments; they never fail.
#pragma once

#include "parvex_gmail/client.hpp"
#include "parvex_gmail/error.hpp"

#include <parvex_base/result.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/sync.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_gmail::sync {

using parvex_model::mail::Thread;
using parvex_model::sync::PendingKind;
using parvex_model::sync::PendingSync;
using parvex_model::sync::SyncCursor;

using requests::GmailResult;

// ---- Gmail's answers ----

struct HistoryMessage {
    std::optional<std::string> thread_id;
};
struct HistoryChange {
    std::optional<HistoryMessage> message;
};
struct HistoryRecord {
    std::vector<HistoryMessage> messages;
    std::vector<HistoryChange> messages_added, messages_deleted, labels_added, labels_removed;
};
// The answer of "users/me/history".
struct HistoryPage {
    std::vector<HistoryRecord> history;
    std::optional<std::string> next_page_token;
    std::optional<std::string> history_id;
};

// One entry of a conversation listing.
struct ThreadRef {
    std::optional<std::string> id;
};
// One page of "users/me/threads".
struct ThreadList {
    std::vector<ThreadRef> threads;
    std::optional<std::string> next_page_token;
};

// ---- limits and messages ----

inline constexpr std::size_t kHistoryPageSize = 100;
inline constexpr std::size_t kMaxPendingIds = 10'000;
inline constexpr std::size_t kMaxTokenBytes = 2048;
inline constexpr std::size_t kMaxPreviousTokens = 2500;
inline constexpr std::size_t kBatchSize = 5;

inline constexpr std::string_view kNoCursorMessage = "Gmail history omitted its cursor.";
inline constexpr std::string_view kNoThreadIdMessage =
    "Gmail history omitted a conversation ID; cursor was preserved.";
inline constexpr std::string_view kTooManyChangesMessage =
    "Gmail returned too many changes in one page. Sync paused.";
inline constexpr std::string_view kPageLimitMessage =
    "Gmail pagination exceeded the safe page limit. Loading paused.";
inline constexpr std::string_view kRepeatedTokenMessage =
    "Gmail repeated a page token. Loading paused; try again later.";

// ---- guards ----

// The token to continue a paged listing with: none when `next` is absent or empty; an Invalid
// error when it is over 2048 bytes, when `previous` holds 2500 tokens or more, or when it repeats
// `current` or an earlier token.
GmailResult<std::optional<std::string>> next_token(
    std::optional<std::string> next, std::optional<std::string_view> current,
    const std::optional<std::vector<std::string>>& previous);

// The non-empty ids of a listing, in order; repeats kept.
std::vector<std::string> thread_ids(const std::vector<ThreadRef>& refs);

// The text as one URL path segment: unreserved bytes kept, every other byte %XX (upper case).
std::string path_segment(std::string_view text);

// The page of history as a pending step (the pure half of GmailClient::history_page).
GmailResult<PendingSync> pending_from_history(const HistoryPage& page, std::string start_history_id,
                                              const std::optional<std::string>& page_token,
                                              std::vector<std::string> carried_ids,
                                              const std::optional<std::vector<std::string>>& previous);

// ---- outcome of a batch ----

// What one finished batch hands to the store (Store::apply_sync): the conversations to write,
// the ids to remove, the new cursor, and whether the account is now in step with Gmail (the
// store then stamps its last-sync time).
struct SyncResult {
    std::vector<Thread> threads;
    std::vector<std::string> removed;
    SyncCursor cursor;
    bool caught_up = false;
};

// The outcome of reading conversations one by one.
struct Fetched {
    std::vector<Thread> threads;     // in reading order
    std::vector<std::string> gone;   // ids Gmail no longer has, in reading order
    std::vector<std::string> other;  // never filled by the readers here

    // Appends a read conversation, or (none) the mark that Gmail no longer has it. With `inbox`,
    // a conversation whose metadata Gmail could not give and whose id was listed in the inbox
    // gets the single label INBOX (on the conversation and on every message).
    void add(std::string id, std::optional<Thread> outcome,
             const std::set<std::string>* inbox = nullptr);
};

// The pending step a sync turn works on, with the ids that the turn's fresh inbox listing
// returned (in answer order, without repeats; empty for a history step).
struct SyncPlan {
    PendingSync step;
    std::vector<std::string> listed;

    bool is_listed(std::string_view id) const;

    // The first (at most five) ids of the step.
    static std::vector<std::string> batch(const SyncPlan& plan);
    // Folds a batch's outcome into the cursor. `kept` ids stay at the front of the step.
    static SyncResult result(const SyncPlan& plan, const SyncCursor& cursor,
                             std::vector<Thread> threads, std::vector<std::string> removed,
                             std::vector<std::string> kept);
    // Leaves the `deferred` conversations out of `result` and puts their ids back at the front of
    // the step, in batch order. An empty list returns `result` unchanged.
    static SyncResult defer(const SyncPlan& plan, const SyncCursor& cursor, SyncResult result,
                            const std::vector<std::string>& deferred);
};

// ---- cutting a batch by bytes ----

// The most bytes of conversation writes one sync batch reserves by default. The store refuses a
// transaction whose writes exceed about 12 MiB; this leaves room for the log's own pages.
inline constexpr std::uint64_t kBatchByteBudget = 8u << 20;

// What writing the conversation costs the store, counted as the store counts it, rounded up: its
// stored JSON, its text bodies once more for the search text, and a fixed overhead.
std::uint64_t write_weight(const Thread& thread);

struct ByteCut {
    // Ids to defer to a later turn (pass them to SyncPlan::defer with the locally changed ones):
    // the conversations after the point where the budget ran out, in batch order.
    std::vector<std::string> later;
    // Ids of conversations that exceed the budget even alone: store them as the oversized
    // placeholder instead. They are not in `later`.
    std::vector<std::string> oversized;
};

// Walks `threads` in order, keeping those whose weights fit in `budget` together; once one does
// not fit, it and every later one are put off. The first conversation that fits alone is always
// kept, so every turn makes progress. The weights of `oversized` conversations are not counted.
ByteCut cut_by_bytes(const std::vector<Thread>& threads, std::uint64_t budget = kBatchByteBudget);

}  // namespace parvex_gmail::sync

namespace parvex_gmail::client {
template <>
struct Answer<sync::HistoryPage> {
    static std::optional<sync::HistoryPage> decode(std::string_view text);
};
template <>
struct Answer<sync::ThreadList> {
    static std::optional<sync::ThreadList> decode(std::string_view text);
};
}  // namespace parvex_gmail::client
