// Local-first label changes: storing them with their operations, and sending one change on its
// own (for a single triage action, and for each change a batch could not group).
#include "parvex_core/triage/apply.hpp"

#include <variant>

#include "labels_wanted.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::triage {

using parvex_gmail::GmailErrorKind;
using parvex_model::label_progress::LabelProgress;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

// One prepared change: its operation (Gmail accounts only) and the conversation to write, both
// made ready for the store away from the writer thread, so that the writer only writes them.
struct PreparedItem {
    std::optional<Operation> operation;
    // `operation`'s payload as the store writes it; none when it cannot be written, which the
    // store then reports.
    std::optional<std::string> payload_text;
    std::optional<parvex_store::mailbox::PreparedThread> thread;

    PreparedItem(std::optional<Operation> op, const Thread* written) : operation(std::move(op)) {
        if (operation) {
            try {
                payload_text = operation->payload.dump();
            } catch (const nlohmann::json::exception&) {
            }
        }
        if (written)
            thread.emplace(parvex_store::mailbox::prepare_thread(*written));
    }
};

LabelReplay apply_replay_of(std::string thread_id, std::vector<std::string> add,
                            std::vector<std::string> remove, Thread before, Thread after,
                            bool record_message_changes) {
    LabelReplay replay;
    replay.thread_id = std::move(thread_id);
    replay.add = std::move(add);
    replay.remove = std::move(remove);
    if (record_message_changes)
        replay.message_changes = parvex_model::labels::message_changes(before, after);
    replay.before = std::move(before);
    replay.after = std::move(after);
    return replay;
}

// Queues the transaction that writes the items of one chunk; the store runs it while the
// caller goes on. The items come back with the answer, so that they are freed by the caller,
// not by the writer thread.
parvex_store::jobs::Future<StoreResult<std::vector<PreparedItem>>> queue_chunk(
    Engine& engine, std::string account_id, std::vector<PreparedItem> items) {
    auto body = [account_id = std::move(account_id), items = std::move(items)](
                    Connection& db) mutable -> StoreResult<std::vector<PreparedItem>> {
        for (const auto& item : items) {
            if (item.payload_text)
                PARVEX_TRY_VOID(parvex_store::operations::put_operation(db, *item.operation,
                                                                        *item.payload_text));
            else if (item.operation)
                PARVEX_TRY_VOID(parvex_store::operations::put_operation(db, *item.operation));
            if (item.thread)
                PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, account_id, *item.thread));
        }
        return std::move(items);
    };
    return engine.store().atomic(std::move(body));
}

// Writes the items of one chunk in one transaction.
Task<StoreResult<void>> apply_chunk(Engine& engine, std::string account_id,
                                    std::vector<PreparedItem> items) {
    auto answer = queue_chunk(engine, std::move(account_id), std::move(items));
    auto waiting = parvex_store::co_call(std::move(answer));
    auto written = co_await std::move(waiting);
    if (!written.ok())
        co_return StoreResult<void>{parvex_base::Err{std::move(written).error()}};
    co_return StoreResult<void>{};
}

bool apply_missed_nothing(const Operation& op) {
    return LabelProgress::of(op).missed.empty();
}

}  // namespace

Task<EngineResult<Applied>> apply_batch(Engine& engine, Session& session,
                                        const std::vector<BatchChange>& changes) {
    using R = EngineResult<Applied>;
    Applied out;
    if (changes.empty())
        co_return R{std::move(out)};
    const bool gmail = session.is_gmail();

    // Up front, before anything is stored: each change's replay, checked so that every
    // operation can be made (nothing is stored when one cannot).
    std::vector<std::optional<LabelReplay>> replays(changes.size());
    if (gmail) {
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const auto& change = changes[i];
            // An operation keeps only the recorded form of the conversations, and checking
            // and making it read nothing else: the replay is that form, made without copying
            // the conversations whole.
            std::optional<std::vector<parvex_model::labels::LabelChange>> message_changes;
            if (change.record_message_changes)
                message_changes =
                    parvex_model::labels::message_changes(change.before, change.after);
            LabelReplay replay =
                LabelReplay::recorded_of(change.before.id, change.add, change.remove, change.before,
                                         change.after, std::move(message_changes));
            if (!payload::payload_writable(replay)) {
                // The operation's own error, as making it reports it.
                auto op = payload::operation_for(session.account_id, replay);
                if (!op.ok())
                    co_return R{parvex_base::Err{std::move(op).error()}};
            }
            replays[i] = std::move(replay);
        }
    }

    // The chunks are cut and their items made as they are needed: each chunk while the store
    // writes the one before it. A chunk takes changes while it holds fewer than
    // kChunkConversations and their conversations weigh at most kChunkBytes (its first change
    // always joins). A conversation weighs its text, which preparing it for the store makes.
    std::size_t next_change = 0;
    std::optional<std::pair<PreparedItem, std::size_t>> carried;  // did not fit the last chunk
    auto make_item = [&](std::size_t i) {
        const auto& change = changes[i];
        const Thread* written = std::holds_alternative<payload::StoredAfter>(change.stored)
                                    ? &change.after
                                    : std::get_if<Thread>(&change.stored);
        std::optional<Operation> op;
        if (auto& replay = replays[i]) {
            op = payload::operation_of_writable(session.account_id, *replay);
            replay.reset();
        }
        PreparedItem item(std::move(op), written);
        std::size_t weight = 0;
        if (item.thread) {
            const auto size = item.thread->text_size();
            weight = size ? *size : payload::weight(*written);
        }
        return std::pair{std::move(item), weight};
    };
    auto build_chunk = [&]() {
        std::vector<PreparedItem> items;
        std::size_t chunk_weight = 0;
        while (carried || next_change < changes.size()) {
            auto made = carried ? std::move(*carried) : make_item(next_change++);
            carried.reset();
            const bool joins = items.empty() || (items.size() < kChunkConversations &&
                                                 chunk_weight + made.second <= kChunkBytes);
            if (!joins) {
                carried = std::move(made);
                break;
            }
            chunk_weight += made.second;
            items.push_back(std::move(made.first));
        }
        return items;
    };

    std::vector<PreparedItem> next = build_chunk();
    std::vector<PreparedItem> stored;  // the last chunk written, freed while the store writes
    for (bool first = true; !next.empty(); first = false) {
        std::vector<PreparedItem> items = std::move(next);
        std::vector<std::string> ids;
        for (const auto& item : items)
            if (item.operation)
                ids.push_back(item.operation->id);
        const std::size_t count = items.size();
        auto answer = queue_chunk(engine, session.account_id, std::move(items));
        next = build_chunk();
        stored = {};
        auto waiting = parvex_store::co_call(std::move(answer));
        auto written = co_await std::move(waiting);
        if (!written.ok()) {
            if (first)
                co_return R{parvex_base::Err{EngineError(std::move(written).error())}};
            break;  // what is stored stays; the caller sees how far the batch got
        }
        stored = std::move(written).value();
        for (auto& id : ids)
            out.operation_ids.push_back(std::move(id));
        out.applied += count;
    }
    co_return R{std::move(out)};
}

Task<EngineResult<bool>> apply_change_tagged(Engine& engine, Session& session,
                                             std::string thread_id, std::vector<std::string> add,
                                             std::vector<std::string> remove, Thread before,
                                             Thread after, std::uint32_t context,
                                             bool record_message_changes, bool sender_rule) {
    using R = EngineResult<bool>;
    LabelReplay replay =
        apply_replay_of(std::move(thread_id), std::move(add), std::move(remove), std::move(before),
                        std::move(after), record_message_changes);
    const bool gmail = session.is_gmail();
    std::optional<Operation> op;
    if (gmail) {
        auto made = payload::operation_for(session.account_id, replay);
        if (!made.ok())
            co_return R{parvex_base::Err{std::move(made).error()}};
        op = std::move(made).value();
        if (sender_rule)
            LabelProgress::update(*op, [](LabelProgress& p) { p.sender_rule = true; });
    }
    std::vector<PreparedItem> items;
    items.emplace_back(op, &replay.after);
    auto apply_chunk_task_2 = apply_chunk(engine, session.account_id, std::move(items));
    auto stored = co_await std::move(apply_chunk_task_2);
    if (!stored.ok())
        co_return R{parvex_base::Err{EngineError(std::move(stored).error())}};
    if (!gmail)
        co_return R{true};
    auto sending = send_applied(engine, session, std::move(*op), std::move(replay), true, context);
    auto report = co_await std::move(sending);
    if (!report.ok())
        co_return R{parvex_base::Err{std::move(report).error()}};
    co_return R{report->kept};
}

Task<EngineResult<bool>> apply_change_locked(Engine& engine, Session& session,
                                             std::string thread_id, std::vector<std::string> add,
                                             std::vector<std::string> remove, Thread before,
                                             Thread after, std::uint32_t context,
                                             bool record_message_changes) {
    auto apply_change_tagged_task = apply_change_tagged(
        engine, session, std::move(thread_id), std::move(add), std::move(remove), std::move(before),
        std::move(after), context, record_message_changes, false);
    co_return co_await std::move(apply_change_tagged_task);
}

Task<EngineResult<SendReport>> send_applied(Engine& engine, Session& session, Operation operation,
                                            LabelReplay replay, bool whole_conversation,
                                            std::uint32_t context) {
    using R = EngineResult<SendReport>;
    const bool by_user = user_initiated(context);
    auto finish = [&](SendReport report) {
        if (!report.settled)
            session.pending_changes.store(true, std::memory_order_release);
        return R{report};
    };
    auto gmail = session.gmail();
    if (!gmail)
        co_return finish({true, false, false});

    auto recovering = recover_labels_except(engine, session, RecoveryScope::except(operation.id),
                                            replay.thread_id, context);
    auto recovered = co_await std::move(recovering);
    if (!recovered.ok()) {
        const EngineError& e = recovered.error();
        if (e.is<parvex_store::StoreError>())
            co_return R{parvex_base::Err{std::move(recovered).error()}};
        if (!by_user && e.is_gmail(GmailErrorKind::Quota))
            co_return R{parvex_base::Err{std::move(recovered).error()}};
        co_return finish({true, false, false});
    }
    if (recovered->held)
        co_return finish({true, false, true});

    const LabelProgress progress = LabelProgress::of(operation);
    if (progress.held_until && engine.clock().wall() < *progress.held_until)
        co_return finish({true, false, true});

    auto driving = drive(engine, session, gmail, operation, replay, recovered->later, context,
                         DriveOptions{whole_conversation, by_user});
    auto driven = co_await std::move(driving);
    if (!driven.ok())
        co_return R{parvex_base::Err{std::move(driven).error()}};
    Outcome outcome = std::move(driven).value();
    if (std::holds_alternative<payload::Confirmed>(outcome))
        co_return finish({true, true, false});
    if (std::holds_alternative<payload::Failed>(outcome))
        co_return finish({false, true, false});
    if (auto* retry = std::get_if<payload::Retry>(&outcome)) {
        if (!by_user && retry->error.kind == GmailErrorKind::Quota)
            co_return R{parvex_base::Err{EngineError(std::move(retry->error))}};
        co_return finish({apply_missed_nothing(operation), false, false});
    }
    if (std::holds_alternative<payload::Unknown>(outcome))
        co_return finish({apply_missed_nothing(operation), false, false});
    auto& refused = std::get<payload::Refused>(outcome);
    auto refusing = refuse(engine, session, gmail, operation, replay, context);
    auto refusal = co_await std::move(refusing);
    if (!refusal.ok())
        co_return R{parvex_base::Err{std::move(refusal).error()}};
    auto refresh_wanted_labels_task = refresh_wanted_labels(engine, session);
    if (refused.error.kind == GmailErrorKind::InvalidLabel)
        co_await std::move(refresh_wanted_labels_task);
    co_return finish({false, true, false});
}

Task<EngineResult<SendOne>> send_one(Engine& engine, Session& session, Operation operation,
                                     LabelReplay replay, SendOneOptions options) {
    using R = EngineResult<SendOne>;
    auto finish = [&](SendOne answer) {
        if (!answer.final)
            session.pending_changes.store(true, std::memory_order_release);
        return R{answer};
    };
    auto gmail = session.gmail();
    if (!gmail)
        co_return finish({true, false, false});

    auto recovering = recover_labels_except(engine, session, RecoveryScope::except(operation.id),
                                            replay.thread_id, kInteractiveContext);
    auto recovered = co_await std::move(recovering);
    if (!recovered.ok()) {
        const EngineError& e = recovered.error();
        if (e.is<parvex_store::StoreError>())
            co_return R{parvex_base::Err{std::move(recovered).error()}};
        if (!options.quota_leaves_pending && e.is_gmail(GmailErrorKind::Quota))
            co_return R{parvex_base::Err{std::move(recovered).error()}};
        co_return finish({true, false, false});
    }
    if (recovered->held)
        co_return finish({true, false, true});
    const LabelProgress progress = LabelProgress::of(operation);
    if (progress.held_until && progress.held_until > engine.clock().wall())
        co_return finish({true, false, true});

    auto driving =
        drive(engine, session, gmail, operation, replay, recovered->later, kInteractiveContext,
              DriveOptions{options.single, options.continue_when_unheld});
    auto driven = co_await std::move(driving);
    if (!driven.ok())
        co_return R{parvex_base::Err{std::move(driven).error()}};
    Outcome outcome = std::move(driven).value();
    if (std::holds_alternative<payload::Confirmed>(outcome))
        co_return finish({true, true, false});
    if (std::holds_alternative<payload::Failed>(outcome))
        co_return finish({false, true, false});
    if (auto* retry = std::get_if<payload::Retry>(&outcome)) {
        if (!options.quota_leaves_pending && retry->error.kind == GmailErrorKind::Quota)
            co_return R{parvex_base::Err{EngineError(std::move(retry->error))}};
        co_return finish({apply_missed_nothing(operation), false, false});
    }
    if (auto* refused = std::get_if<payload::Refused>(&outcome)) {
        const bool invalid_label = refused->error.kind == GmailErrorKind::InvalidLabel;
        auto refusing = refuse(engine, session, gmail, operation, replay, kInteractiveContext);
        auto refusal = co_await std::move(refusing);
        if (!refusal.ok())
            co_return R{parvex_base::Err{std::move(refusal).error()}};
        auto refresh_wanted_labels_task_2 = refresh_wanted_labels(engine, session);
        if (invalid_label)
            co_await std::move(refresh_wanted_labels_task_2);
        co_return finish({false, true, false});
    }
    co_return finish({apply_missed_nothing(operation), false, false});
}

}  // namespace parvex_core::triage
