// Sending the stored changes of a bulk action (grouped first, then one at a time), and the
// account's one background sender of whatever stays unsent.
#include <algorithm>
#include <set>

#include "parvex_core/triage/apply.hpp"
#include "parvex_diagnostics/log.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/operations.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// g++ 12 also sees the error of an awaited store answer as maybe uninitialized when it inlines
// the coroutine frame of a store read (a false positive).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace parvex_core::triage {

using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;
using parvex_store::Connection;
namespace ops = parvex_store::operations;

namespace {

constexpr parvex_diagnostics::Logger kBatchLog{"parvex_core::triage"};

// Batches of this many operation ids or more go to Gmail in grouped calls first.
constexpr std::size_t kGroupedFrom = 6;

Task<EngineResult<std::optional<Operation>>> batch_read(const Engine& engine,
                                                        std::string account_id, std::string id) {
    auto job = parvex_store::co_with(
        engine.store(), [account_id = std::move(account_id), id = std::move(id)](Connection& db) {
            return ops::read_operation(db, account_id, id);
        });
    auto read = co_await std::move(job);
    if (!read.ok())
        co_return EngineResult<std::optional<Operation>>{
            parvex_base::Err{EngineError(std::move(read).error())}};
    co_return EngineResult<std::optional<Operation>>{std::move(read).value()};
}

// A stored change that can never be sent is failed, so that it holds nothing else back.
Task<EngineResult<void>> batch_give_up(const Engine& engine, Operation op) {
    kBatchLog.warn("invalid_label_operation_failed",
                   {{"account_id", op.account_id}, {"operation_id", op.id}});
    op.state = SendState::Failed;
    auto transaction = parvex_store::co_atomic(
        engine.store(),
        [op = std::move(op)](Connection& db) { return ops::put_operation(db, op); });
    auto done = co_await std::move(transaction);
    if (!done.ok())
        co_return EngineResult<void>{parvex_base::Err{EngineError(std::move(done).error())}};
    co_return EngineResult<void>{};
}

// The ids of the account's failed labels operations among `ids`.
parvex_store::StoreResult<std::set<std::string>> batch_failed_among(
    Connection& db, const std::string& account_id, const std::vector<std::string>& ids) {
    std::set<std::string> failed;
    for (const auto& id : ids) {
        PARVEX_TRY(op, ops::read_operation(db, account_id, id));
        if (op && op->kind == OperationKind::Labels && op->state == SendState::Failed)
            failed.insert(id);
    }
    return failed;
}

}  // namespace

Task<EngineResult<std::vector<bool>>> send_batch(Engine& engine, std::shared_ptr<Session> session,
                                                 Batch batch,
                                                 std::shared_ptr<BulkProgress> progress) {
    using R = EngineResult<std::vector<bool>>;
    const std::size_t n = std::max(batch.entries, batch.operation_ids.size());
    const auto& ids = batch.operation_ids;
    auto flags = [](const SendTally& tally) {
        return std::vector<bool>(tally.succeeded.begin(), tally.succeeded.end());
    };
    if (ids.empty()) {
        if (progress)
            progress->finished.store(n, std::memory_order_release);
        co_return R{std::vector<bool>(n, true)};
    }
    engine::SendingBatch sending = session->begin_sending_batch();
    SendTally tally(ids.size(), n, std::move(progress));

    std::vector<std::size_t> order(ids.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    bool stop = false;
    if (ids.size() >= kGroupedFrom) {
        auto calling = send_calls(engine, session, ids, tally);
        auto called = co_await std::move(calling);
        if (!called.ok())
            co_return R{parvex_base::Err{std::move(called).error()}};
        order = std::move(called->handed_back);
        std::sort(order.begin(), order.end());
        stop = called->stop;
    }

    if (!stop) {
        for (std::size_t i : order) {
            auto lock = co_await session->mailbox_lock.lock();
            auto batch_read_task = batch_read(engine, session->account_id, ids[i]);
            auto read = co_await std::move(batch_read_task);
            if (!read.ok())
                co_return R{parvex_base::Err{std::move(read).error()}};
            if (!*read) {
                tally.finished[i] = 1;
                continue;
            }
            Operation op = std::move(**read);
            if (op.state == SendState::Confirmed || op.state == SendState::Failed) {
                tally.succeeded[i] = op.state == SendState::Confirmed;
                tally.finished[i] = 1;
                tally.finish_one();
                continue;
            }
            auto replay = LabelReplay::decode(op.payload);
            if (!replay) {
                auto batch_give_up_task = batch_give_up(engine, std::move(op));
                // Never sendable: fail it and go on with the rest of the batch.
                auto failed = co_await std::move(batch_give_up_task);
                if (!failed.ok())
                    co_return R{parvex_base::Err{std::move(failed).error()}};
                tally.succeeded[i] = 0;
                tally.finished[i] = 1;
                tally.finish_one();
                continue;
            }
            auto sending_one = send_one(engine, *session, std::move(op), std::move(*replay),
                                        SendOneOptions{ids.size() == 1, false, true});
            auto sent = co_await std::move(sending_one);
            if (!sent.ok())
                co_return R{parvex_base::Err{std::move(sent).error()}};
            tally.succeeded[i] = sent->kept;
            tally.finished[i] = 1;
            if (sent->final) {
                tally.finish_one();
                continue;
            }
            if (sent->skipped)
                continue;
            stop = true;
            break;
        }
    }

    if (stop) {
        std::vector<std::string> untried;
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (!tally.finished[i])
                untried.push_back(ids[i]);
        auto failing = parvex_store::co_with(
            engine.store(), [account_id = session->account_id, untried](Connection& db) {
                return batch_failed_among(db, account_id, untried);
            });
        auto failed = co_await std::move(failing);
        if (!failed.ok())
            co_return R{parvex_base::Err{EngineError(std::move(failed).error())}};
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (!tally.finished[i] && failed->count(ids[i]) != 0)
                tally.succeeded[i] = 0;
    }
    co_return R{flags(tally)};
}

// ---------------------------------------------------------------------------------------------
// The background sender

Task<EngineResult<void>> send_rows(Engine& engine, std::shared_ptr<Session> session,
                                   bool background) {
    for (;;) {
        if (!session->gmail())
            co_return EngineResult<void>{};
        if (background) {
            if (session->sending_batches.load() != 0)
                co_return EngineResult<void>{};
            if (session->work_limit) {
                auto left = session->work_limit->remaining();
                if (left && left->count() <= 0)
                    co_return EngineResult<void>{};  // the background-work window is closed
            }
        }
        auto lock = co_await session->mailbox_lock.lock();
        auto stepping = recover_labels_except(engine, *session, RecoveryScope::step(), std::nullopt,
                                              kBackgroundContext);
        auto stepped = co_await std::move(stepping);
        if (!stepped.ok())
            co_return EngineResult<void>{parvex_base::Err{std::move(stepped).error()}};
        if (stepped->more)
            continue;
        if (!stepped->held)
            session->pending_changes.store(false);
        co_return EngineResult<void>{};
    }
}

namespace {

Task<void> batch_background_sender(parvex_base::async::Mutex::Guard slot,
                                   std::weak_ptr<Engine> weak, std::shared_ptr<Session> session) {
    auto engine = weak.lock();
    if (!engine)
        co_return;
    auto sending = send_rows(*engine, session, true);
    auto sent = co_await std::move(sending);
    if (!sent.ok()) {
        kBatchLog.debug("background_label_sender_stopped",
                        {{"account_id", session->account_id}, {"error", sent.error().message()}});
    }
    slot.unlock();
}

}  // namespace

void start_sending_pending(std::shared_ptr<Engine> engine, std::shared_ptr<Session> session) {
    if (!engine || !session || !session->pending_changes.load())
        return;
    if (session->sending_batches.load() != 0)
        return;
    auto slot = session->sender_slot->try_lock();
    if (!slot)
        return;
    std::weak_ptr<Engine> weak = engine;
    auto& runtime = engine->runtime();
    engine.reset();
    (void)runtime.spawn(
        batch_background_sender(std::move(*slot), std::move(weak), std::move(session)));
}

}  // namespace parvex_core::triage
