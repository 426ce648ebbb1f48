// Opening the store and the life of its handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "internal.hpp"
#include "parvex_store/cache_budget.hpp"
#include "parvex_store/schema.hpp"
#include "parvex_store/store.hpp"

namespace parvex_store {
namespace {

thread_local CacheAccounting* t_accounting = nullptr;

StoreError io_error(const std::string& what, int err) {
    return StoreError{StoreError::Io{what + ": " + std::strerror(err)}};
}

StoreResult<void> chmod_path(const std::string& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0)
        return parvex_base::Err{io_error(path, errno)};
    return {};
}

// Creates the directory and its missing parents (0777 before the umask), then sets it to 0700.
StoreResult<void> make_data_dir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return parvex_base::Err{StoreError{StoreError::Io{dir + ": " + ec.message()}}};
    return chmod_path(dir, 0700);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

StoreResult<void> touch(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return parvex_base::Err{io_error(path, errno)};
    ::close(fd);
    return {};
}

// Makes the directory entry of a rename durable.
void sync_dir(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A new mailbox database is made whole under a staging name (schema, write-ahead-log mode) and
// renamed into place, so that a first launch stopped at any moment leaves either no mailbox file
// or a whole one, never one without its schema or with a half-done switch of its log mode. What
// a stopped creation left behind is removed first; the caller holds the directory's owner lock.
StoreResult<void> create_database(const std::string& data_dir, const std::string& db_path) {
    const std::string staging = db_path + ".new";
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string stale = staging + suffix;
        if (::unlink(stale.c_str()) != 0 && errno != ENOENT)
            return parvex_base::Err{io_error(stale, errno)};
    }
    {
        PARVEX_TRY(db, Connection::open(
                           staging, sql::kOpenReadWrite | sql::kOpenCreate | sql::kOpenNoMutex));
        PARVEX_TRY_VOID(chmod_path(staging, 0600));
        PARVEX_TRY_VOID(db.exec("PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL;"));
        PARVEX_TRY_VOID(register_functions(db));
        PARVEX_TRY_VOID(schema::migrate(db));
        PARVEX_TRY_VOID(db.exec("PRAGMA journal_mode=WAL;"));
    }
    // Closing the only connection folded the log into the file and removed it; a log left over
    // would hold pages the renamed file lacks.
    if (exists(staging + "-wal"))
        return parvex_base::Err{StoreError{StoreError::Io{staging + "-wal: left after closing"}}};
    if (::rename(staging.c_str(), db_path.c_str()) != 0)
        return parvex_base::Err{io_error(db_path, errno)};
    sync_dir(data_dir);
    return {};
}

bool is_busy(const StoreError& e) {
    const auto* s = e.get<StoreError::Sqlite>();
    if (s == nullptr)
        return false;
    int primary = s->code & 0xff;
    return primary == sql::kBusy || primary == sql::kLocked;
}

}  // namespace

namespace cache_budget {
CacheAccounting* current_accounting() {
    return t_accounting;
}
}  // namespace cache_budget

Inner::~Inner() {
    if (lookups_)
        lookups_->close();
    if (reads_)
        reads_->close();
    writer_.close();
}

Store::Answer<void> Store::checkpoints_done() const {
    auto [deliver, future] = jobs::promise_pair<StoreResult<void>>();
    detail::when_checkpoints_done(*inner_->accounting_, std::move(deliver));
    return std::move(future);
}

void Store::set_overlay_erased(std::shared_ptr<const void> hook) const {
    std::lock_guard lock(inner_->overlay_mutex_);
    if (!inner_->overlay_)
        inner_->overlay_ = std::move(hook);
}

std::shared_ptr<const void> Store::overlay_erased() const {
    std::lock_guard lock(inner_->overlay_mutex_);
    return inner_->overlay_;
}

StoreResult<Store> Store::open(const std::string& data_dir) {
    if (data_dir.empty() || data_dir.front() != '/') {
        return parvex_base::Err{
            StoreError{StoreError::Config{"An absolute mailbox data directory is required."}}};
    }
    PARVEX_TRY_VOID(make_data_dir(data_dir));

    const std::string owner_path = data_dir + "/mail-engine-owner.sqlite";
    const std::string db_path = data_dir + "/mail-v2.sqlite";

    if (!exists(owner_path))
        PARVEX_TRY_VOID(touch(owner_path));
    PARVEX_TRY_VOID(chmod_path(owner_path, 0600));
    PARVEX_TRY(owner, Connection::open(owner_path, sql::kOpenReadWrite | sql::kOpenCreate |
                                                       sql::kOpenUri | sql::kOpenNoMutex));
    if (auto r = owner.exec("PRAGMA busy_timeout=0; PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;");
        !r) {
        // Only a held lock means another engine owns the directory; a full disk, a permission
        // problem or a damaged lock file is a failure of its own.
        if (is_busy(r.error()))
            return parvex_base::Err{StoreError{StoreError::DirectoryBusy{}}};
        return parvex_base::Err{std::move(r).error()};
    }

    if (exists(db_path)) {
        PARVEX_TRY(pre, Connection::open(db_path, sql::kOpenReadOnly | sql::kOpenNoMutex));
        PARVEX_TRY_VOID(schema::refuse_newer(pre));
    } else {
        PARVEX_TRY_VOID(create_database(data_dir, db_path));
    }

    PARVEX_TRY(
        db, Connection::open(db_path, sql::kOpenReadWrite | sql::kOpenCreate | sql::kOpenNoMutex));
    PARVEX_TRY_VOID(chmod_path(db_path, 0600));
    PARVEX_TRY_VOID(
        db.exec("PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                "PRAGMA busy_timeout=5000; PRAGMA wal_autocheckpoint=256; "
                "PRAGMA journal_size_limit=8388608;"));
    // A larger page cache than SQLite's 2 MiB default: a sync turn touches the full-text index
    // and the conversation rows of many conversations.
    PARVEX_TRY_VOID(db.exec("PRAGMA cache_size=-32768;"));
    PARVEX_TRY_VOID(register_functions(db));
    {
        PARVEX_TRY(page_size, db.query_int("PRAGMA page_size"));
        std::int64_t p = std::max<std::int64_t>(page_size.value_or(0), 512);
        PARVEX_TRY_VOID(db.exec("PRAGMA max_page_count=" + std::to_string(4294967296LL / p) + ";"));
    }
    PARVEX_TRY_VOID(schema::migrate(db));
    PARVEX_TRY_VOID(detail::after_migrations(db));
    for (const char* suffix : {"-wal", "-shm"}) {
        std::string companion = db_path + suffix;
        if (exists(companion))
            PARVEX_TRY_VOID(chmod_path(companion, 0600));
    }

    auto inner = std::make_shared<Inner>();
    inner->data_dir_ = data_dir;
    PARVEX_TRY(lookups, lookups::Lookups::open(db_path));
    inner->lookups_ = std::move(lookups);
    PARVEX_TRY(reads, reads::Reads::open(db_path));
    inner->reads_ = std::move(reads);
    inner->accounting_ = std::make_shared<CacheAccounting>();
    inner->accounting_->data_dir = data_dir;
    PARVEX_TRY_VOID(cache_budget::watch_log(db, *inner->accounting_));

    // The owner lock lives on the writer thread and closes last, releasing the directory.
    auto owner_lock = std::make_shared<Connection>(std::move(owner));
    auto accounting = inner->accounting_;
    PARVEX_TRY_VOID(inner->writer_.start(
        "parvex-store", std::move(db),
        [accounting] {
            t_accounting = accounting.get();
            detail::set_job_hooks({&detail::bound_log_after_job, &detail::stop_checkpoints});
        },
        [owner_lock, accounting] {
            owner_lock->close();
            detail::set_job_hooks({});
            t_accounting = nullptr;
        }));
    return Store(std::move(inner));
}

}  // namespace parvex_store
