// The handle of the open mail store. One writer thread owns the read-write connection and runs
// jobs one at a time in arrival order; reads and type-ahead lookups run on their own read-only
// connections. Every store method is a job, queued when the method is called; its answer is a
// `jobs::Future`: a std::future to wait on (threads outside the async runtime only), or handed
// to a callback that runs on the store thread (`Future::then`, or the callback forms of `with`,
// `atomic`, `read` and `lookup`). Coroutines await any of them without blocking a thread:
// parvex_store/awaitable.hpp. No store method waits for another job itself, so every method may
// be called from inside a job; only waiting there for a writer job's answer (get, blocking_*)
// would deadlock. The write-ahead log is checkpointed on a thread and connection of its own, so
// no job waits behind a checkpoint.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "parvex_model/cache.hpp"
#include "parvex_model/draft.hpp"
#include "parvex_model/draft_sync.hpp"
#include "parvex_model/labels.hpp"
#include "parvex_model/preferences.hpp"
#include "parvex_store/avatars.hpp"
#include "parvex_store/budget.hpp"
#include "parvex_store/drafts.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/jobs.hpp"
#include "parvex_store/list_rows.hpp"
#include "parvex_store/lookups.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/parts.hpp"
#include "parvex_store/preferences.hpp"
#include "parvex_store/reads.hpp"
#include "parvex_store/scheduled.hpp"
#include "parvex_store/search.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store {

namespace cache_budget {
struct CacheUsage;
}  // namespace cache_budget
namespace detail {
class Checkpointer;
}  // namespace detail

// The data directory and the bytes reserved by cache writes of the running transaction,
// shared by the store and its writer thread.
struct CacheAccounting {
    std::string data_dir;
    std::atomic<std::int64_t> reserved_bytes{0};
    // Bytes of the write-ahead log not yet copied into the database after the last commit; -1
    // until known. The log cap weighs a transaction's reservation against this figure, not the
    // log file: the file already holds the running transaction's own pages (which the
    // reservation stands for) and, after a complete checkpoint, old pages that count no more.
    std::atomic<std::int64_t> log_pending{-1};
    std::int64_t log_frame_bytes = 0;
    // Runs the log's checkpoints on a thread and connection of its own; the writer thread stops
    // it before closing its connection.
    std::shared_ptr<detail::Checkpointer> checkpointer;
};

namespace cache_budget {
// The store's accounting on its writer thread; null on any other thread.
CacheAccounting* current_accounting();
}  // namespace cache_budget

class Store;
class WeakStore;

// The state all clones of a Store share. Dropping the last clone closes lookups, then reads,
// then lets the writer drain its queue and joins it (the writer stops the log's checkpointer
// before closing its connection).
class Inner {
  public:
    ~Inner();

  private:
    friend class Store;
    std::string data_dir_;
    std::unique_ptr<lookups::Lookups> lookups_;
    std::unique_ptr<reads::Reads> reads_;
    jobs::Worker writer_;
    std::shared_ptr<CacheAccounting> accounting_;
    // The pending-operations overlay, settable once; type-erased so this header stays free of
    // the model's records.
    mutable std::mutex overlay_mutex_;
    std::shared_ptr<const void> overlay_;
};

class Store {
  public:
    // Opens (and claims) the data directory: owner lock, newer-schema refusal, migrations, and
    // the store threads (writer, reads, lookups and the log's checkpointer).
    static StoreResult<Store> open(const std::string& data_dir);

    const std::string& data_dir() const { return inner_->data_dir_; }
    const std::shared_ptr<CacheAccounting>& accounting() const { return inner_->accounting_; }
    WeakStore downgrade() const;

    // ---- writer jobs ----
    // Runs `job(connection)` on the writer thread; `done` receives the answer on that thread.
    template <typename F>
    void with(F job, std::function<void(jobs::JobResult<F>)> done) const {
        using R = jobs::JobResult<F>;
        auto answer = std::make_shared<jobs::Answer<R>>(std::move(done));
        // The job's captures are released before its answer is sent: what they held (often the
        // last handle on engine objects) must be gone while the caller still waits, not freed
        // later on this thread after the caller has moved on and torn down what they use.
        (void)inner_->writer_.submit(
            [answer, job = std::optional<F>(std::move(job))](Connection& db) mutable {
                auto out = (*job)(db);
                job.reset();
                answer->send(std::move(out));
            });
    }
    template <typename F>
    jobs::Future<jobs::JobResult<F>> with(F job) const {
        auto [deliver, future] = jobs::promise_pair<jobs::JobResult<F>>();
        with(std::move(job), std::move(deliver));
        return std::move(future);
    }
    template <typename F>
    jobs::JobResult<F> blocking_with(F job) const {
        return with(std::move(job)).get();
    }

    // `with` around a body run inside one "BEGIN IMMEDIATE" transaction: committed when the body
    // succeeds, rolled back otherwise; the cache reservation follows the outcome.
    template <typename F>
    void atomic(F body, std::function<void(jobs::JobResult<F>)> done) const {
        with([body = std::move(body)](
                 Connection& db) mutable { return run_atomic(db, [&] { return body(db); }); },
             std::move(done));
    }
    template <typename F>
    jobs::Future<jobs::JobResult<F>> atomic(F body) const {
        auto [deliver, future] = jobs::promise_pair<jobs::JobResult<F>>();
        atomic(std::move(body), std::move(deliver));
        return std::move(future);
    }
    template <typename F>
    jobs::JobResult<F> blocking_atomic(F body) const {
        return atomic(std::move(body)).get();
    }

    // ---- read connection ----
    template <typename F>
    void read(F body, std::function<void(jobs::JobResult<F>)> done) const {
        if (!inner_->reads_) {
            done(jobs::JobResult<F>{parvex_base::Err{StoreError{StoreError::Closed{}}}});
            return;
        }
        inner_->reads_->run(std::move(body), std::move(done));
    }
    template <typename F>
    jobs::Future<jobs::JobResult<F>> read(F body) const {
        auto [deliver, future] = jobs::promise_pair<jobs::JobResult<F>>();
        read(std::move(body), std::move(deliver));
        return std::move(future);
    }

    // ---- lookup connection ----
    // Runs `body` on the lookup thread's lane 0 or 1; a newer lookup of the lane replaces it
    // (StoreError::Stale). `done` receives the answer on the lookup thread.
    template <typename F>
    void lookup(int lane, F body, std::function<void(jobs::JobResult<F>)> done) const {
        if (!inner_->lookups_) {
            done(jobs::JobResult<F>{parvex_base::Err{StoreError{StoreError::Closed{}}}});
            return;
        }
        inner_->lookups_->newest(lane, std::move(body), std::move(done));
    }
    template <typename F>
    jobs::Future<jobs::JobResult<F>> lookup(int lane, F body) const {
        auto [deliver, future] = jobs::promise_pair<jobs::JobResult<F>>();
        lookup(lane, std::move(body), std::move(deliver));
        return std::move(future);
    }

    // The transaction wrapper itself, for code already on the writer thread.
    template <typename F>
    static auto run_atomic(Connection& db, F&& body) -> decltype(body()) {
        CacheAccounting* acc = cache_budget::current_accounting();
        const std::int64_t r0 = acc != nullptr ? acc->reserved_bytes.load() : 0;
        auto restore = [&] {
            if (acc != nullptr)
                acc->reserved_bytes.store(r0);
        };
        if (auto b = db.exec("BEGIN IMMEDIATE"); !b) {
            restore();
            return parvex_base::Err{std::move(b).error()};
        }
        auto out = body();
        if (out.ok()) {
            auto c = db.exec("COMMIT");
            if (db.in_transaction())
                (void)db.exec("ROLLBACK");
            if (!c) {
                restore();
                return parvex_base::Err{std::move(c).error()};
            }
            if (acc != nullptr)
                acc->reserved_bytes.store(0);
            return out;
        }
        if (db.in_transaction())
            (void)db.exec("ROLLBACK");
        restore();
        return out;
    }

    // ---- metadata, preferences and accounts ----
    template <typename T>
    using Answer = jobs::Future<StoreResult<T>>;

    Answer<std::optional<std::string>> preference(std::string key) const;
    Answer<void> set_preference(std::string key, std::string value) const;
    Answer<std::optional<std::string>> read_preference(std::string key) const;
    Answer<parvex_model::preferences::MailPreferences> preferences(std::string account_id) const;
    Answer<parvex_model::preferences::MailPreferences> read_preferences(
        std::string account_id) const;
    Answer<void> save_preferences(std::string account_id,
                                  parvex_model::preferences::MailPreferences prefs) const;
    Answer<void> ensure_account(std::string id, std::string email, std::string mode) const;
    Answer<std::vector<AccountRow>> accounts() const;
    Answer<std::vector<AccountRow>> read_accounts() const;

    // ---- conversations ----
    using Thread = parvex_model::mail::Thread;
    Answer<std::optional<Thread>> thread(std::string account_id, std::string id) const;
    Answer<std::vector<Thread>> threads(std::string account_id, bool metadata_only) const;
    Answer<std::vector<Thread>> timed_threads(std::string account_id,
                                              std::optional<std::int64_t> bound) const;
    Answer<bool> has_timed_threads(std::string account_id) const;
    Answer<std::pair<std::vector<Thread>, bool>> inbox_threads(std::string account_id,
                                                               std::size_t limit) const;
    Answer<std::pair<std::vector<std::string>, std::set<std::string>>> known_ids(
        std::string account_id) const;
    Answer<mailbox::SyncDelta> apply_sync(std::string account_id, std::vector<Thread> fetched,
                                          std::vector<std::string> removed,
                                          parvex_model::sync::SyncCursor cursor,
                                          std::optional<std::int64_t> last_sync) const;
    // None when the account's offline settings no longer match the page (nothing written).
    Answer<std::optional<std::vector<Thread>>> apply_backfill(
        std::string account_id, parvex_model::cache::BackfillResult page) const;
    Answer<void> merge_remote_threads(std::string account_id, std::vector<Thread> fetched) const;
    Answer<void> merge_threads(std::string account_id, std::vector<Thread> threads) const;

    // ---- search and lists (read connection) ----
    Answer<std::vector<Thread>> search(std::string account_id, std::string query,
                                       std::int64_t limit, std::int64_t offset,
                                       std::int64_t now) const;
    Answer<search::Excerpts> search_excerpts(std::string account_id, std::vector<std::string> ids,
                                             std::string query) const;
    // Type-ahead senders on lookup lane 0 or 1: a newer lookup of the lane replaces this one.
    Answer<std::vector<search::Sender>> senders(int lane, std::string account_id,
                                                std::string own_address,
                                                std::int64_t max_address_length, std::int64_t limit,
                                                search::Senders what) const;
    // The account's own sent-from addresses (writer thread).
    Answer<std::set<std::string>> sent_from_addresses(std::string account_id) const;
    Answer<std::vector<list_rows::Listed>> read_listed(std::string account_id,
                                                       list_rows::ListQuery query,
                                                       std::uint64_t offset,
                                                       std::optional<std::int64_t> limit) const;

    // ---- offline cache budget ----
    Answer<cache_budget::CacheUsage> cache_usage() const;
    // Refuses a limit outside 64 MiB..1 GiB with a config error (cache_budget::kByteLimitRange)
    // before anything is written. Otherwise stores the limit, then evicts oldest-first, one
    // conversation per transaction, until usage fits or nothing more may go. Each step is a
    // writer job queued by the previous one's answer, so other jobs run between them and no
    // thread waits; closing the store ends the steps with StoreError::Closed.
    Answer<void> set_cache_byte_limit(std::uint64_t limit) const;
    // Answers once every log checkpoint that earlier commits made due has run (they run on a
    // thread of their own, never holding up the writer's jobs).
    Answer<void> checkpoints_done() const;

    // ---- label directory and offline-history settings ----
    using MailLabel = parvex_model::labels::MailLabel;
    Answer<std::vector<MailLabel>> mail_labels(std::string account_id) const;
    Answer<std::vector<MailLabel>> read_mail_labels(std::string account_id) const;
    Answer<void> save_mail_labels(std::string account_id, std::vector<MailLabel> labels) const;
    // Removes the ids from the directory and the user labels among them from stored mail;
    // answers the ids removed from stored mail.
    Answer<std::set<std::string>> delete_mail_labels(std::string account_id,
                                                     std::set<std::string> label_ids) const;
    Answer<parvex_model::cache::CacheSettings> cache_settings(std::string account_id) const;
    Answer<parvex_model::cache::CacheSettings> read_cache_settings(std::string account_id) const;
    Answer<void> set_cache_settings(std::string account_id,
                                    parvex_model::cache::CacheSettings settings) const;
    Answer<std::optional<parvex_model::cache::BackfillCursor>> backfill(
        std::string account_id) const;
    // None deletes the cursor.
    Answer<void> set_backfill(std::string account_id,
                              std::optional<parvex_model::cache::BackfillCursor> cursor) const;

    // ---- drafts and their attachment bytes ----
    using Draft = parvex_model::draft::Draft;
    Answer<void> save_draft(std::string account_id, Draft draft) const;
    Answer<void> delete_draft(std::string account_id, std::string draft_id) const;
    Answer<std::optional<Draft>> draft(std::string account_id, std::string draft_id) const;
    // Newest stored first.
    Answer<std::vector<Draft>> drafts(std::string account_id) const;
    // Creates a draft under a client-chosen id, at most once per account for all time.
    Answer<drafts::NamedDraft> insert_named_draft(std::string account_id, Draft draft) const;
    // The bytes of a draft's attachment, checked against what the draft says of it.
    Answer<std::vector<std::uint8_t>> attachment(
        std::string account_id, parvex_model::draft::DraftAttachment attachment) const;
    // Deletes the unreferenced blobs among the ids (every blob of the account without a list);
    // answers how many went.
    Answer<std::int64_t> reclaim_attachments(std::string account_id,
                                             std::optional<std::vector<std::string>> ids) const;

    // ---- operations ----
    using Operation = parvex_model::operation::Operation;
    // Every operation of the account, oldest stored first.
    Answer<std::vector<Operation>> operations(std::string account_id) const;
    Answer<std::optional<Operation>> operation(std::string account_id,
                                               std::string operation_id) const;
    Answer<std::optional<Operation>> send_operation(std::string account_id,
                                                    std::string draft_id) const;
    // Inserts, or updates after checking the fixed fields and the state change.
    Answer<void> put_operation(Operation operation) const;

    // ---- draft-sync state ----
    using DraftSyncState = parvex_model::draft_sync::DraftSyncState;
    Answer<DraftSyncState> draft_sync_state(std::string account_id) const;
    Answer<void> save_draft_sync_state(std::string account_id, DraftSyncState state) const;

    // ---- scheduled sends ----
    using ScheduledSend = parvex_model::operation::ScheduledSend;
    Answer<std::vector<ScheduledSend>> scheduled(std::string account_id) const;
    Answer<std::optional<ScheduledSend>> draft_schedule(std::string account_id,
                                                        std::string draft_id) const;
    // Refused ("store.refused") while a delivery holds the entry.
    Answer<void> save_scheduled(ScheduledSend entry) const;
    Answer<void> delete_scheduled(std::string account_id, std::string draft_id) const;
    Answer<bool> claim_scheduled(std::string account_id, std::string draft_id,
                                 std::int64_t now) const;
    Answer<bool> settle_scheduled(std::string account_id, std::string draft_id,
                                  parvex_model::operation::ScheduledState state,
                                  std::optional<std::string> error) const;
    Answer<scheduled::CancelOutcome> cancel_scheduled(std::string account_id, std::string draft_id,
                                                      bool undo_only) const;
    Answer<std::int64_t> mark_interrupted_sends() const;

    // ---- sync position ----
    Answer<parvex_model::sync::SyncCursor> cursor(std::string account_id) const;
    Answer<std::optional<std::int64_t>> last_sync(std::string account_id) const;

    // ---- list rows ----
    Answer<std::uint64_t> badge_count(std::string account_id, bool count_all) const;
    Answer<list_rows::CacheFlags> cache_flags(std::string account_id) const;
    Answer<std::vector<std::string>> set_badge_everywhere(
        parvex_model::preferences::BadgeCount badge) const;

    // ---- kept parts, avatars and logos ----
    // Keeps the bytes of a stored message's parts, keyed by their partIds (pairs without one are
    // dropped; with none left the answer is false at once). With `make_room` older conversations
    // may be evicted, never the message's own. False when nothing was written.
    Answer<bool> save_keyed_parts(std::string account_id, std::string message_id,
                                  std::vector<parts::KeptPart> kept, bool make_room) const;
    Answer<bool> save_parts(std::string account_id, std::string message_id,
                            std::vector<parts::KeptPart> kept) const;
    Answer<bool> save_parts_in_spare_room(std::string account_id, std::string message_id,
                                          std::vector<parts::KeptPart> kept) const;
    // Whether `size` more bytes would fit the disk and the byte budget; reserves nothing.
    Answer<bool> part_fits(std::uint64_t size) const;
    // The partIds kept for a message, in byte order.
    Answer<std::set<std::string>> kept_part_keys(std::string account_id,
                                                 std::string message_id) const;
    // Read connection: the kept bytes of the attachment's part, none when not kept or when the
    // row does not hold what its size says.
    Answer<std::optional<parts::Bytes>> read_kept_part(
        std::string account_id, parvex_model::mail::Attachment attachment) const;
    // Up to five conversations whose bodies are not stored, newest first.
    Answer<std::vector<std::string>> pending_body_ids(std::string account_id) const;
    // Sender logos are on unless switched off; the switch is also readable on the read
    // connection with `read` and `avatars::sender_logos`.
    Answer<bool> sender_logos() const;
    // Switching off forgets every sender entry; switching on again restores nothing.
    Answer<void> set_sender_logos(bool on) const;
    // The unexpired entry under `key`; no picture means a remembered miss.
    Answer<std::optional<avatars::AvatarEntry>> avatar(std::string key, std::int64_t now) const;
    // The keys that have an unexpired entry, with or without a picture.
    Answer<std::set<std::string>> known_avatars(std::vector<std::string> keys,
                                                std::int64_t now) const;
    // Stores an entry (no picture: a remembered miss) until `until`, evicting sender entries to
    // stay within the cache's limits. False, with nothing stored, when the entry is too big, is
    // a sender entry while logos are off, or cannot be made to fit.
    Answer<bool> save_avatar_until(std::string key, std::optional<avatars::Bytes> picture,
                                   std::int64_t now, std::int64_t until) const;

    // ---- overlay hook ----
    // Set once by the engine right after opening; later calls have no effect.
    void set_overlay(mailbox::Overlay overlay) const;
    // The installed overlay, or the identity while none is installed.
    mailbox::Overlay overlay() const;

    // Set once, right after opening; later attempts have no effect. Stored type-erased: the
    // mailbox code reads it back with the model's function type.
    void set_overlay_erased(std::shared_ptr<const void> hook) const;
    std::shared_ptr<const void> overlay_erased() const;

    bool operator==(const Store& other) const { return inner_ == other.inner_; }

  private:
    friend class WeakStore;
    explicit Store(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<Inner> inner_;
};

// A handle that does not keep the store open.
class WeakStore {
  public:
    WeakStore() = default;
    std::optional<Store> upgrade() const {
        if (auto strong = inner_.lock())
            return Store(std::move(strong));
        return std::nullopt;
    }

  private:
    friend class Store;
    explicit WeakStore(std::weak_ptr<Inner> inner) : inner_(std::move(inner)) {}
    std::weak_ptr<Inner> inner_;
};

inline WeakStore Store::downgrade() const {
    return WeakStore(inner_);
}

}  // namespace parvex_store
