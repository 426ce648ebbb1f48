// Local-first label changes and their way to Gmail.
//
// A change lands in the store at once: the changed conversation and a pending labels operation
// in one transaction (apply_batch, apply_change_tagged). It then goes to Gmail: a single change
// straight away (send_applied), a bulk change through grouped batchModify calls and then one
// change at a time (send_batch over send_calls and send_one), and whatever stays unsent through
// the account's one background sender (start_sending_pending).
//
// The callers of the apply and send steps hold the account's mailbox lock (the sending lock);
// send_calls, send_batch and the background sender take it themselves, per round or per
// operation. Nothing here announces a change: the callers do.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "parvex_core/triage/sending.hpp"

namespace parvex_core::triage {

using payload::BatchChange;

// Most conversations, and most bytes of conversation JSON, that one store transaction of a
// batch writes (its first conversation is always accepted).
inline constexpr std::size_t kChunkConversations = 200;
inline constexpr std::size_t kChunkBytes = 2'097'152;
// Most message ids of one batchModify call.
inline constexpr std::size_t kBatchMessageIds = 1000;

// ---- applying changes locally ----

// The operation ids stored, in input order, and how many changes (from the start of the list)
// are in the store. A failed first transaction is an error; a later one ends the batch early.
struct Applied {
    std::vector<std::string> operation_ids;
    std::size_t applied = 0;
};
// The list must stay alive until the call ends.
Task<EngineResult<Applied>> apply_batch(Engine& engine, Session& session,
                                        const std::vector<BatchChange>& changes);

// What became of a change sent on its own.
struct SendReport {
    bool kept = false;     // it still stands: not refused, no request known to have missed
    bool settled = false;  // nothing more to send now (confirmed, failed, refused)
    bool held = false;     // not sent: it, or an earlier change of its conversation, is held

    friend bool operator==(const SendReport&, const SendReport&) = default;
};

// Stores one change of one conversation, then (for a Gmail account) sends it at once. Answers
// whether it still stands (always true for a demo account).
Task<EngineResult<bool>> apply_change_tagged(Engine& engine, Session& session,
                                             std::string thread_id, std::vector<std::string> add,
                                             std::vector<std::string> remove, Thread before,
                                             Thread after, std::uint32_t context,
                                             bool record_message_changes, bool sender_rule);
Task<EngineResult<bool>> apply_change_locked(Engine& engine, Session& session,
                                             std::string thread_id, std::vector<std::string> add,
                                             std::vector<std::string> remove, Thread before,
                                             Thread after, std::uint32_t context,
                                             bool record_message_changes);

// Sends one stored change: earlier changes of its conversation first, then its own requests.
Task<EngineResult<SendReport>> send_applied(Engine& engine, Session& session, Operation operation,
                                            LabelReplay replay, bool whole_conversation,
                                            std::uint32_t context);

// ---- sending a bulk change ----

// The progress of a running bulk job, shared with whoever reports it.
struct BulkProgress {
    std::atomic<std::uint64_t> finished{0};
};

// The working record of one send_batch/send_calls call: per position of the batch's operation
// ids, whether it has been dealt with and whether its change still stands.
struct SendTally {
    std::vector<std::uint8_t> finished;   // all false at the start
    std::vector<std::uint8_t> succeeded;  // all true at the start
    std::shared_ptr<BulkProgress> progress;
    std::uint64_t count = 0;  // operations that reached a final state

    SendTally(std::size_t ids, std::size_t entries, std::shared_ptr<BulkProgress> shared)
        : finished(ids, 0), succeeded(entries, 1), progress(std::move(shared)) {}

    // One more operation reached a final state; published to the shared progress.
    void finish_one() {
        ++count;
        if (progress)
            progress->finished.store(count, std::memory_order_release);
    }
};

// Positions left for one-at-a-time sending (in the order they were set aside), and whether the
// caller must stop now because sending paused (the pending-changes flag is then set).
struct CallsOutcome {
    std::vector<std::size_t> handed_back;
    bool stop = false;
};

// Sends the operations in as few batchModify calls as their changes allow, claiming each group
// in the store before its call. Errors come from the store only.
Task<EngineResult<CallsOutcome>> send_calls(Engine& engine, std::shared_ptr<Session> session,
                                            const std::vector<std::string>& operation_ids,
                                            SendTally& tally);

// What became of one change sent on its own by a batch.
struct SendOne {
    bool kept = true;
    bool final = false;
    bool skipped = false;

    friend bool operator==(const SendOne&, const SendOne&) = default;
};

struct SendOneOptions {
    bool single = false;  // the batch holds only this operation
    bool continue_when_unheld = false;
    bool quota_leaves_pending = true;  // a rate limit leaves it pending instead of failing
};

Task<EngineResult<SendOne>> send_one(Engine& engine, Session& session, Operation operation,
                                     LabelReplay replay, SendOneOptions options);

// The stored changes of one bulk action: entry i is the operation at position i; `entries` is
// at least the number of ids.
struct Batch {
    std::vector<std::string> operation_ids;
    std::size_t entries = 0;
};

// Sends a bulk action's stored changes and answers, per entry, whether its change still stands.
Task<EngineResult<std::vector<bool>>> send_batch(Engine& engine, std::shared_ptr<Session> session,
                                                 Batch batch,
                                                 std::shared_ptr<BulkProgress> progress);

// ---- the background sender ----

// Starts the account's one background sender of pending changes when changes wait, no batch is
// being sent and none runs yet. Never waits, never fails.
void start_sending_pending(std::shared_ptr<Engine> engine, std::shared_ptr<Session> session);

// The sender's loop: one recovery step at a time until nothing is left or sending must pause.
Task<EngineResult<void>> send_rows(Engine& engine, std::shared_ptr<Session> session,
                                   bool background);

}  // namespace parvex_core::triage
