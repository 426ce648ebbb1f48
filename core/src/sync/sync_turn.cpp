// One sync turn of an account: the stored cursor and Gmail's history (or a fresh inbox listing)
// give the plan, at most five conversations are read, conversations changed locally meanwhile
// are deferred, and the batch and the new cursor are written in one store transaction.
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/notifications/new_mail.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_gmail/mailbox.hpp>
#include <parvex_gmail/sync.hpp>
#include <parvex_model/triage.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/cursor.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_gmail::sync::SyncPlan;
using parvex_gmail::sync::SyncResult;
using parvex_model::mail::Thread;
using parvex_model::sync::PendingKind;
using parvex_model::sync::PendingSync;
using parvex_model::sync::SyncCursor;
using parvex_store::Connection;

namespace {

constexpr parvex_diagnostics::Logger kSyncLog{"parvex_core::sync"};

// The sync turn's Gmail requests: ordinary background work.
constexpr std::uint32_t kTurnContext = 0;
// Consecutive failed reads of one conversation before the turn stores a placeholder for it.
constexpr std::uint32_t kReadFailureLimit = 3;
constexpr std::string_view kNoCursor = "Gmail omitted its sync cursor.";

template <typename T>
EngineResult<T> store_result(parvex_store::StoreResult<T> r) {
    if (!r.ok())
        return parvex_base::Err{EngineError(std::move(r).error())};
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(r).value();
}

// A failure of one conversation's read that says nothing about the account: it will fail the
// same way next time.
bool conversation_specific(const GmailError& e) {
    return e.kind == GmailErrorKind::Invalid;
}

std::vector<std::string> unique_ids(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& id : ids) {
        if (std::find(out.begin(), out.end(), id) == out.end())
            out.push_back(id);
    }
    return out;
}

// The placeholder stored for a conversation the turn cannot take whole.
Thread placeholder_for(const std::string& id, const Thread* read) {
    Thread t = parvex_gmail::mailbox::oversized_thread(id, nullptr);
    if (read != nullptr) {
        t.labels = read->labels;
        t.subject = read->subject;
        t.snippet = read->snippet;
    }
    return t;
}

// Step 6: what this turn works on.
Task<EngineResult<SyncPlan>> make_plan(std::shared_ptr<GmailClient> client,
                                       const SyncCursor& cursor,
                                       const std::vector<std::string>& known_ids) {
    std::optional<PendingSync> pending = cursor.pending;
    if (pending && (pending->kind == PendingKind::Refresh || !pending->ids.empty() ||
                    !pending->page_token)) {
        co_return SyncPlan{*pending, {}};
    }
    std::optional<std::string> start;
    std::optional<std::string> token;
    std::optional<std::vector<std::string>> previous;
    if (pending) {
        start = pending->baseline;
        token = pending->page_token;
        previous = pending->previous_tokens;
    } else if (cursor.history_id) {
        start = cursor.history_id;
    }
    if (start) {
        auto paging = client->history_page(kTurnContext, *start, token,
                                           pending ? pending->ids : std::vector<std::string>{},
                                           previous);
        auto page = co_await std::move(paging);
        if (page.ok())
            co_return SyncPlan{std::move(page).value(), {}};
        if (page.error().status != 404)
            co_return parvex_base::Err{EngineError(std::move(page).error())};
        // Gmail no longer knows the start: begin again from a fresh listing.
    }
    auto reading = client->profile(kTurnContext);
    auto profile = co_await std::move(reading);
    if (!profile.ok())
        co_return parvex_base::Err{EngineError(std::move(profile).error())};
    if (!profile->history_id || profile->history_id->empty()) {
        co_return parvex_base::Err{
            EngineError(GmailError::with_message(GmailErrorKind::Invalid, std::string(kNoCursor)))};
    }
    auto listing = client->get<parvex_gmail::sync::ThreadList>(
        "users/me/threads", {{"maxResults", "5"}, {"q", "in:inbox"}, {"includeSpamTrash", "false"}},
        10, kTurnContext);
    auto list = co_await std::move(listing);
    if (!list.ok())
        co_return parvex_base::Err{EngineError(std::move(list).error())};
    SyncPlan plan;
    plan.listed = unique_ids(parvex_gmail::sync::thread_ids(list->threads));
    plan.step.kind = PendingKind::Refresh;
    plan.step.baseline = *profile->history_id;
    plan.step.ids = plan.listed;
    for (const auto& id : known_ids) {
        if (std::find(plan.listed.begin(), plan.listed.end(), id) == plan.listed.end())
            plan.step.ids.push_back(id);
    }
    co_return plan;
}

struct BatchRead {
    std::vector<Thread> fetched;
    std::vector<std::string> removed;
    // Conversations that failed too often and are taken as placeholders. Their failure counts
    // stay until the placeholder is stored: a turn that fails on another conversation of the
    // batch stores nothing, and the next turn must take the placeholder again at once.
    std::vector<std::string> placeholders;
};

// Step 9: the batch's conversations from Gmail, by metadata where only labels changed and the
// content is stored in full, else in full.
Task<EngineResult<BatchRead>> read_batch(std::shared_ptr<Session> session,
                                         std::shared_ptr<GmailClient> client, const SyncPlan& plan,
                                         const std::vector<std::string>& batch,
                                         const std::vector<LocalCopy>& copies) {
    std::map<std::string, std::set<std::string>> label_only;
    if (plan.step.label_only) {
        for (auto& [id, message_ids] : complete_copies(copies)) {
            const auto& lo = *plan.step.label_only;
            if (std::find(lo.begin(), lo.end(), id) != lo.end())
                label_only.emplace(id, std::move(message_ids));
        }
    }
    BatchRead out;
    std::set<std::string> seen;
    for (const auto& id : batch) {
        if (!seen.insert(id).second)
            continue;
        if (auto it = label_only.find(id); it != label_only.end()) {
            auto reading = client->thread_metadata(id, kTurnContext);
            auto meta = co_await std::move(reading);
            if (!meta.ok()) {
                if (meta.error().status == 404) {
                    out.removed.push_back(id);
                    continue;
                }
                co_return parvex_base::Err{EngineError(std::move(meta).error())};
            }
            const bool same_messages =
                std::all_of(meta->messages.begin(), meta->messages.end(),
                            [&](const auto& m) { return it->second.contains(m.id); });
            if (same_messages) {
                auto labels_only = std::move(meta).value();
                mark_bodies_pending(labels_only);
                out.fetched.push_back(std::move(labels_only));
                continue;
            }
        }
        auto reading = client->read_thread(id, parvex_gmail::requests::Ticket::make(kTurnContext));
        auto full = co_await std::move(reading);
        if (!full.ok()) {
            const auto& e = full.error();
            if (e.status == 404) {
                out.removed.push_back(id);
                continue;
            }
            if (e.kind == GmailErrorKind::Oversized) {
                out.fetched.push_back(placeholder_for(id, nullptr));
                continue;
            }
            if (conversation_specific(e)) {
                // A conversation that can never be read must not hold the sync back for good:
                // after a few tries in a row it is stored as a placeholder and the turn goes on.
                const auto count = session->sync_read_failures.with(
                    [&](std::map<std::string, std::uint32_t>& m) { return ++m[id]; });
                if (count >= kReadFailureLimit) {
                    kSyncLog.warn("sync_thread_unreadable",
                                  {{"category", "sync"},
                                   {"account_id", session->account_id},
                                   {"outcome", "placeholder"},
                                   {"error_kind", e.kind_string()},
                                   {"failures", count}});
                    out.placeholders.push_back(id);
                    out.fetched.push_back(placeholder_for(id, nullptr));
                    continue;
                }
            }
            co_return parvex_base::Err{EngineError(std::move(full).error())};
        }
        session->sync_read_failures.with(
            [&](std::map<std::string, std::uint32_t>& m) { m.erase(id); });
        Thread t = std::move(full).value();
        if (t.metadata_unavailable.value_or(false) && plan.is_listed(id))
            t.labels = {"INBOX"};
        out.fetched.push_back(std::move(t));
    }
    co_return out;
}

// Step 11: the batch ids whose local state changed while the batch was read.
std::vector<std::string> changed_locally(const std::vector<LocalCopy>& first,
                                         const std::vector<LocalCopy>& second) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) {
        if (first[i] != second[i] &&
            std::find(out.begin(), out.end(), first[i].id) == out.end())
            out.push_back(first[i].id);
    }
    return out;
}

// Cuts the batch so that its store transaction stays within the store's log allowance: later
// conversations wait for the next turn; one that cannot fit even alone becomes its placeholder.
std::vector<std::string> cut_batch(SyncResult& result) {
    const auto cut = parvex_gmail::sync::cut_by_bytes(result.threads);
    for (auto& t : result.threads) {
        if (std::find(cut.oversized.begin(), cut.oversized.end(), t.id) != cut.oversized.end())
            t = placeholder_for(t.id, &t);
    }
    return cut.later;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Task<EngineResult<SyncOutcome>> Engine::sync(std::string account_id) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    if (!s->connected())
        co_return parvex_base::Err{EngineError::not_connected()};
    auto lock_locking = s->sync_lock.lock();
    auto lock = co_await std::move(lock_locking);
    auto client = s->gmail();
    if (!client)
        co_return parvex_base::Err{EngineError::not_connected()};
    const std::int64_t start = now();
    s->sync.with([](background::SyncStatus& st) { st.running = true; });
    auto turning = sync_turn(s, client);
    auto result = co_await std::move(turning);
    const bool reached_gmail = result.ok() || (result.error().gmail() != nullptr &&
                                               !result.error().is_gmail(GmailErrorKind::Offline) &&
                                               !result.error().is_gmail(GmailErrorKind::Stopped));
    s->sync.with([&](background::SyncStatus& st) {
        st.running = false;
        if (reached_gmail)
            st.last_attempt = start;
    });
    lock.unlock();
    if (result.ok()) {
        kSyncLog.debug("sync_completed", {{"category", "sync"},
                                          {"account_id", account_id},
                                          {"outcome", "ok"},
                                          {"caught_up", result->caught_up}});
    } else if (result.error().is_gmail(GmailErrorKind::Stopped)) {
        kSyncLog.debug("sync_stopped", {{"category", "sync"},
                                        {"account_id", account_id},
                                        {"outcome", "stopped"},
                                        {"error_kind", result.error().error_kind()}});
    } else {
        const auto* g = result.error().gmail();
        const std::int64_t status = g != nullptr && g->status ? *g->status : 0;
        kSyncLog.warn("sync_failed", {{"category", "sync"},
                                      {"account_id", account_id},
                                      {"outcome", "failed"},
                                      {"error_kind", result.error().error_kind()},
                                      {"http_status", status},
                                      {"gmail_reason", g != nullptr && g->reason ? *g->reason
                                                                                  : std::string_view()}});
    }
    co_return result;
}

Task<EngineResult<SyncOutcome>> Engine::sync_turn(std::shared_ptr<Session> s,
                                                  std::shared_ptr<GmailClient> client) {
    const std::int64_t turn_start = now();
    auto self = shared_from_this();
    // Records a failure in the status (unless the window closed, or the account's connection
    // changed) and hands it back.
    auto fail = [&](EngineError e) -> EngineResult<SyncOutcome> {
        if (!e.is_gmail(GmailErrorKind::Stopped) && s->gmail() == client) {
            const auto cooldown = client->cooldown_until();
            const auto at = now();
            s->sync.with([&](background::SyncStatus& st) {
                st.record_failure(e.message(), e.gmail(), at, turn_start, cooldown);
            });
        }
        return parvex_base::Err{std::move(e)};
    };

    auto verifying = verify_identity(client, kTurnContext);
    auto verified = co_await std::move(verifying);
    if (!verified.ok())
        co_return fail(std::move(verified).error());

    auto reading_cursor = parvex_store::co_with(
        store_, [a = s->account_id](Connection& db) { return parvex_store::cursor::cursor(db, a); });
    auto cursor = store_result(co_await std::move(reading_cursor));
    if (!cursor.ok())
        co_return fail(std::move(cursor).error());
    auto reading_known = parvex_store::co_with(store_, [a = s->account_id](Connection& db) {
        return parvex_store::mailbox::known_ids(db, a);
    });
    auto known = store_result(co_await std::move(reading_known));
    if (!known.ok())
        co_return fail(std::move(known).error());
    // Named members, not a structured binding: the binding would not survive the turn's awaits
    // with g++ 12.
    std::vector<std::string> known_threads = std::move(known->first);
    std::set<std::string> known_messages = std::move(known->second);
    s->unalerted.with([&](const std::set<std::string>& unalerted) {
        for (const auto& id : unalerted)
            known_messages.erase(id);
    });

    auto planning = make_plan(client, *cursor, known_threads);
    auto planned = co_await std::move(planning);
    if (!planned.ok())
        co_return fail(std::move(planned).error());
    const SyncPlan plan = std::move(planned).value();

    const auto batch = SyncPlan::batch(plan);
    auto reading = s->reading(batch);
    auto first_read = local_copies(s->account_id, batch);
    auto first = co_await std::move(first_read);
    if (!first.ok())
        co_return fail(std::move(first).error());

    auto fetching = read_batch(s, client, plan, batch, *first);
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok())
        co_return fail(std::move(fetched).error());
    const std::vector<std::string> placeholders = std::move(fetched->placeholders);
    SyncResult result = SyncPlan::result(plan, *cursor, std::move(fetched->fetched),
                                         std::move(fetched->removed), {});

    auto mailbox_locking = s->mailbox_lock.lock();

    auto mailbox = co_await std::move(mailbox_locking);
    if (s->gmail() != client)
        co_return parvex_base::Err{EngineError::not_connected()};

    auto second_read = local_copies(s->account_id, batch);
    auto second = co_await std::move(second_read);
    if (!second.ok())
        co_return fail(std::move(second).error());
    auto deferred = changed_locally(*first, *second);
    s->unalerted.with([&](std::set<std::string>& unalerted) {
        for (const auto& t : result.threads) {
            if (std::find(deferred.begin(), deferred.end(), t.id) == deferred.end())
                continue;
            for (const auto& m : t.messages) {
                if (!known_messages.contains(m.id))
                    unalerted.insert(m.id);
            }
        }
    });
    for (auto& id : cut_batch(result)) {
        if (std::find(deferred.begin(), deferred.end(), id) == deferred.end())
            deferred.push_back(std::move(id));
    }
    // Deferred ids go back in batch order.
    std::vector<std::string> deferred_in_order;
    for (const auto& id : batch) {
        if (std::find(deferred.begin(), deferred.end(), id) != deferred.end() &&
            std::find(deferred_in_order.begin(), deferred_in_order.end(), id) ==
                deferred_in_order.end())
            deferred_in_order.push_back(id);
    }
    result = SyncPlan::defer(plan, *cursor, std::move(result), deferred_in_order);

    auto reading_last = parvex_store::co_with(store_, [a = s->account_id](Connection& db) {
        return parvex_store::cursor::last_sync(db, a);
    });
    auto last_sync = store_result(co_await std::move(reading_last));
    if (!last_sync.ok())
        co_return fail(std::move(last_sync).error());
    const bool first_sync = !last_sync->has_value();

    // Starting over from a fresh listing starts the history backfill over too.
    const bool was_history = cursor->history_id &&
                             (!cursor->pending || cursor->pending->kind == PendingKind::History);
    const bool now_refresh =
        (result.cursor.pending && result.cursor.pending->kind == PendingKind::Refresh) ||
        (!result.cursor.pending && !result.caught_up);
    if (was_history && now_refresh) {
        auto resetting = parvex_store::co_atomic(store_, [a = s->account_id](Connection& db) {
            return parvex_store::cache::set_backfill(db, a, std::nullopt);
        });
        auto reset = store_result(co_await std::move(resetting));
        if (!reset.ok())
            co_return fail(std::move(reset).error());
        s->backfill.cache_generation.fetch_add(1);
    }

    std::vector<std::string> written_ids;
    for (const auto& t : result.threads)
        written_ids.push_back(t.id);
    auto reading_before = parvex_store::co_with(
        store_, [a = s->account_id, ids = written_ids](Connection& db) {
            return parvex_store::mailbox::read_threads(db, a, ids, false);
        });
    auto before_list = store_result(co_await std::move(reading_before));
    if (!before_list.ok())
        co_return fail(std::move(before_list).error());
    std::map<std::string, Thread> before;
    for (auto& t : *before_list)
        before.emplace(t.id, std::move(t));

    const bool caught_up = result.caught_up;
    const std::int64_t applied_at = now();
    auto applying = parvex_store::co_atomic(
        store_, [a = s->account_id, result = std::move(result), caught_up, applied_at,
                 overlay = store_.overlay()](Connection& db) {
            return parvex_store::mailbox::apply_sync(
                db, a, result.threads, result.removed, result.cursor,
                caught_up ? std::optional<std::int64_t>(applied_at) : std::nullopt, overlay);
        });
    auto applied = store_result(co_await std::move(applying));
    if (!applied.ok())
        co_return fail(std::move(applied).error());
    auto delta = std::move(applied).value();
    // A placeholder is stored now: its conversation starts counting afresh.
    s->sync_read_failures.with([&](std::map<std::string, std::uint32_t>& m) {
        for (const auto& id : placeholders) {
            if (std::find(written_ids.begin(), written_ids.end(), id) != written_ids.end())
                m.erase(id);
        }
    });

    s->record_deleted_while_read(delta.removed);
    reading.release();
    s->unalerted.with([&](std::set<std::string>& unalerted) {
        for (const auto& t : delta.threads) {
            for (const auto& m : t.messages)
                unalerted.erase(m.id);
        }
    });

    if (!first_sync && s->is_gmail()) {
        auto announcing = announce_new_mail(s, client, delta.threads, known_messages);
        co_await std::move(announcing);
    }

    s->sync.with([&](background::SyncStatus& st) { st.record_success(now(), caught_up); });

    if (caught_up) {
        auto reconciling = hooks_->reconcile_sends(self, s, client);
        (void)co_await std::move(reconciling);
    }
    auto resolving = hooks_->resolve_replied_reminders(self, s);
    (void)co_await std::move(resolving);
    auto ruling = hooks_->apply_rules_locked(self, s);
    (void)co_await std::move(ruling);
    if (caught_up) {
        auto refreshing = refresh_labels(s->account_id, LabelRefresh::Routine);
        (void)co_await std::move(refreshing);
    }
    std::vector<std::string> delta_ids;
    for (const auto& t : delta.threads)
        delta_ids.push_back(t.id);
    auto snoozing = reconcile_snoozes(s, std::move(delta_ids), std::move(before));
    (void)co_await std::move(snoozing);

    changed(s->account_id);
    co_return SyncOutcome{delta.threads.size(), delta.removed.size(), caught_up};
}

Task<void> Engine::announce_new_mail(std::shared_ptr<Session> s,
                                     std::shared_ptr<GmailClient> /*client*/,
                                     std::vector<Thread> written,
                                     std::set<std::string> known_messages) {
    auto reading_prefs = preferences(s->account_id);
    auto prefs = co_await std::move(reading_prefs);
    if (!prefs.ok() || !prefs->notifications)
        co_return;
    auto reading_labels = labels(s->account_id);
    auto directory = co_await std::move(reading_labels);
    if (!directory.ok())
        co_return;
    for (auto& t : written)
        t = parvex_model::triage::apply_inbox_rules(t, prefs->blocked_senders);
    auto mail = notifications::new_mail(s->account_id, s->email, known_messages, written, *prefs,
                                        *directory, now());
    if (!mail.empty())
        emit(NewMailEvent{std::move(mail)});
}

}  // namespace parvex_core::engine
