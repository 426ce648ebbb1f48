// The triage actions on many conversations, and the single-conversation change used for read
// state and reminders.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "parvex_core/triage/actions.hpp"
#include "parvex_model/labels.hpp"
#include "parvex_model/snooze.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/cache.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/shared_read.hpp"
#include "parvex_store/store.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::triage {

using actions::bulk::Notices;
using actions::bulk::RemoveLabels;
using actions::undo::UndoEntry;
using parvex_model::mail::Reminder;
using parvex_model::mail::ReminderRule;
using parvex_model::triage::Folder;
using parvex_store::Connection;

namespace {

// The change a bulk action makes of one stored conversation (handed over, as nothing else reads
// it), or none to leave it alone.
using BulkStep = std::function<std::optional<BatchChange>(Thread)>;

// Which snooze label the preparation looks up.
enum class SnoozeLabel : std::uint8_t { Lookup, Ensure };

struct Prepared {
    std::shared_ptr<Session> session;
    parvex_base::async::Mutex::Guard lock;
    std::optional<std::string> snooze_label;
    std::vector<Target> targets;
    std::vector<BatchChange> changes;
};

// What a bulk action reads of the store: the conversations among the ids and, when the session
// holds no label directory in memory, the stored directory, read in one writer job (the lock
// keeps them as read) that the read connection helps with the conversations.
struct BulkRead {
    std::map<std::string, Thread, std::less<>> threads;
    std::optional<std::vector<parvex_model::labels::MailLabel>> directory;
};

// Conversations per slice of the shared read: small enough that neither connection waits long
// for the other's last slice.
constexpr std::size_t kBulkReadSlice = 8;

Task<EngineResult<BulkRead>> bulk_read(const Engine& engine, std::string account_id,
                                       std::vector<std::string> ids, bool with_directory) {
    using R = EngineResult<BulkRead>;
    auto job = parvex_store::co_with(
        engine.store(),
        [weak = engine.store().downgrade(), account_id = std::move(account_id),
         ids = std::move(ids),
         with_directory](Connection& db) -> parvex_store::StoreResult<BulkRead> {
            BulkRead out;
            if (with_directory) {
                PARVEX_TRY(labels, parvex_store::cache::mail_labels(db, account_id));
                out.directory = std::move(labels);
            }
            std::vector<std::vector<Thread>> slices((ids.size() + kBulkReadSlice - 1) /
                                                    kBulkReadSlice);
            const parvex_store::shared_read::Part part =
                [&](Connection& on, std::size_t begin,
                    std::size_t end) -> parvex_store::StoreResult<void> {
                const std::vector<std::string> slice_ids(ids.begin() + begin, ids.begin() + end);
                PARVEX_TRY(threads,
                           parvex_store::mailbox::read_threads(on, account_id, slice_ids, false));
                slices[begin / kBulkReadSlice] = std::move(threads);
                return {};
            };
            if (auto store = weak.upgrade()) {
                PARVEX_TRY_VOID(parvex_store::shared_read::in_parallel(*store, db, ids.size(),
                                                                       kBulkReadSlice, part));
            } else {
                PARVEX_TRY_VOID(part(db, 0, ids.size()));
            }
            for (auto& slice : slices) {
                for (auto& t : slice) {
                    std::string id = t.id;
                    out.threads.emplace(std::move(id), std::move(t));
                }
            }
            return out;
        });
    auto read = co_await std::move(job);
    if (!read.ok())
        co_return R{parvex_base::Err{EngineError(std::move(read).error())}};
    co_return R{std::move(read).value()};
}

Task<EngineResult<std::optional<std::string>>> bulk_snooze_label(Engine& engine,
                                                                 std::shared_ptr<Session> session,
                                                                 SnoozeLabel which) {
    using R = EngineResult<std::optional<std::string>>;
    if (which == SnoozeLabel::Ensure) {
        auto ensure_snooze_label_task = reminders::ensure_snooze_label(engine, session);
        auto ensured = co_await std::move(ensure_snooze_label_task);
        if (!ensured.ok())
            co_return R{parvex_base::Err{std::move(ensured).error()}};
        co_return R{std::optional<std::string>(std::move(ensured).value())};
    }
    auto directory_task = engine.directory(session);
    auto directory = co_await std::move(directory_task);
    if (!directory.ok())
        co_return R{parvex_base::Err{std::move(directory).error()}};
    co_return R{parvex_model::snooze::snooze_label_id(*directory)};
}

// Takes the lock, finds the snooze label and prepares one change per distinct stored
// conversation. The step is made once the snooze label is known.
Task<EngineResult<Prepared>> prepare_bulk(
    std::shared_ptr<Engine> engine, const std::string& account_id,
    const std::vector<std::string>& thread_ids, SnoozeLabel which,
    std::function<BulkStep(const std::optional<std::string>&)> make_step) {
    using R = EngineResult<Prepared>;
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return R{parvex_base::Err{std::move(session).error()}};
    Prepared out;
    out.session = std::move(session).value();
    out.lock = co_await out.session->mailbox_lock.lock();
    // The session's own directory (Engine::directory's first choice) needs no read.
    std::optional<std::vector<parvex_model::labels::MailLabel>> directory;
    if (which == SnoozeLabel::Ensure) {
        auto bulk_snooze_label_task = bulk_snooze_label(*engine, out.session, which);
        auto label = co_await std::move(bulk_snooze_label_task);
        if (!label.ok())
            co_return R{parvex_base::Err{std::move(label).error()}};
        out.snooze_label = std::move(label).value();
    } else if (auto held = out.session->backfill.labels.get(); !held.empty()) {
        directory = std::move(held);
    }

    std::vector<std::string> distinct;
    std::set<std::string, std::less<>> seen;
    for (const auto& id : thread_ids)
        if (seen.insert(id).second)
            distinct.push_back(id);
    const bool read_directory = which != SnoozeLabel::Ensure && !directory;
    auto bulk_read_task = bulk_read(*engine, account_id, distinct, read_directory);
    auto stored = co_await std::move(bulk_read_task);
    if (!stored.ok())
        co_return R{parvex_base::Err{std::move(stored).error()}};
    if (read_directory)
        directory = std::move(stored->directory);
    if (directory)
        out.snooze_label = parvex_model::snooze::snooze_label_id(*directory);
    BulkStep step = make_step(out.snooze_label);
    for (const auto& id : distinct) {
        Target target{id, std::nullopt};
        if (auto it = stored->threads.find(id); it != stored->threads.end()) {
            if (auto change = step(std::move(it->second))) {
                target.index = out.changes.size();
                out.changes.push_back(std::move(*change));
            }
        }
        out.targets.push_back(std::move(target));
    }
    co_return R{std::move(out)};
}

BulkStep modify_step(const std::optional<std::string>& snooze_label, std::vector<std::string> add,
                     std::vector<std::string> remove, ThreadMetadata metadata) {
    return [snooze_label, add = std::move(add), remove = std::move(remove),
            metadata](Thread before) -> std::optional<BatchChange> {
        Thread after = parvex_model::labels::change_labels(before, add, remove);
        metadata.apply(after);
        auto adjusted =
            parvex_model::snooze::with_snooze_label(snooze_label, std::move(after), add, remove);
        return BatchChange{std::move(before),
                           std::move(adjusted.thread),
                           payload::StoredAfter{},
                           std::move(adjusted.add),
                           std::move(adjusted.remove),
                           false};
    };
}

bool in_spam_or_trash(const parvex_model::mail::Message& m, const Thread& t) {
    const auto& labels = m.effective_labels(t.labels);
    return std::find(labels.begin(), labels.end(), "SPAM") != labels.end() ||
           std::find(labels.begin(), labels.end(), "TRASH") != labels.end();
}

BulkStep not_done_step(const std::optional<std::string>& snooze_label) {
    return [snooze_label](const Thread& before) -> std::optional<BatchChange> {
        const std::vector<std::string> add{"INBOX"};
        std::vector<std::string> remove;
        if (snooze_label)
            remove.push_back(*snooze_label);
        std::size_t outside = 0;
        for (const auto& m : before.messages)
            if (!in_spam_or_trash(m, before))
                ++outside;
        if (outside == 0)
            return std::nullopt;
        Thread after = before;
        std::vector<std::string> all;
        for (auto& m : after.messages) {
            // Messages in Spam or Trash keep their labels, made explicit so that the
            // conversation's new list does not become theirs.
            if (in_spam_or_trash(m, before))
                m.labels = m.effective_labels(before.labels);
            else
                m.labels =
                    parvex_model::labels::apply(m.effective_labels(before.labels), add, remove);
            for (const auto& l : m.effective_labels(before.labels))
                if (std::find(all.begin(), all.end(), l) == all.end())
                    all.push_back(l);
        }
        after.labels = std::move(all);
        BatchChange change{before, after, payload::StoredAfter{}, {}, {}, false};
        if (outside < before.messages.size()) {
            for (auto& c : parvex_model::labels::message_changes(before, after)) {
                change.add.insert(change.add.end(), c.add.begin(), c.add.end());
                change.remove.insert(change.remove.end(), c.remove.begin(), c.remove.end());
            }
            change.record_message_changes = true;
        } else {
            change.add = add;
            for (const auto& r : remove) {
                const bool carried =
                    std::any_of(before.messages.begin(), before.messages.end(), [&](const auto& m) {
                        const auto& labels = m.effective_labels(before.labels);
                        return std::find(labels.begin(), labels.end(), r) != labels.end();
                    });
                if (carried)
                    change.remove.push_back(r);
            }
        }
        return change;
    };
}

BulkStep snooze_step(const std::optional<std::string>& snooze_label, std::int64_t until) {
    return [snooze_label, until](Thread before) -> std::optional<BatchChange> {
        if (before.messages.empty())
            return std::nullopt;
        const std::vector<std::string> remove{"INBOX"};
        Thread after = parvex_model::labels::change_labels(before, {}, remove);
        after.snoozed_until = until;
        const auto& last = before.messages.back();
        after.reminder = Reminder{until, ReminderRule::Always, last.id, last.date};
        auto adjusted =
            parvex_model::snooze::with_snooze_label(snooze_label, std::move(after), {}, remove);
        return BatchChange{std::move(before),
                           std::move(adjusted.thread),
                           payload::StoredAfter{},
                           std::move(adjusted.add),
                           std::move(adjusted.remove),
                           false};
    };
}

Task<EngineResult<PendingBulk>> bulk_run(std::shared_ptr<Engine> engine,
                                         EngineResult<Prepared> prepared, BulkKind kind) {
    if (!prepared.ok())
        co_return EngineResult<PendingBulk>{parvex_base::Err{std::move(prepared).error()}};
    Prepared p = std::move(prepared).value();
    auto begin_bulk_task = begin_bulk(std::move(engine), std::move(p.session), std::move(p.lock),
                                      std::move(p.targets), std::move(p.changes), std::move(kind));
    co_return co_await std::move(begin_bulk_task);
}

}  // namespace

Task<EngineResult<PendingBulk>> begin_bulk(std::shared_ptr<Engine> engine,
                                           std::shared_ptr<Session> session,
                                           parvex_base::async::Mutex::Guard lock,
                                           std::vector<Target> targets,
                                           std::vector<BatchChange> changes, BulkKind kind) {
    using R = EngineResult<PendingBulk>;
    auto applying = apply_batch(*engine, *session, changes);
    auto applied = co_await std::move(applying);
    if (!applied.ok())
        co_return R{parvex_base::Err{std::move(applied).error()}};
    PendingBulk out;
    out.account_id = session->account_id;
    out.applied = applied->applied;
    out.operation_ids = std::move(applied->operation_ids);
    changes.resize(std::min(changes.size(), out.applied));
    for (auto& t : targets)
        if (t.index && *t.index >= out.applied)
            t.index.reset();
    out.targets = std::move(targets);
    if (out.applied > 0) {
        UndoEntry entry;
        entry.changes.reserve(changes.size());
        for (auto& c : changes) {
            out.thread_ids.push_back(c.before.id);
            entry.changes.emplace_back(std::move(c.before), std::move(c.after));
        }
        if (const auto* notices = std::get_if<Notices>(&kind))
            entry.label = out.applied == 1 ? notices->one : notices->many;
        else
            entry.label = std::string(actions::bulk::kLabelsRemoved);
        entry.notice = entry.label;
        out.undo_id = engine->set_undo(out.account_id, std::move(entry));
    } else if (std::holds_alternative<Notices>(kind)) {
        engine->set_undo(out.account_id, std::nullopt);
    }
    out.kind = std::move(kind);
    lock.unlock();
    if (!out.thread_ids.empty())
        engine->changed(out.account_id);
    co_return R{std::move(out)};
}

Task<EngineResult<PendingBulk>> begin_modify_many(
    std::shared_ptr<Engine> engine, std::string account_id, std::vector<std::string> thread_ids,
    std::vector<std::string> add, std::vector<std::string> remove, std::string one,
    std::string many, std::string verb, bool clear_timers) {
    ThreadMetadata metadata = clear_timers ? ThreadMetadata::clearing_timers() : ThreadMetadata{};
    auto make = [&](const std::optional<std::string>& label) {
        return modify_step(label, add, remove, metadata);
    };
    auto prepare_bulk_task =
        prepare_bulk(engine, account_id, thread_ids, SnoozeLabel::Lookup, make);
    auto prepared = co_await std::move(prepare_bulk_task);
    auto bulk_run_task = bulk_run(std::move(engine), std::move(prepared),
                                  Notices{std::move(one), std::move(many), std::move(verb)});
    co_return co_await std::move(bulk_run_task);
}

Task<EngineResult<PendingBulk>> begin_restore_many(std::shared_ptr<Engine> engine,
                                                   std::string account_id,
                                                   std::vector<std::string> thread_ids) {
    auto make = [](const std::optional<std::string>& label) {
        return modify_step(label, {"INBOX"}, {"TRASH", "SPAM"}, ThreadMetadata::clearing_timers());
    };
    auto prepare_bulk_task_2 =
        prepare_bulk(engine, account_id, thread_ids, SnoozeLabel::Lookup, make);
    auto prepared = co_await std::move(prepare_bulk_task_2);
    if (!prepared.ok())
        co_return EngineResult<PendingBulk>{parvex_base::Err{std::move(prepared).error()}};
    const auto& changes = prepared->changes;
    const bool from_trash_or_spam =
        changes.empty() || std::any_of(changes.begin(), changes.end(), [](const BatchChange& c) {
            return parvex_model::triage::in_folder(c.before, Folder::Trash) ||
                   parvex_model::triage::in_folder(c.before, Folder::Spam);
        });
    Notices notices = from_trash_or_spam
                          ? Notices{"Moved to Inbox", "Moved to Inbox", "moved to Inbox"}
                          : Notices{"Marked Not Done", "Marked Not Done", "marked Not Done"};
    auto bulk_run_task_2 = bulk_run(std::move(engine), std::move(prepared), std::move(notices));
    co_return co_await std::move(bulk_run_task_2);
}

Task<EngineResult<PendingBulk>> begin_set_muted(std::shared_ptr<Engine> engine,
                                                std::string account_id,
                                                std::vector<std::string> thread_ids, bool muted) {
    ThreadMetadata metadata = ThreadMetadata::clearing_timers();
    if (muted)
        metadata.muted = std::optional<bool>(true);
    else
        metadata.muted.emplace(std::nullopt);
    std::vector<std::string> add;
    std::vector<std::string> remove;
    (muted ? remove : add).push_back("INBOX");
    auto make = [&](const std::optional<std::string>& label) {
        return modify_step(label, add, remove, metadata);
    };
    auto prepare_bulk_task_3 =
        prepare_bulk(engine, account_id, thread_ids, SnoozeLabel::Lookup, make);
    auto prepared = co_await std::move(prepare_bulk_task_3);
    Notices notices = muted ? Notices{"Conversation muted", "Conversations muted", "muted"}
                            : Notices{"Conversation unmuted", "Conversations unmuted", "unmuted"};
    auto bulk_run_task_3 = bulk_run(std::move(engine), std::move(prepared), std::move(notices));
    co_return co_await std::move(bulk_run_task_3);
}

Task<EngineResult<PendingBulk>> begin_snooze_many(std::shared_ptr<Engine> engine,
                                                  std::string account_id,
                                                  std::vector<std::string> thread_ids,
                                                  std::int64_t until) {
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return EngineResult<PendingBulk>{parvex_base::Err{std::move(session).error()}};
    if (until <= engine->now())
        co_return EngineResult<PendingBulk>{
            parvex_base::Err{EngineError(EngineError::PastSchedule{})}};
    auto make = [until](const std::optional<std::string>& label) {
        return snooze_step(label, until);
    };
    auto prepare_bulk_task_4 =
        prepare_bulk(engine, account_id, thread_ids, SnoozeLabel::Ensure, make);
    auto prepared = co_await std::move(prepare_bulk_task_4);
    auto bulk_run_task_4 =
        bulk_run(std::move(engine), std::move(prepared),
                 Notices{"Conversation snoozed", "Conversations snoozed", "snoozed"});
    co_return co_await std::move(bulk_run_task_4);
}

Task<EngineResult<PendingBulk>> begin_not_done_many(std::shared_ptr<Engine> engine,
                                                    std::string account_id,
                                                    std::vector<std::string> thread_ids) {
    auto make = [](const std::optional<std::string>& label) { return not_done_step(label); };
    auto prepare_bulk_task_5 =
        prepare_bulk(engine, account_id, thread_ids, SnoozeLabel::Lookup, make);
    auto prepared = co_await std::move(prepare_bulk_task_5);
    auto bulk_run_task_5 =
        bulk_run(std::move(engine), std::move(prepared),
                 Notices{"Marked Not Done", "Marked Not Done", "marked Not Done"});
    co_return co_await std::move(bulk_run_task_5);
}

// ---------------------------------------------------------------------------------------------
// One conversation

Task<EngineResult<std::optional<std::pair<Thread, Thread>>>> apply_change_with_metadata(
    Engine& engine, std::shared_ptr<Session> session, Thread before, Thread after,
    std::vector<std::string> add, std::vector<std::string> remove, bool skip_snooze,
    std::uint32_t context) {
    using R = EngineResult<std::optional<std::pair<Thread, Thread>>>;
    if (!skip_snooze) {
        auto bulk_snooze_label_task_2 = bulk_snooze_label(engine, session, SnoozeLabel::Lookup);
        auto label = co_await std::move(bulk_snooze_label_task_2);
        if (!label.ok())
            co_return R{parvex_base::Err{std::move(label).error()}};
        auto adjusted = parvex_model::snooze::with_snooze_label(*label, std::move(after),
                                                                std::move(add), std::move(remove));
        after = std::move(adjusted.thread);
        add = std::move(adjusted.add);
        remove = std::move(adjusted.remove);
    }
    std::string id = before.id;
    auto applying = apply_change_locked(engine, *session, std::move(id), std::move(add),
                                        std::move(remove), before, after, context, false);
    auto applied = co_await std::move(applying);
    if (!applied.ok())
        co_return R{parvex_base::Err{std::move(applied).error()}};
    if (!*applied)
        co_return R{std::nullopt};
    co_return R{std::pair<Thread, Thread>{std::move(before), std::move(after)}};
}

Task<EngineResult<bool>> modify_for(std::shared_ptr<Engine> engine, std::string account_id,
                                    std::string thread_id, std::vector<std::string> add,
                                    std::vector<std::string> remove, std::string notice,
                                    ThreadMetadata metadata, bool record_undo,
                                    std::uint32_t context) {
    using R = EngineResult<bool>;
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    auto session = std::move(found).value();
    auto lock = co_await session->mailbox_lock.lock();
    auto job_2 = parvex_store::co_with(engine->store(), [account_id, thread_id](Connection& db) {
        return parvex_store::mailbox::read_thread(db, account_id, thread_id);
    });
    auto stored = co_await std::move(job_2);
    if (!stored.ok())
        co_return R{parvex_base::Err{EngineError(std::move(stored).error())}};
    if (!*stored)
        co_return R{false};
    Thread before = std::move(**stored);
    Thread after = parvex_model::labels::change_labels(before, add, remove);
    metadata.apply(after);
    if (after == before) {
        // Nothing to change (marking a read conversation read): nothing is stored or sent.
        if (record_undo)
            engine->set_undo(account_id, std::nullopt);
        co_return R{false};
    }
    auto applying = apply_change_with_metadata(*engine, session, before, std::move(after),
                                               std::move(add), std::move(remove), false, context);
    auto applied = co_await std::move(applying);
    if (!applied.ok())
        co_return R{parvex_base::Err{std::move(applied).error()}};
    if (!*applied) {
        if (record_undo)
            engine->set_undo(account_id, std::nullopt);
        co_return R{false};
    }
    if (record_undo) {
        auto& [b, a] = **applied;
        auto id =
            engine->set_undo(account_id, UndoEntry{{{std::move(b), std::move(a)}}, notice, notice});
        engine->tell_undo(account_id, notice, id);
    } else if (notice != "Marked as read") {
        engine->tell_undo(account_id, notice, std::nullopt);
    }
    engine->changed(account_id);
    lock.unlock();
    co_return R{true};
}

}  // namespace parvex_core::triage
