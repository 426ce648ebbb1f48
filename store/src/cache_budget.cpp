#include "parvex_store/cache_budget.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <limits>
#include <tuple>

#include <parvex_diagnostics/log.hpp>

#include "internal.hpp"
#include "parvex_store/budget.hpp"
#include "parvex_store/mailbox.hpp"

namespace parvex_store::cache_budget {
namespace {

constexpr std::int64_t kFreeSpaceFloor = 536870912;  // 512 MiB
constexpr std::int64_t kDatabaseCap = 4278190080;    // 4080 MiB
constexpr std::int64_t kLogCap = 50331648;           // 48 MiB

std::optional<std::uint64_t> statvfs_probe(const std::string& dir) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0)
        return std::nullopt;
    const std::uint64_t blocks = st.f_bavail;
    const std::uint64_t frag = st.f_frsize;
    if (frag != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / frag) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return blocks * frag;
}

std::atomic<FreeSpaceProbe> g_probe{nullptr};

StoreError config(const char* text) {
    return StoreError{StoreError::Config{text}};
}
StoreError limit(const char* text) {
    return StoreError{StoreError::CacheLimit{text}};
}

// Said once per process: the usage is read before every write, and one line tells the story.
void note_unreadable_byte_limit() {
    static std::atomic<bool> said{false};
    if (said.exchange(true))
        return;
    static constexpr parvex_diagnostics::Logger kBudgetLog{"parvex_store::cache_budget"};
    kBudgetLog.warn(
        "cache_byte_limit_unreadable",
        {{"category", "storage"}, {"outcome", "defaulted"}, {"error_kind", "store.config"}});
}

// The write-ahead log file's size, 0 when it cannot be read.
std::int64_t log_file_size(const std::string& dir) {
    struct stat st {};
    if (::stat((dir + "/mail-v2.sqlite-wal").c_str(), &st) == 0)
        return st.st_size;
    return 0;
}

}  // namespace

void set_free_space_probe(FreeSpaceProbe probe) {
    g_probe.store(probe);
}

std::optional<std::uint64_t> parse_byte_limit(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value < kMinByteLimit || value > kMaxByteLimit)
        return std::nullopt;
    return value;
}

StoreResult<void> install_running_totals(Connection& db) {
    // The totals are kept by triggers of the schema (cache_totals); rows that INSERT OR REPLACE
    // removes must pass through their delete triggers too.
    return db.exec("PRAGMA recursive_triggers=ON;");
}

namespace {

// The figures from the running totals the schema keeps, none where they are not kept (a schema
// older than the totals, while it is migrated).
std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> running_totals(Connection& db) {
    auto stmt = db.prepare("SELECT thread_bytes + part_bytes, threads, bad FROM main.cache_totals");
    if (!stmt)
        return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row)
        return std::nullopt;
    return std::tuple{stmt->int64(0), stmt->int64(1), stmt->int64(2)};
}

}  // namespace

StoreResult<CacheUsage> cache_usage(Connection& db) {
    CacheUsage usage;
    if (auto totals = running_totals(db)) {
        auto [bytes, threads, bad] = *totals;
        if (bad >= 1 || bytes < 0) {
            return parvex_base::Err{config("Invalid saved cache accounting.")};
        }
        usage.bytes = bytes;
        usage.threads = threads;
    } else {
        PARVEX_TRY(bad, db.query_int("SELECT count(*) FROM threads WHERE typeof(cache_bytes) != "
                                     "'integer' OR cache_bytes < 0"));
        if (bad.value_or(0) >= 1)
            return parvex_base::Err{config("Invalid saved cache accounting.")};
        PARVEX_TRY(stmt, db.prepare("SELECT COALESCE(sum(cache_bytes), 0) + (SELECT "
                                    "COALESCE(sum(size), 0) FROM message_parts), count(*) FROM "
                                    "threads"));
        PARVEX_TRY(row, stmt.step());
        if (row) {
            usage.bytes = stmt.int64(0);
            usage.threads = stmt.int64(1);
        }
    }
    if (usage.bytes < 0)
        return parvex_base::Err{config("Invalid saved cache accounting.")};
    PARVEX_TRY(stored, budget::preference(db, "cache-byte-limit"));
    if (stored) {
        // A stored limit that does not read (written by an older build, or by hand) counts as the
        // default: the mailbox must stay readable and writable whatever the value says, and the
        // next accepted limit replaces it.
        if (auto parsed = parse_byte_limit(*stored))
            usage.byte_limit = *parsed;
        else
            note_unreadable_byte_limit();
    }
    return usage;
}

namespace {

// A conversation may be deleted whole when it has no reminder, no snooze and is not muted. Both
// conditions are guarded by json_valid: a conversation whose stored JSON cannot be read is never
// a candidate, instead of failing every eviction (and so every write at the cap).
constexpr const char* kDeletable =
    "(CASE WHEN json_valid(data) THEN json_extract(data, '$.reminder') IS NULL AND "
    "json_extract(data, '$.snoozedUntil') IS NULL AND IFNULL(json_extract(data, '$.muted'), 0) = 0 "
    "ELSE 0 END)";
constexpr const char* kKept =
    "(CASE WHEN json_valid(data) THEN NOT (json_extract(data, '$.reminder') IS NULL AND "
    "json_extract(data, '$.snoozedUntil') IS NULL AND IFNULL(json_extract(data, '$.muted'), 0) = "
    "0) "
    "ELSE 0 END)";
constexpr const char* kPartBytes =
    "(SELECT COALESCE(sum(p.size), 0) FROM message_parts p WHERE p.account_id = "
    "threads.account_id AND p.thread_id = threads.id)";

// Walks the candidates oldest first until `visit` answers false. Each kind of conversation has
// its own partial index in candidate order, so the walk reads only the rows it visits.
template <typename Visit>
StoreResult<void> walk_candidates(Connection& db, bool only_deletable, std::int64_t max,
                                  Visit&& visit) {
    std::string sql;
    sql.reserve(1024);
    sql.append("SELECT account_id, id, sort_date, 1, cache_bytes, ")
        .append(kPartBytes)
        .append(" FROM threads WHERE ")
        .append(kDeletable);
    if (!only_deletable) {
        sql.append(" UNION ALL SELECT account_id, id, sort_date, 0, cache_bytes, ")
            .append(kPartBytes)
            .append(" FROM threads WHERE ")
            .append(kKept)
            .append(" AND ")
            .append(kPartBytes)
            .append(" > 0");
    }
    sql.append(" ORDER BY 3 ASC, 1 ASC, 2 ASC LIMIT ?1");
    PARVEX_TRY(stmt, db.prepare(sql));
    PARVEX_TRY_VOID(stmt.bind_all(max));
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        Candidate c;
        c.account_id = stmt.text(0);
        c.id = stmt.text(1);
        c.sort_date = stmt.int64(2);
        c.deletable = stmt.int64(3) != 0;
        c.bytes = stmt.int64(5) + (c.deletable ? stmt.int64(4) : 0);
        if (!visit(std::move(c)))
            break;
    }
    stmt.reset();
    return {};
}

}  // namespace

StoreResult<void> install_candidate_indexes(Connection& db) {
    std::string sql;
    sql.reserve(1024);
    sql.append(
           "CREATE INDEX IF NOT EXISTS threads_evictable ON threads(sort_date, account_id, id) "
           "WHERE ")
        .append(kDeletable)
        .append(
            "; CREATE INDEX IF NOT EXISTS threads_kept ON threads(sort_date, account_id, id) "
            "WHERE ")
        .append(kKept)
        .append(";");
    return db.exec(sql);
}

StoreResult<std::vector<Candidate>> candidates(Connection& db, bool only_deletable,
                                               std::int64_t max) {
    std::vector<Candidate> out;
    PARVEX_TRY_VOID(walk_candidates(db, only_deletable, max, [&](Candidate c) {
        out.push_back(std::move(c));
        return true;
    }));
    return out;
}

StoreResult<void> assert_disk_capacity(Connection& db, CacheAccounting& accounting,
                                       std::int64_t extra, Growth growth) {
    const std::int64_t pending = accounting.reserved_bytes.load() + 4 * extra;
    const bool grows = growth == Growth::Grows;
    if (grows) {
        FreeSpaceProbe probe = g_probe.load();
        auto free =
            probe != nullptr ? probe(accounting.data_dir) : statvfs_probe(accounting.data_dir);
        if (free) {
            const std::uint64_t need =
                static_cast<std::uint64_t>(std::max<std::int64_t>(pending, 0)) + kFreeSpaceFloor;
            if (*free < need) {
                return parvex_base::Err{
                    limit("Mail downloads paused because free disk space is low.")};
            }
        }
    }
    std::int64_t database = 0;
    if (grows) {
        PARVEX_TRY(pages, db.query_int("PRAGMA page_count"));
        PARVEX_TRY(size, db.query_int("PRAGMA page_size"));
        PARVEX_TRY(freelist, db.query_int("PRAGMA freelist_count"));
        database = std::max<std::int64_t>(pages.value_or(0) - freelist.value_or(0), 0) *
                   std::max<std::int64_t>(size.value_or(0), 0);
    }
    const std::int64_t pending_log = accounting.log_pending.load();
    std::int64_t log = pending_log >= 0 ? pending_log : log_file_size(accounting.data_dir);
    const bool database_over = grows && pending + database > kDatabaseCap;
    // The log figure counts every frame since the log last restarted until a checkpoint reports
    // what it copied; a checkpoint that merely lags refuses nothing: wait for one and decide on
    // what it leaves uncopied.
    if (!database_over && pending + log > kLogCap && pending <= kLogCap && log > 0) {
        if (auto settled = detail::checkpoint_log_and_wait(accounting))
            log = *settled;
    }
    if (database_over || pending + log > kLogCap) {
        return parvex_base::Err{limit("Mail downloads paused at the database storage limit.")};
    }
    return {};
}

StoreResult<void> reserve_cache_write(Connection& db, CacheAccounting& accounting, std::int64_t a,
                                      std::int64_t b, Growth growth) {
    PARVEX_TRY_VOID(assert_disk_capacity(db, accounting, a + b, growth));
    accounting.reserved_bytes += 4 * (a + b);
    return {};
}

// Deletes and evictions free space: the free-space gate is not applied to them, so lowering the
// limit on a full disk still frees room.
StoreResult<void> delete_cached_thread(Connection& db, CacheAccounting& accounting,
                                       std::string_view account_id, std::string_view id) {
    PARVEX_TRY(bytes,
               db.query_int("SELECT cache_bytes FROM threads WHERE account_id = ?1 AND id = ?2",
                            account_id, id));
    if (!bytes)
        return {};
    const std::int64_t size = (*bytes < 0 ? 0 : *bytes) + 4096;
    accounting.reserved_bytes += 4 * size;
    return mailbox::delete_thread(db, account_id, id);
}

StoreResult<void> evict(Connection& db, CacheAccounting& accounting, const Candidate& candidate) {
    if (candidate.deletable) {
        return delete_cached_thread(db, accounting, candidate.account_id, candidate.id);
    }
    accounting.reserved_bytes += 16384;
    return db.execute("DELETE FROM message_parts WHERE account_id = ?1 AND thread_id = ?2",
                      candidate.account_id, candidate.id);
}

StoreResult<bool> make_cache_room(Connection& db, CacheAccounting& accounting,
                                  std::int64_t added_bytes, std::int64_t added_threads,
                                  const std::optional<Keep>& keep, bool delete_keep) {
    PARVEX_TRY(usage, cache_usage(db));
    std::int64_t need_bytes = usage.bytes + added_bytes;
    std::int64_t need_threads = usage.threads + added_threads;
    const auto byte_limit = static_cast<std::int64_t>(usage.byte_limit);
    auto fits = [&] { return need_bytes <= byte_limit && need_threads <= usage.thread_limit; };
    if (fits())
        return true;
    const bool bytes_over = need_bytes > byte_limit;
    // The walk stops as soon as enough is chosen: at the cap one conversation usually suffices.
    std::vector<Candidate> chosen;
    bool passed_keep = false;
    PARVEX_TRY_VOID(walk_candidates(
        db, !bytes_over, std::numeric_limits<std::int64_t>::max(), [&](Candidate c) {
            if (!c.deletable && !bytes_over)
                return true;
            if (keep) {
                if (c.account_id == keep->account_id && c.id == keep->id)
                    return true;
                if (c.sort_date > keep->sort_date) {
                    passed_keep = true;
                    return false;
                }
            }
            need_bytes -= c.bytes;
            if (c.deletable)
                need_threads -= 1;
            chosen.push_back(std::move(c));
            return !fits();
        }));
    if (passed_keep) {
        if (delete_keep)
            PARVEX_TRY_VOID(delete_cached_thread(db, accounting, keep->account_id, keep->id));
        return false;
    }
    if (!fits())
        return false;
    for (const auto& c : chosen)
        PARVEX_TRY_VOID(evict(db, accounting, c));
    return true;
}

}  // namespace parvex_store::cache_budget
