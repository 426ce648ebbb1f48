// Grouped sending of a bulk change: operations with the same labels added and removed share one
// batchModify call of up to 1000 message ids, claimed in the store before it leaves.
#include <algorithm>
#include <map>
#include <variant>

#include "nlohmann/json.hpp"
#include "parvex_core/triage/apply.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::triage {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_model::label_progress::Claim;
using parvex_model::label_progress::HistoryMap;
using parvex_model::label_progress::LabelProgress;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;
using parvex_store::Connection;
using parvex_store::StoreResult;
namespace ops = parvex_store::operations;

namespace {

inline constexpr std::string_view kBatchModifyPath = "users/me/messages/batchModify";
inline constexpr std::uint32_t kBatchModifyCost = 50;

// One batch position as a round reads it.
struct RoundRow {
    std::size_t index = 0;
    std::optional<ops::PlacedOperation> operation;  // none: not a stored labels operation
    ops::ThreadLabelFacts facts;                    // of the payload's conversation, if named
    bool names_thread = false;
};

// Reads the round's operations by id, and what the label changes of their conversations say.
StoreResult<std::vector<RoundRow>> calls_read_round(
    Connection& db, const std::string& account_id,
    const std::vector<std::pair<std::size_t, std::string>>& pending) {
    std::vector<RoundRow> out;
    out.reserve(pending.size());
    std::map<std::string, ops::ThreadLabelFacts, std::less<>> facts;
    for (const auto& [index, id] : pending) {
        RoundRow row;
        row.index = index;
        PARVEX_TRY(found, ops::query_placed(db, account_id, ops::kById, id));
        if (!found.empty() && found.back().operation.kind == OperationKind::Labels) {
            row.operation = std::move(found.back());
            const auto& p = row.operation->operation.payload;
            auto it = p.is_object() ? p.find("threadId") : p.end();
            if (p.is_object() && it != p.end() && it->is_string()) {
                const auto& thread = it->get_ref<const std::string&>();
                auto f = facts.find(thread);
                if (f == facts.end()) {
                    PARVEX_TRY(got, ops::thread_label_facts(db, account_id, thread));
                    f = facts.emplace(thread, got).first;
                }
                row.facts = f->second;
                row.names_thread = true;
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

bool calls_incomplete(const Thread& t) {
    return t.metadata_unavailable.value_or(false) || t.metadata_incomplete.value_or(false);
}

// An operation chosen for the round's call.
struct Candidate {
    std::size_t index = 0;
    Operation operation;
    LabelReplay replay;
    std::int64_t position = 0;
};

// Writes a list of operations in one transaction.
Task<StoreResult<void>> calls_write(parvex_store::Store store, std::vector<Operation> list) {
    auto transaction = parvex_store::co_atomic(
        std::move(store), [list = std::move(list)](Connection& db) -> StoreResult<void> {
            for (const auto& op : list)
                PARVEX_TRY_VOID(ops::put_operation(db, op));
            return {};
        });
    co_return co_await std::move(transaction);
}

Task<parvex_gmail::requests::GmailResult<void>> calls_mark(parvex_store::Store store,
                                                           std::vector<Operation> list) {
    auto calls_write_task = calls_write(std::move(store), std::move(list));
    auto written = co_await std::move(calls_write_task);
    if (!written.ok()) {
        co_return parvex_gmail::requests::GmailResult<void>{parvex_base::Err{
            GmailError::with_message(GmailErrorKind::Invalid, written.error().message())}};
    }
    co_return parvex_gmail::requests::GmailResult<void>{};
}

// A failure that certainly left Gmail unchanged.
bool calls_definite(const GmailError& e) {
    if (!e.maybe_sent)
        return true;
    const auto s = e.status.value_or(0);
    return s == 400 || s == 401 || s == 403 || s == 404 || s == 413 || s == 429;
}

bool calls_refused(const GmailError& e) {
    if (e.kind == GmailErrorKind::Authentication || e.kind == GmailErrorKind::Quota)
        return false;
    const auto s = e.status.value_or(0);
    return s == 400 || s == 403 || s == 404 || e.kind == GmailErrorKind::InvalidLabel;
}

// The confirmed operations of a successful call, with the stored conversations to write back.
struct ConfirmedWrite {
    Operation operation;
    std::optional<Thread> thread;
    std::size_t weight = 0;
};

Task<StoreResult<void>> calls_record(parvex_store::Store store, std::string account_id,
                                     std::vector<ConfirmedWrite> chunk) {
    auto transaction_2 = parvex_store::co_atomic(
        std::move(store),
        [account_id = std::move(account_id),
         chunk = std::move(chunk)](Connection& db) -> StoreResult<void> {
            for (const auto& w : chunk) {
                PARVEX_TRY_VOID(ops::put_operation(db, w.operation));
                if (w.thread)
                    PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, account_id, *w.thread));
            }
            return {};
        });
    co_return co_await std::move(transaction_2);
}

}  // namespace

Task<EngineResult<CallsOutcome>> send_calls(Engine& engine, std::shared_ptr<Session> session,
                                            const std::vector<std::string>& operation_ids,
                                            SendTally& tally) {
    using R = EngineResult<CallsOutcome>;
    CallsOutcome out;
    const std::string account_id = session->account_id;
    const parvex_store::Store store = engine.store();
    std::vector<std::size_t> pending(operation_ids.size());
    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i] = i;
    auto pause = [&]() {
        session->pending_changes.store(true, std::memory_order_release);
        out.stop = true;
        return R{std::move(out)};
    };

    bool first_round = true;
    while (!pending.empty()) {
        if (!first_round) {
            // Let whoever holds the second triage lock finish first.
            auto turn = co_await session->triage_lock.lock();
            turn.unlock();
        }
        first_round = false;
        auto lock = co_await session->mailbox_lock.lock();
        auto gmail = session->gmail();
        if (!gmail)
            co_return pause();

        std::vector<std::pair<std::size_t, std::string>> wanted;
        wanted.reserve(pending.size());
        for (std::size_t index : pending)
            wanted.emplace_back(index, operation_ids[index]);
        auto step_4 =
            parvex_store::co_with(store, [account_id, wanted = std::move(wanted)](Connection& db) {
                return calls_read_round(db, account_id, wanted);
            });
        auto reading = co_await std::move(step_4);
        if (!reading.ok())
            co_return R{parvex_base::Err{EngineError(std::move(reading).error())}};
        pending.clear();

        // Selection of the round's batch.
        std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> key;
        std::size_t total = 0;
        bool budget_spent = false;
        std::vector<Candidate> candidates;
        std::vector<std::size_t> deferred;
        for (auto& row : *reading) {
            if (budget_spent) {
                deferred.push_back(row.index);
                continue;
            }
            if (!row.operation) {
                tally.finished[row.index] = 1;
                continue;
            }
            Operation& op = row.operation->operation;
            if (op.state == SendState::Confirmed || op.state == SendState::Failed) {
                tally.succeeded[row.index] = op.state == SendState::Confirmed;
                tally.finished[row.index] = 1;
                tally.finish_one();
                continue;
            }
            auto replay = LabelReplay::decode(op.payload);
            const LabelProgress progress = LabelProgress::of(op);
            std::optional<payload::UniformChange> change;
            if (replay)
                change = payload::uniform(*replay);
            const bool batchable = replay && op.state == SendState::Pending &&
                                   !progress.dispatching && progress.settled().empty() && change &&
                                   (!change->add.empty() || !change->remove.empty()) &&
                                   !change->message_ids.empty() &&
                                   change->message_ids.size() <= kBatchMessageIds &&
                                   row.names_thread && row.facts.open == 1 &&
                                   (!row.facts.last_confirmed ||
                                    *row.facts.last_confirmed < row.operation->position) &&
                                   !calls_incomplete(replay->after);
            if (!batchable) {
                out.handed_back.push_back(row.index);
                continue;
            }
            std::vector<std::string> add(change->add.begin(), change->add.end());
            std::vector<std::string> remove(change->remove.begin(), change->remove.end());
            const std::size_t ids = change->message_ids.size();
            if (!key) {
                key.emplace(std::move(add), std::move(remove));
                total = ids;
            } else if (key->first != add || key->second != remove) {
                deferred.push_back(row.index);
                continue;
            } else if (total + ids > kBatchMessageIds) {
                deferred.push_back(row.index);
                budget_spent = true;
                continue;
            } else {
                total += ids;
            }
            candidates.push_back(
                {row.index, std::move(op), std::move(*replay), row.operation->position});
        }
        pending = std::move(deferred);
        if (!key)
            continue;

        // Conversations: a candidate whose stored copy is cut down goes back to its caller.
        std::vector<std::string> thread_ids;
        for (const auto& c : candidates)
            thread_ids.push_back(c.replay.thread_id);
        auto transaction_3 =
            parvex_store::co_atomic(store, [account_id, thread_ids](Connection& db) {
                return parvex_store::mailbox::read_threads(db, account_id, thread_ids, false);
            });
        auto threads = co_await std::move(transaction_3);
        if (!threads.ok())
            co_return R{parvex_base::Err{EngineError(std::move(threads).error())}};
        std::map<std::string, const Thread*, std::less<>> stored;
        for (const auto& t : *threads)
            stored.emplace(t.id, &t);
        std::erase_if(candidates, [&](const Candidate& c) {
            auto it = stored.find(c.replay.thread_id);
            if (it == stored.end() || !calls_incomplete(*it->second))
                return false;
            out.handed_back.push_back(c.index);
            return true;
        });
        if (candidates.empty())
            continue;

        // Claims.
        std::vector<Operation> claimed;
        std::vector<Operation> unclaimed;
        std::vector<std::string> message_ids;
        for (const auto& c : candidates) {
            auto change = payload::uniform(c.replay);
            HistoryMap history;
            if (auto it = stored.find(c.replay.thread_id); it != stored.end()) {
                for (const auto& m : it->second->messages) {
                    if (std::find(change->message_ids.begin(), change->message_ids.end(), m.id) !=
                        change->message_ids.end())
                        history[m.id] = m.history_id;
                }
            }
            Operation copy = c.operation;
            copy.state = SendState::Sending;
            LabelProgress::update(copy, [&](LabelProgress& p) {
                p.dispatching = std::string(payload::kWholeKey);
                p.claimed = Claim{key->first, key->second, std::move(history)};
            });
            claimed.push_back(std::move(copy));
            unclaimed.push_back(c.operation);
            for (auto id : change->message_ids)
                message_ids.emplace_back(id);
        }

        // The call.
        nlohmann::json body = {
            {"ids", message_ids}, {"addLabelIds", key->first}, {"removeLabelIds", key->second}};
        parvex_gmail::client::Claim mark = [store, claimed, unclaimed](bool sending) {
            return calls_mark(store, sending ? claimed : unclaimed);
        };
        auto calling = gmail->post_label_change_answered(std::string(kBatchModifyPath), body.dump(),
                                                         kBatchModifyCost, kInteractiveContext,
                                                         false, std::move(mark));
        auto called = co_await std::move(calling);

        if (!called.ok()) {
            const GmailError& error = called.error();
            if (calls_definite(error)) {
                auto calls_write_task_2 = calls_write(store, unclaimed);
                auto restored = co_await std::move(calls_write_task_2);
                if (!restored.ok())
                    co_return R{parvex_base::Err{EngineError(std::move(restored).error())}};
                if (calls_refused(error)) {
                    for (const auto& c : candidates)
                        out.handed_back.push_back(c.index);
                    continue;
                }
                for (const auto& c : candidates)
                    tally.finished[c.index] = 1;
                co_return pause();
            }
            const std::int64_t held_until =
                engine.clock().wall() + engine.config().label_change_hold.count();
            for (auto& op : claimed) {
                op.state = SendState::OutcomeUnknown;
                LabelProgress::update(op, [&](LabelProgress& p) { p.held_until = held_until; });
            }
            auto calls_write_task_3 = calls_write(store, claimed);
            auto marked = co_await std::move(calls_write_task_3);
            if (!marked.ok())
                co_return R{parvex_base::Err{EngineError(std::move(marked).error())}};
            for (const auto& c : candidates)
                tally.finished[c.index] = 1;
            co_return pause();
        }

        // Success: confirm the candidates and write back their conversations.
        std::vector<std::vector<ConfirmedWrite>> chunks;
        std::size_t chunk_weight = 0;
        for (std::size_t k = 0; k < claimed.size(); ++k) {
            Operation op = claimed[k];
            const LabelReplay& replay = candidates[k].replay;
            std::vector<std::string> answered;
            LabelProgress progress = LabelProgress::of(op);
            for (const auto& [id, history] : progress.claimed->history)
                answered.push_back(id);
            for (auto& settled : payload::settles(op, replay, payload::kWholeKey))
                progress.done.insert(settled);
            progress.clear_claim();
            progress.save(op);
            op.state = SendState::Confirmed;
            ConfirmedWrite w{std::move(op), std::nullopt, 0};
            if (auto it = stored.find(replay.thread_id); it != stored.end()) {
                w.weight = payload::weight(*it->second);
                w.thread = payload::with_answer(*it->second, {}, answered);
            }
            const bool joins = !chunks.empty() && chunks.back().size() < kChunkConversations &&
                               chunk_weight + w.weight <= kChunkBytes;
            if (!joins) {
                chunks.emplace_back();
                chunk_weight = 0;
            }
            chunk_weight += w.weight;
            chunks.back().push_back(std::move(w));
        }
        for (auto& chunk : chunks) {
            auto calls_record_task = calls_record(store, account_id, std::move(chunk));
            auto recorded = co_await std::move(calls_record_task);
            if (!recorded.ok()) {
                // Claimed rows stay "sending": recovery reads them back later.
                for (const auto& c : candidates)
                    tally.finished[c.index] = 1;
                co_return pause();
            }
        }
        for (const auto& c : candidates) {
            tally.finished[c.index] = 1;
            tally.finish_one();
        }
    }
    co_return R{std::move(out)};
}

}  // namespace parvex_core::triage
