// The Store's plain methods: each packages one table function as a job.
#include "parvex_store/store.hpp"

#include "parvex_store/attachments.hpp"
#include "parvex_store/cache.hpp"
#include "parvex_store/cache_budget.hpp"
#include "parvex_store/cursor.hpp"
#include "parvex_store/draft_sync.hpp"
#include "parvex_store/operations.hpp"

namespace parvex_store {

using parvex_model::preferences::MailPreferences;

Store::Answer<std::optional<std::string>> Store::preference(std::string key) const {
    return with([key = std::move(key)](Connection& db) { return budget::preference(db, key); });
}

Store::Answer<void> Store::set_preference(std::string key, std::string value) const {
    return atomic([key = std::move(key), value = std::move(value)](Connection& db) {
        return budget::set_preference(db, key, value);
    });
}

Store::Answer<std::optional<std::string>> Store::read_preference(std::string key) const {
    return read([key = std::move(key)](Connection& db) { return budget::preference(db, key); });
}

Store::Answer<MailPreferences> Store::preferences(std::string account_id) const {
    return with(
        [id = std::move(account_id)](Connection& db) { return preferences::preferences(db, id); });
}

Store::Answer<MailPreferences> Store::read_preferences(std::string account_id) const {
    return read(
        [id = std::move(account_id)](Connection& db) { return preferences::preferences(db, id); });
}

Store::Answer<void> Store::save_preferences(std::string account_id, MailPreferences prefs) const {
    return atomic([id = std::move(account_id), prefs = std::move(prefs)](Connection& db) {
        return preferences::save_preferences(db, id, prefs);
    });
}

Store::Answer<void> Store::ensure_account(std::string id, std::string email,
                                          std::string mode) const {
    return atomic(
        [id = std::move(id), email = std::move(email), mode = std::move(mode)](Connection& db) {
            return parvex_store::ensure_account(db, id, email, mode);
        });
}

Store::Answer<std::vector<AccountRow>> Store::accounts() const {
    return with([](Connection& db) { return parvex_store::accounts(db); });
}

Store::Answer<std::vector<AccountRow>> Store::read_accounts() const {
    return read([](Connection& db) { return parvex_store::accounts(db); });
}

}  // namespace parvex_store

namespace parvex_store {

using parvex_model::mail::Thread;

Store::Answer<std::optional<Thread>> Store::thread(std::string account_id, std::string id) const {
    return with([a = std::move(account_id), id = std::move(id)](Connection& db) {
        return mailbox::read_thread(db, a, id);
    });
}

Store::Answer<std::vector<Thread>> Store::threads(std::string account_id,
                                                  bool metadata_only) const {
    return with([a = std::move(account_id), metadata_only](Connection& db) {
        std::vector<std::string> skipped;
        return mailbox::read_threads(db, a, std::nullopt, metadata_only, &skipped);
    });
}

Store::Answer<std::vector<Thread>> Store::timed_threads(std::string account_id,
                                                        std::optional<std::int64_t> bound) const {
    return with([a = std::move(account_id), bound](Connection& db) {
        return mailbox::timed_threads(db, a, bound);
    });
}

Store::Answer<bool> Store::has_timed_threads(std::string account_id) const {
    return with(
        [a = std::move(account_id)](Connection& db) { return mailbox::has_timed_threads(db, a); });
}

Store::Answer<std::pair<std::vector<Thread>, bool>> Store::inbox_threads(std::string account_id,
                                                                         std::size_t limit) const {
    return with([a = std::move(account_id), limit](Connection& db) {
        return mailbox::inbox_threads(db, a, limit);
    });
}

Store::Answer<std::pair<std::vector<std::string>, std::set<std::string>>> Store::known_ids(
    std::string account_id) const {
    return with([a = std::move(account_id)](Connection& db) { return mailbox::known_ids(db, a); });
}

Store::Answer<mailbox::SyncDelta> Store::apply_sync(std::string account_id,
                                                    std::vector<Thread> fetched,
                                                    std::vector<std::string> removed,
                                                    parvex_model::sync::SyncCursor cursor,
                                                    std::optional<std::int64_t> last_sync) const {
    return atomic([a = std::move(account_id), fetched = std::move(fetched),
                   removed = std::move(removed), cursor = std::move(cursor), last_sync,
                   overlay = overlay()](Connection& db) {
        return mailbox::apply_sync(db, a, fetched, removed, cursor, last_sync, overlay);
    });
}

Store::Answer<std::optional<std::vector<Thread>>> Store::apply_backfill(
    std::string account_id, parvex_model::cache::BackfillResult page) const {
    return atomic([a = std::move(account_id), page = std::move(page), overlay = overlay()](
                      Connection& db) { return mailbox::apply_backfill(db, a, page, overlay); });
}

Store::Answer<void> Store::merge_remote_threads(std::string account_id,
                                                std::vector<Thread> fetched) const {
    return atomic([a = std::move(account_id), fetched = std::move(fetched),
                   overlay = overlay()](Connection& db) {
        return mailbox::merge_remote_threads(db, a, fetched, overlay);
    });
}

Store::Answer<void> Store::merge_threads(std::string account_id,
                                         std::vector<Thread> threads) const {
    return atomic([a = std::move(account_id), threads = std::move(threads)](Connection& db) {
        return mailbox::merge_threads(db, a, threads);
    });
}

Store::Answer<std::uint64_t> Store::badge_count(std::string account_id, bool count_all) const {
    return read([a = std::move(account_id), count_all](Connection& db) {
        return list_rows::badge_count(db, a, count_all);
    });
}

Store::Answer<list_rows::CacheFlags> Store::cache_flags(std::string account_id) const {
    return read(
        [a = std::move(account_id)](Connection& db) { return list_rows::read_cache_flags(db, a); });
}

Store::Answer<std::vector<std::string>> Store::set_badge_everywhere(
    parvex_model::preferences::BadgeCount badge) const {
    return atomic([badge](Connection& db) { return list_rows::set_badge_everywhere(db, badge); });
}

void Store::set_overlay(mailbox::Overlay overlay) const {
    set_overlay_erased(std::make_shared<const mailbox::Overlay>(std::move(overlay)));
}

mailbox::Overlay Store::overlay() const {
    auto erased = overlay_erased();
    if (!erased) {
        return [](const std::vector<mailbox::Operation>&, const Thread& t) { return t; };
    }
    return *static_cast<const mailbox::Overlay*>(erased.get());
}

}  // namespace parvex_store

namespace parvex_store {

Store::Answer<std::vector<Thread>> Store::search(std::string account_id, std::string query,
                                                 std::int64_t limit, std::int64_t offset,
                                                 std::int64_t now) const {
    return read([a = std::move(account_id), q = std::move(query), limit, offset,
                 now](Connection& db) { return search::search(db, a, q, limit, offset, now); });
}

Store::Answer<search::Excerpts> Store::search_excerpts(std::string account_id,
                                                       std::vector<std::string> ids,
                                                       std::string query) const {
    return read([a = std::move(account_id), ids = std::move(ids), q = std::move(query)](
                    Connection& db) { return search::search_excerpts(db, a, ids, q); });
}

Store::Answer<std::vector<search::Sender>> Store::senders(int lane, std::string account_id,
                                                          std::string own_address,
                                                          std::int64_t max_address_length,
                                                          std::int64_t limit,
                                                          search::Senders what) const {
    return lookup(lane, [a = std::move(account_id), own = std::move(own_address),
                         max_address_length, limit, what = std::move(what)](Connection& db) {
        return search::senders(db, a, own, max_address_length, limit, what);
    });
}

Store::Answer<std::set<std::string>> Store::sent_from_addresses(std::string account_id) const {
    return with([a = std::move(account_id)](Connection& db) {
        return list_rows::read_sent_from_addresses(db, a);
    });
}

Store::Answer<std::vector<list_rows::Listed>> Store::read_listed(
    std::string account_id, list_rows::ListQuery query, std::uint64_t offset,
    std::optional<std::int64_t> limit) const {
    return read(
        [a = std::move(account_id), query = std::move(query), offset, limit](Connection& db) {
            return list_rows::read_listed(db, a, query, offset, limit);
        });
}

}  // namespace parvex_store

namespace parvex_store {

using parvex_model::operation::ScheduledSend;
using parvex_model::operation::ScheduledState;

Store::Answer<std::vector<ScheduledSend>> Store::scheduled(std::string account_id) const {
    return with(
        [a = std::move(account_id)](Connection& db) { return scheduled::read_scheduled(db, a); });
}

Store::Answer<std::optional<ScheduledSend>> Store::draft_schedule(std::string account_id,
                                                                  std::string draft_id) const {
    return with([a = std::move(account_id), d = std::move(draft_id)](Connection& db) {
        return scheduled::draft_schedule(db, a, d);
    });
}

Store::Answer<void> Store::save_scheduled(ScheduledSend entry) const {
    return atomic([entry = std::move(entry)](Connection& db) {
        return scheduled::save_scheduled(db, entry);
    });
}

Store::Answer<void> Store::delete_scheduled(std::string account_id, std::string draft_id) const {
    return atomic([a = std::move(account_id), d = std::move(draft_id)](Connection& db) {
        return scheduled::delete_scheduled(db, a, d);
    });
}

Store::Answer<bool> Store::claim_scheduled(std::string account_id, std::string draft_id,
                                           std::int64_t now) const {
    return atomic([a = std::move(account_id), d = std::move(draft_id), now](Connection& db) {
        return scheduled::claim_scheduled(db, a, d, now);
    });
}

Store::Answer<bool> Store::settle_scheduled(std::string account_id, std::string draft_id,
                                            ScheduledState state,
                                            std::optional<std::string> error) const {
    return atomic([a = std::move(account_id), d = std::move(draft_id), state, e = std::move(error)](
                      Connection& db) { return scheduled::settle_scheduled(db, a, d, state, e); });
}

Store::Answer<scheduled::CancelOutcome> Store::cancel_scheduled(std::string account_id,
                                                                std::string draft_id,
                                                                bool undo_only) const {
    return atomic([a = std::move(account_id), d = std::move(draft_id), undo_only](Connection& db) {
        return scheduled::cancel_scheduled(db, a, d, undo_only);
    });
}

Store::Answer<std::int64_t> Store::mark_interrupted_sends() const {
    return atomic([](Connection& db) { return scheduled::mark_interrupted_sends(db); });
}

}  // namespace parvex_store

namespace parvex_store {

Store::Answer<cache_budget::CacheUsage> Store::cache_usage() const {
    return read([](Connection& db) { return cache_budget::cache_usage(db); });
}

namespace {

// One step of fitting a lowered limit: evicts the first candidate while usage is over it;
// answers whether a step may follow.
StoreResult<bool> evict_one_over_limit(Connection& db, std::uint64_t limit) {
    PARVEX_TRY(usage, cache_budget::cache_usage(db));
    const bool bytes_fit = static_cast<std::int64_t>(limit) >= usage.bytes;
    if (usage.threads <= usage.thread_limit && bytes_fit)
        return false;
    PARVEX_TRY(list, cache_budget::candidates(db, bytes_fit, 1));
    if (list.empty())
        return false;
    CacheAccounting* acc = cache_budget::current_accounting();
    if (acc == nullptr)
        return false;
    PARVEX_TRY_VOID(cache_budget::evict(db, *acc, list.front()));
    return true;
}

// Queues the steps one after the other: each step's answer, on the writer thread, queues the
// next, so no thread ever waits and other jobs run in between. The chain holds the store
// weakly: it never keeps a closing store open.
void evict_until_within(WeakStore weak, std::uint64_t limit,
                        std::function<void(StoreResult<void>)> done) {
    auto store = weak.upgrade();
    if (!store) {
        done(parvex_base::Err{StoreError{StoreError::Closed{}}});
        return;
    }
    store->atomic([limit](Connection& db) { return evict_one_over_limit(db, limit); },
                  std::function<void(StoreResult<bool>)>(
                      [weak, limit, done](StoreResult<bool> again) mutable {
                          if (!again) {
                              done(parvex_base::Err{std::move(again).error()});
                          } else if (!*again) {
                              done({});
                          } else {
                              evict_until_within(std::move(weak), limit, std::move(done));
                          }
                      }));
}

}  // namespace

Store::Answer<void> Store::set_cache_byte_limit(std::uint64_t limit) const {
    auto [deliver, answer] = jobs::promise_pair<StoreResult<void>>();
    // Refused before anything is written: a stored value out of range would be a limit no later
    // read accepts.
    if (limit < cache_budget::kMinByteLimit || limit > cache_budget::kMaxByteLimit) {
        deliver(parvex_base::Err{
            StoreError{StoreError::Config{std::string(cache_budget::kByteLimitRange)}}});
        return std::move(answer);
    }
    atomic(
        [limit](Connection& db) {
            return budget::set_preference(db, "cache-byte-limit", std::to_string(limit));
        },
        std::function<void(StoreResult<void>)>(
            [weak = downgrade(), limit, done = deliver](StoreResult<void> stored) mutable {
                if (!stored) {
                    done(std::move(stored));
                    return;
                }
                evict_until_within(std::move(weak), limit, std::move(done));
            }));
    return std::move(answer);
}

}  // namespace parvex_store

namespace parvex_store {

Store::Answer<parvex_model::sync::SyncCursor> Store::cursor(std::string account_id) const {
    return with([a = std::move(account_id)](Connection& db) { return cursor::cursor(db, a); });
}

Store::Answer<std::optional<std::int64_t>> Store::last_sync(std::string account_id) const {
    return with([a = std::move(account_id)](Connection& db) { return cursor::last_sync(db, a); });
}

}  // namespace parvex_store

namespace parvex_store {

using parvex_model::cache::BackfillCursor;
using parvex_model::cache::CacheSettings;
using parvex_model::labels::MailLabel;

Store::Answer<std::vector<MailLabel>> Store::mail_labels(std::string account_id) const {
    return with([a = std::move(account_id)](Connection& db) { return cache::mail_labels(db, a); });
}

Store::Answer<std::vector<MailLabel>> Store::read_mail_labels(std::string account_id) const {
    return read([a = std::move(account_id)](Connection& db) { return cache::mail_labels(db, a); });
}

Store::Answer<void> Store::save_mail_labels(std::string account_id,
                                            std::vector<MailLabel> labels) const {
    return atomic([a = std::move(account_id), labels = std::move(labels)](Connection& db) {
        return cache::save_mail_labels(db, a, labels);
    });
}

Store::Answer<std::set<std::string>> Store::delete_mail_labels(
    std::string account_id, std::set<std::string> label_ids) const {
    return atomic([a = std::move(account_id), ids = std::move(label_ids)](Connection& db) {
        return cache::delete_mail_labels(db, a, ids);
    });
}

Store::Answer<CacheSettings> Store::cache_settings(std::string account_id) const {
    return with(
        [a = std::move(account_id)](Connection& db) { return cache::cache_settings(db, a); });
}

Store::Answer<CacheSettings> Store::read_cache_settings(std::string account_id) const {
    return read(
        [a = std::move(account_id)](Connection& db) { return cache::cache_settings(db, a); });
}

Store::Answer<void> Store::set_cache_settings(std::string account_id,
                                              CacheSettings settings) const {
    return atomic([a = std::move(account_id), settings](Connection& db) {
        return cache::set_cache_settings(db, a, settings);
    });
}

Store::Answer<std::optional<BackfillCursor>> Store::backfill(std::string account_id) const {
    return with([a = std::move(account_id)](Connection& db) { return cache::backfill(db, a); });
}

Store::Answer<void> Store::set_backfill(std::string account_id,
                                        std::optional<BackfillCursor> cursor) const {
    return atomic([a = std::move(account_id), cursor = std::move(cursor)](Connection& db) {
        return cache::set_backfill(db, a, cursor);
    });
}

}  // namespace parvex_store

namespace parvex_store {

using parvex_model::draft::Draft;
using parvex_model::draft::DraftAttachment;

Store::Answer<void> Store::save_draft(std::string account_id, Draft draft) const {
    return atomic([a = std::move(account_id), d = std::move(draft)](Connection& db) {
        return drafts::save_draft(db, a, d);
    });
}

Store::Answer<void> Store::delete_draft(std::string account_id, std::string draft_id) const {
    return atomic([a = std::move(account_id), d = std::move(draft_id)](Connection& db) {
        return drafts::delete_draft(db, a, d);
    });
}

Store::Answer<std::optional<Draft>> Store::draft(std::string account_id,
                                                 std::string draft_id) const {
    return with([a = std::move(account_id), d = std::move(draft_id)](Connection& db) {
        return drafts::read_draft(db, a, d);
    });
}

Store::Answer<std::vector<Draft>> Store::drafts(std::string account_id) const {
    return with([a = std::move(account_id)](Connection& db) { return drafts::read_drafts(db, a); });
}

Store::Answer<drafts::NamedDraft> Store::insert_named_draft(std::string account_id,
                                                            Draft draft) const {
    return atomic([a = std::move(account_id), d = std::move(draft)](Connection& db) {
        return drafts::insert_named_draft(db, a, d);
    });
}

Store::Answer<std::vector<std::uint8_t>> Store::attachment(std::string account_id,
                                                           DraftAttachment attachment) const {
    return with([a = std::move(account_id), att = std::move(attachment)](Connection& db) {
        return attachments::attachment(db, a, att);
    });
}

Store::Answer<std::int64_t> Store::reclaim_attachments(
    std::string account_id, std::optional<std::vector<std::string>> ids) const {
    return atomic([a = std::move(account_id), ids = std::move(ids)](Connection& db) {
        return attachments::reclaim_attachments(db, a, ids);
    });
}

}  // namespace parvex_store

namespace parvex_store {

using parvex_model::draft_sync::DraftSyncState;

Store::Answer<DraftSyncState> Store::draft_sync_state(std::string account_id) const {
    return with([a = std::move(account_id)](Connection& db) {
        return draft_sync::draft_sync_state(db, a);
    });
}

Store::Answer<void> Store::save_draft_sync_state(std::string account_id,
                                                 DraftSyncState state) const {
    return atomic([a = std::move(account_id), s = std::move(state)](Connection& db) {
        return draft_sync::save_draft_sync_state(db, a, s);
    });
}

}  // namespace parvex_store

namespace parvex_store {

using parvex_model::operation::Operation;

Store::Answer<std::vector<Operation>> Store::operations(std::string account_id) const {
    return with([a = std::move(account_id)](Connection& db) {
        return operations::query_operations(db, a, "", std::nullopt);
    });
}

Store::Answer<std::optional<Operation>> Store::operation(std::string account_id,
                                                         std::string operation_id) const {
    return with([a = std::move(account_id), id = std::move(operation_id)](Connection& db) {
        return operations::read_operation(db, a, id);
    });
}

Store::Answer<std::optional<Operation>> Store::send_operation(std::string account_id,
                                                              std::string draft_id) const {
    return with([a = std::move(account_id), d = std::move(draft_id)](Connection& db) {
        return operations::read_send_operation(db, a, d);
    });
}

Store::Answer<void> Store::put_operation(Operation operation) const {
    return atomic(
        [op = std::move(operation)](Connection& db) { return operations::put_operation(db, op); });
}

}  // namespace parvex_store
