#include "parvex_core/triage/undo_restore.hpp"

#include <algorithm>

#include <parvex_model/labels.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/operations.hpp>

#include "parvex_core/triage/apply.hpp"
#include "parvex_core/triage/bulk.hpp"

namespace parvex_core::actions::undo {

namespace {

using parvex_model::mail::Thread;
using parvex_model::operation::SendState;

constexpr std::string_view kRestoredVerb = "restored";

std::string undo_lower(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

UndoSending undo_nothing() {
    return [](std::shared_ptr<std::atomic<std::uint64_t>>) -> Task<EngineResult<UndoResult>> {
        co_return UndoResult{};
    };
}

template <typename T>
void undo_put_back(T& stored_field, const T& before, const T& after) {
    if (before != after && stored_field == after)
        stored_field = before;
}

}  // namespace

Thread restored_thread(const Thread& stored, const Thread& before, const Thread& after) {
    Thread out = stored;
    const auto changes = parvex_model::labels::message_changes(after, before);
    for (auto& m : out.messages) {
        auto it = std::find_if(changes.begin(), changes.end(),
                               [&](const auto& c) { return c.id == m.id; });
        if (it == changes.end())
            continue;
        m.labels = parvex_model::labels::apply(m.effective_labels(stored.labels), it->add,
                                                it->remove);
    }
    std::vector<std::string> union_labels;
    for (const auto& m : out.messages) {
        for (const auto& l : m.effective_labels(stored.labels)) {
            if (std::find(union_labels.begin(), union_labels.end(), l) == union_labels.end())
                union_labels.push_back(l);
        }
    }
    out.labels = std::move(union_labels);
    undo_put_back(out.snoozed_until, before.snoozed_until, after.snoozed_until);
    undo_put_back(out.reminded_at, before.reminded_at, after.reminded_at);
    undo_put_back(out.muted, before.muted, after.muted);
    undo_put_back(out.reminder, before.reminder, after.reminder);
    return out;
}

Task<EngineResult<std::pair<UndoSending, std::uint64_t>>> begin_undo(
    std::shared_ptr<engine::Engine> engine, std::string account_id,
    std::optional<std::uint64_t> expected) {
    using R = EngineResult<std::pair<UndoSending, std::uint64_t>>;
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return R{parvex_base::Err{std::move(session).error()}};
    auto lock = co_await (*session)->mailbox_lock.lock();
    if (expected && engine->undo_id(account_id) != expected)
        co_return R{std::pair{undo_nothing(), std::uint64_t{0}}};
    auto entry = engine->undo_entry(account_id);
    if (!entry) {
        engine->tell_undo(account_id, std::string(kNothingToUndo), std::nullopt);
        co_return R{std::pair{undo_nothing(), std::uint64_t{0}}};
    }
    std::vector<triage::payload::BatchChange> changes;
    for (const auto& [before, after] : entry->changes) {
        auto reading = parvex_store::co_with(
            engine->store(), [account_id, id = before.id](parvex_store::Connection& db) {
                return parvex_store::mailbox::read_thread(db, account_id, id);
            });
        auto stored = co_await std::move(reading);
        if (!stored.ok())
            co_return R{parvex_base::Err{EngineError(std::move(stored).error())}};
        triage::payload::BatchChange change;
        change.before = after;
        change.after = before;
        if (*stored)
            change.stored = restored_thread(**stored, before, after);
        else
            change.stored = triage::payload::StoredUnchanged{};
        for (const auto& c : parvex_model::labels::message_changes(after, before)) {
            change.add.insert(change.add.end(), c.add.begin(), c.add.end());
            change.remove.insert(change.remove.end(), c.remove.begin(), c.remove.end());
        }
        change.record_message_changes = true;
        changes.push_back(std::move(change));
    }
    auto applying = triage::apply_batch(*engine, **session, changes);
    auto applied = co_await std::move(applying);
    if (!applied.ok())
        co_return R{parvex_base::Err{std::move(applied).error()}};
    engine->set_undo(account_id, std::nullopt);
    lock.unlock();
    engine->changed(account_id);
    PendingUndo pending{account_id, entry->label, std::move(applied->operation_ids),
                        applied->applied, changes.size()};
    const auto saved = pending.saved;
    UndoSending sending = [engine, pending = std::move(pending)](
                              std::shared_ptr<std::atomic<std::uint64_t>> progress) {
        return send_undo(engine, pending, std::move(progress));
    };
    co_return R{std::pair{std::move(sending), saved}};
}

Task<EngineResult<UndoResult>> send_undo(std::shared_ptr<engine::Engine> engine,
                                         PendingUndo pending,
                                         std::shared_ptr<std::atomic<std::uint64_t>> progress) {
    using R = EngineResult<UndoResult>;
    auto session = engine->session(pending.account_id);
    if (!session.ok())
        co_return R{parvex_base::Err{std::move(session).error()}};
    if (pending.operation_ids.empty()) {
        progress->store(pending.saved);
    } else {
        auto shared_progress = std::make_shared<triage::BulkProgress>();
        triage::Batch batch{pending.operation_ids, pending.operation_ids.size()};
        auto sending = triage::send_batch(*engine, *session, std::move(batch), shared_progress);
        auto sent = co_await std::move(sending);
        if (!sent.ok())
            co_return R{parvex_base::Err{std::move(sent).error()}};
        progress->store(shared_progress->finished.load());
    }
    UndoCounts counts;
    counts.total = pending.total;
    counts.failed = pending.total - pending.saved;
    for (const auto& id : pending.operation_ids) {
        auto reading = parvex_store::co_read(
            engine->store(), [account = pending.account_id, id](parvex_store::Connection& db) {
                return parvex_store::operations::read_operation(db, account, id);
            });
        auto read = co_await std::move(reading);
        if (!read.ok())
            co_return R{parvex_base::Err{EngineError(std::move(read).error())}};
        if (!*read || (*read)->state == SendState::Failed)
            ++counts.failed;
        else if ((*read)->state != SendState::Confirmed)
            ++counts.waiting;
    }
    counts.done = counts.total - counts.waiting - counts.failed;
    const bool ok = counts.waiting == 0 && counts.failed == 0;
    if (!engine->undo_id(pending.account_id) || counts.failed > 0) {
        std::string text;
        if (counts.failed > 0)
            text = actions::bulk::partial_failure_notice(counts.total - counts.failed,
                                                         counts.failed, kRestoredVerb);
        else if (counts.waiting > 0)
            text = "Updating Gmail: " + std::to_string(counts.done) + " of " +
                   std::to_string(counts.total);
        else
            text = "Undid " + undo_lower(pending.label);
        engine->tell_undo(pending.account_id, std::move(text), std::nullopt);
    }
    engine->changed(pending.account_id);
    co_return R{UndoResult{ok, counts}};
}

}  // namespace parvex_core::actions::undo
