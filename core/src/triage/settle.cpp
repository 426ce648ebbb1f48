// The label metadata check, and the four store transactions that keep a stored conversation true
// to what is known once Gmail has spoken: an answer, a read-back, a refusal and a repair.
#include <algorithm>

#include "parvex_core/triage/sending.hpp"
#include "parvex_mime/gmail.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::triage {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_model::label_progress::LabelProgress;
using parvex_model::mail::Thread;
using parvex_model::operation::SendState;
using parvex_store::Connection;
using parvex_store::StoreResult;

Task<parvex_gmail::requests::GmailResult<std::optional<Thread>>> adequate_metadata(
    std::shared_ptr<GmailClient> gmail, std::string thread_id, std::uint32_t context) {
    using R = parvex_gmail::requests::GmailResult<std::optional<Thread>>;
    auto reading = gmail->thread_metadata(thread_id, context);
    auto read = co_await std::move(reading);
    if (!read.ok()) {
        if (read.error().status == 404)
            co_return R{std::optional<Thread>{}};
        co_return R{parvex_base::Err{std::move(read).error()}};
    }
    const Thread& t = *read;
    const bool lacks_labels = std::any_of(t.messages.begin(), t.messages.end(),
                                          [](const auto& m) { return !m.labels.has_value(); });
    if (t.id != thread_id || t.metadata_unavailable.value_or(false) || lacks_labels) {
        co_return R{parvex_base::Err{
            GmailError::with_message(GmailErrorKind::Invalid, std::string(kWithoutLabels))}};
    }
    co_return R{std::optional<Thread>(std::move(read).value())};
}

namespace {

// Reads the stored conversation of the replay; none when it is not stored.
StoreResult<std::optional<Thread>> settle_stored(Connection& db, const std::string& account_id,
                                                 const LabelReplay& replay) {
    return parvex_store::mailbox::read_thread(db, account_id, replay.thread_id);
}

// The changes laid over a rewritten conversation. Layering uses only unsettled label changes
// (and the operation being settled, which is "pending" by now), so only those are read.
StoreResult<std::vector<Operation>> settle_layers(Connection& db, const std::string& account_id) {
    return parvex_store::operations::query_operations(
        db, account_id, parvex_store::operations::kUnsettledLabels, std::nullopt);
}

// Writes the operation, then rebuilds its stored conversation with `rebuild` (when stored).
template <typename Rebuild>
Task<EngineResult<void>> settle_transaction(Engine& engine, const std::string& account_id,
                                            const Operation& operation, const LabelReplay& replay,
                                            bool touch_conversation, Rebuild rebuild) {
    auto job = [account_id, operation, replay, touch_conversation,
                rebuild = std::move(rebuild)](Connection& db) -> StoreResult<void> {
        PARVEX_TRY_VOID(parvex_store::operations::put_operation(db, operation));
        if (!touch_conversation)
            return {};
        PARVEX_TRY(stored, settle_stored(db, account_id, replay));
        if (!stored)
            return {};
        PARVEX_TRY(ops, settle_layers(db, account_id));
        Thread rebuilt = rebuild(*stored, ops);
        return parvex_store::mailbox::put_thread(db, account_id, rebuilt);
    };
    auto transaction = parvex_store::co_atomic(engine.store(), std::move(job));
    auto done = co_await std::move(transaction);
    if (!done.ok())
        co_return EngineResult<void>{parvex_base::Err{EngineError(std::move(done).error())}};
    co_return EngineResult<void>{};
}

}  // namespace

Task<EngineResult<void>> answered(Engine& engine, const std::string& account_id,
                                  const Operation& operation, const LabelReplay& replay,
                                  const LabelSets& later,
                                  std::vector<parvex_mime::gmail::GmailMessage> answer,
                                  std::vector<std::string> stale) {
    auto rebuild = [operation, replay, later, answer = std::move(answer), stale = std::move(stale)](
                       const Thread& stored, const std::vector<Operation>& ops) {
        Thread merged = payload::with_answer(stored, answer, stale);
        return payload::layered(ops, merged, payload::Current{operation, replay, later});
    };
    auto step_2 =
        settle_transaction(engine, account_id, operation, replay, true, std::move(rebuild));
    co_return co_await std::move(step_2);
}

Task<EngineResult<void>> reconcile(Engine& engine, const std::string& account_id,
                                   const Operation& operation, const LabelReplay& replay,
                                   const LabelSets& later, std::optional<Thread> gmail) {
    const bool restore = !LabelProgress::of(operation).missed.empty();
    const bool known = gmail.has_value();
    auto rebuild = [operation, replay, later, restore, gmail = std::move(gmail)](
                       const Thread& stored, const std::vector<Operation>& ops) {
        Thread merged = payload::with_gmail_labels(stored, *gmail);
        Thread out = payload::layered(ops, merged, payload::Current{operation, replay, later});
        if (restore)
            out = payload::with_own_fields_restored(std::move(out), replay);
        return out;
    };
    auto step_3 =
        settle_transaction(engine, account_id, operation, replay, known, std::move(rebuild));
    co_return co_await std::move(step_3);
}

Task<EngineResult<void>> repair(Engine& engine, Session& session,
                                std::shared_ptr<GmailClient> gmail, Operation operation,
                                LabelReplay replay, std::uint32_t context) {
    auto reading = adequate_metadata(std::move(gmail), replay.thread_id, context);
    auto read = co_await std::move(reading);
    if (!read.ok())
        co_return EngineResult<void>{};  // the next recovery pass tries again
    LabelProgress::update(operation, [](LabelProgress& p) { p.repair = false; });
    std::optional<Thread> back = std::move(read).value();
    const bool known = back.has_value();
    auto rebuild = [back = std::move(back)](const Thread& stored,
                                            const std::vector<Operation>& ops) {
        return payload::layered(ops, payload::with_gmail_labels(stored, *back));
    };
    auto settle_transaction_task = settle_transaction(engine, session.account_id, operation, replay,
                                                      known, std::move(rebuild));
    co_return co_await std::move(settle_transaction_task);
}

Task<EngineResult<void>> refuse(Engine& engine, Session& session,
                                std::shared_ptr<GmailClient> gmail, Operation operation,
                                LabelReplay replay, std::uint32_t context) {
    operation.state = SendState::Failed;
    LabelProgress::update(operation, [](LabelProgress& p) {
        p.clear_claim();
        p.repair = true;
    });
    auto rebuild = [operation, replay](const Thread& stored, const std::vector<Operation>& ops) {
        return payload::layered(ops, payload::rolled_back(stored, operation, replay));
    };
    auto step_5 =
        settle_transaction(engine, session.account_id, operation, replay, true, std::move(rebuild));
    auto rolled = co_await std::move(step_5);
    if (!rolled.ok())
        co_return rolled;
    auto step_6 =
        repair(engine, session, std::move(gmail), std::move(operation), std::move(replay), context);
    co_return co_await std::move(step_6);
}

}  // namespace parvex_core::triage
