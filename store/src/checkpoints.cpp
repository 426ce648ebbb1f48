// The write-ahead log's checkpoints. They run on a thread of their own with a connection of their
// own, so the writer goes on appending while the log is copied back into the database and the
// database file is synced: a passive checkpoint from another connection copies every frame
// committed before it began and leaves later ones for the next. The writer's commit hook keeps
// the log figure of the cache accounting and asks for a checkpoint once the log holds the
// store's automatic-checkpoint mark; it takes the place of SQLite's own automatic checkpoint on
// the writer connection, which would otherwise copy the same log a second time from the writer's
// thread (the log holds its frames until a write begins after a complete checkpoint, so that
// automatic checkpoint fires after every commit until then).
#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "internal.hpp"
#include "parvex_store/cache_budget.hpp"

namespace parvex_store::detail {
namespace {

std::atomic<cache_budget::CheckpointObserver> g_checkpoint_observer{nullptr};

void observe_checkpoints(cache_budget::CheckpointEvent event) {
    if (auto observer = g_checkpoint_observer.load())
        observer(event);
}

// The log's size limit after a checkpoint when the connection sets none.
constexpr std::int64_t kDefaultLogBound = 8388608;

}  // namespace

class Checkpointer {
  public:
    Checkpointer(Connection db, CacheAccounting& accounting, int mark, std::int64_t bound_frames,
                 std::int64_t frames)
        : db_(std::move(db)),
          accounting_(accounting),
          mark_(mark),
          bound_frames_(bound_frames),
          frames_(frames) {}
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;
    ~Checkpointer() { stop(); }

    StoreResult<void> start() {
        try {
            thread_ = std::thread([this] { run(); });
            // Named here rather than on the thread, so it carries its name once the store is open.
            pthread_setname_np(thread_.native_handle(), "parvex-ckpt");
        } catch (const std::system_error& e) {
            return parvex_base::Err{StoreError{StoreError::Io{e.what()}}};
        }
        return {};
    }

    // The writer's commit left `frames` frames in the log (counted since the log last restarted,
    // copied or not). The log figure counts them all until a checkpoint tells what is copied.
    // As SQLite's automatic checkpoint, every commit that leaves the log at the mark asks for a
    // checkpoint: until the log restarts each copies only what the last one left, so the
    // checkpointer keeps up with the writer and the log restarts once it has caught up.
    void committed(int frames) {
        bool due = false;
        {
            std::lock_guard lock(mutex_);
            frames_ = frames;
            ++commits_;
            accounting_.log_pending.store(std::int64_t{frames} * accounting_.log_frame_bytes);
            due = mark_ > 0 && frames >= mark_;
            if (due)
                ++requested_;
        }
        if (due)
            wake_.notify_one();
    }

    // Writer thread: asks for a checkpoint and waits until one that began after this call has
    // ended. No commit happens meanwhile, so its figures are the log's own: (frames in the log,
    // frames copied), none when it failed or the thread is gone.
    std::optional<std::pair<std::int64_t, std::int64_t>> checkpoint_and_wait() {
        std::unique_lock lock(mutex_);
        if (stopping_)
            return std::nullopt;
        const std::uint64_t mine = ++requested_;
        wake_.notify_one();
        lock.unlock();
        observe_checkpoints(cache_budget::CheckpointEvent::WriterWaits);
        lock.lock();
        ended_.wait(lock, [&] { return finished_ >= mine || exited_; });
        if (finished_ < mine)
            return std::nullopt;
        return last_;
    }

    // Writer thread, between jobs: once the log holds its size limit, waits for a checkpoint of
    // all of it, so the next write restarts the log instead of appending to it. A writer that
    // keeps committing while checkpoints run would otherwise never let the log restart.
    void bound_log() {
        {
            std::lock_guard lock(mutex_);
            if (frames_ < bound_frames_ || (last_ && last_->first == frames_))
                return;
        }
        (void)checkpoint_and_wait();
    }

    // Calls `done` once every checkpoint asked for so far has ended (at once when none is due).
    void when_done(std::function<void(StoreResult<void>)> done) {
        {
            std::lock_guard lock(mutex_);
            if (requested_ > finished_ && !exited_) {
                waiters_.emplace_back(requested_, std::move(done));
                return;
            }
        }
        done(StoreResult<void>{});
    }

    // Runs the checkpoint still due, closes the connection and joins the thread.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ && !thread_.joinable())
                return;
            stopping_ = true;
        }
        wake_.notify_one();
        observe_checkpoints(cache_budget::CheckpointEvent::Stopping);
        if (thread_.joinable())
            thread_.join();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || requested_ > finished_; });
            if (requested_ <= finished_)
                break;
            const std::uint64_t cover = requested_;
            const std::uint64_t commits = commits_;
            lock.unlock();
            observe_checkpoints(cache_budget::CheckpointEvent::Starting);
            int log = 0;
            int copied = 0;
            const bool ok = sqlite3_wal_checkpoint_v2(db_.raw(), "main", SQLITE_CHECKPOINT_PASSIVE,
                                                      &log, &copied) == SQLITE_OK;
            lock.lock();
            finished_ = cover;
            last_.reset();
            if (ok) {
                last_.emplace(log, copied);
                // Only while no commit came since it began is the log the one the figure counts.
                if (commits_ == commits && frames_ == log) {
                    accounting_.log_pending.store(std::int64_t{std::max(log - copied, 0)} *
                                                  accounting_.log_frame_bytes);
                }
            }
            auto ready = take_waiters(finished_);
            lock.unlock();
            ended_.notify_all();
            for (auto& done : ready)
                done(StoreResult<void>{});
            lock.lock();
        }
        exited_ = true;
        auto ready = take_waiters(requested_);
        lock.unlock();
        ended_.notify_all();
        for (auto& done : ready)
            done(StoreResult<void>{});
        db_.close();
    }

    std::vector<std::function<void(StoreResult<void>)>> take_waiters(std::uint64_t through) {
        std::vector<std::function<void(StoreResult<void>)>> ready;
        auto kept = std::partition(waiters_.begin(), waiters_.end(),
                                   [&](const auto& w) { return w.first > through; });
        for (auto it = kept; it != waiters_.end(); ++it)
            ready.push_back(std::move(it->second));
        waiters_.erase(kept, waiters_.end());
        return ready;
    }

    Connection db_;
    CacheAccounting& accounting_;
    const int mark_;
    const std::int64_t bound_frames_;

    std::mutex mutex_;
    std::condition_variable wake_;   // the checkpointer waits for work
    std::condition_variable ended_;  // the writer waits for a checkpoint
    std::int64_t frames_;            // in the log after the writer's last commit
    std::uint64_t commits_ = 0;
    std::uint64_t requested_ = 0;  // checkpoints asked for, numbered
    std::uint64_t finished_ = 0;   // the latest number a finished checkpoint answered
    std::optional<std::pair<std::int64_t, std::int64_t>> last_;
    std::vector<std::pair<std::uint64_t, std::function<void(StoreResult<void>)>>> waiters_;
    bool stopping_ = false;
    bool exited_ = false;
    std::thread thread_;
};

namespace {

Checkpointer* writer_checkpointer() {
    CacheAccounting* accounting = cache_budget::current_accounting();
    return accounting != nullptr ? accounting->checkpointer.get() : nullptr;
}

int log_committed(void* arg, sqlite3*, const char*, int frames) {
    static_cast<Checkpointer*>(arg)->committed(frames);
    return SQLITE_OK;
}

}  // namespace

void bound_log_after_job(Connection&) {
    if (Checkpointer* checkpointer = writer_checkpointer())
        checkpointer->bound_log();
}

void stop_checkpoints(Connection&) {
    if (Checkpointer* checkpointer = writer_checkpointer())
        checkpointer->stop();
}

std::optional<std::int64_t> checkpoint_log_and_wait(CacheAccounting& accounting) {
    if (!accounting.checkpointer)
        return std::nullopt;
    auto figures = accounting.checkpointer->checkpoint_and_wait();
    if (!figures)
        return std::nullopt;
    const std::int64_t pending =
        std::max<std::int64_t>(figures->first - figures->second, 0) * accounting.log_frame_bytes;
    accounting.log_pending.store(pending);
    return pending;
}

void when_checkpoints_done(CacheAccounting& accounting,
                           std::function<void(StoreResult<void>)> done) {
    if (!accounting.checkpointer) {
        done(StoreResult<void>{});
        return;
    }
    accounting.checkpointer->when_done(std::move(done));
}

}  // namespace parvex_store::detail

namespace parvex_store::cache_budget {

StoreResult<void> watch_log(Connection& db, CacheAccounting& accounting) {
    PARVEX_TRY(page_size, db.query_int("PRAGMA page_size"));
    accounting.log_frame_bytes = page_size.value_or(4096) + 24;  // each frame has a header
    // The automatic checkpoint the connection was opened with; read before the hook below
    // replaces it (the pragma reads 0 once another hook is installed).
    PARVEX_TRY(mark, db.query_int("PRAGMA wal_autocheckpoint"));
    PARVEX_TRY(limit, db.query_int("PRAGMA journal_size_limit"));
    const std::int64_t bound_bytes = limit.value_or(-1) > 0 ? *limit : detail::kDefaultLogBound;
    PARVEX_TRY(stmt, db.prepare("PRAGMA wal_checkpoint(PASSIVE)"));
    PARVEX_TRY(row, stmt.step());
    std::int64_t frames = 0;
    std::int64_t copied = 0;
    if (row && stmt.int64(0) == 0) {
        frames = stmt.int64(1);
        copied = stmt.int64(2);
        accounting.log_pending.store(std::max<std::int64_t>(frames - copied, 0) *
                                     accounting.log_frame_bytes);
    }
    stmt.reset();

    const char* path = sqlite3_db_filename(db.raw(), "main");
    if (path == nullptr || *path == '\0')
        return parvex_base::Err{StoreError{StoreError::Config{"The log needs a database file."}}};
    PARVEX_TRY(own, Connection::open(path, sql::kOpenReadWrite | sql::kOpenNoMutex));
    // Its checkpoints sync the log and the database as the writer's own would; the read opens
    // the log on this connection.
    PARVEX_TRY_VOID(own.exec("PRAGMA synchronous=FULL;"));
    PARVEX_TRY_VOID(own.query_int("PRAGMA schema_version"));
    const int mark_frames =
        static_cast<int>(std::clamp<std::int64_t>(mark.value_or(0), 0, 1 << 30));
    auto checkpointer = std::make_shared<detail::Checkpointer>(
        std::move(own), accounting, mark_frames,
        std::max<std::int64_t>(bound_bytes / accounting.log_frame_bytes, mark_frames), frames);
    PARVEX_TRY_VOID(checkpointer->start());
    accounting.checkpointer = std::move(checkpointer);
    sqlite3_wal_hook(db.raw(), detail::log_committed, accounting.checkpointer.get());
    return {};
}

void set_checkpoint_observer(CheckpointObserver observer) {
    detail::g_checkpoint_observer.store(observer);
}

}  // namespace parvex_store::cache_budget
