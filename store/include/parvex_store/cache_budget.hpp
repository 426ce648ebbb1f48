// The offline cache budget: measures what is stored, decides whether a write fits, and makes room
// by evicting the oldest conversations that may go. Runs on the writer thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"
#include "parvex_store/store.hpp"

namespace parvex_store::cache_budget {

inline constexpr std::int64_t kThreadLimit = 10000;
inline constexpr std::uint64_t kDefaultByteLimit = 268435456;
inline constexpr std::uint64_t kMinByteLimit = 67108864;
inline constexpr std::uint64_t kMaxByteLimit = 1073741824;
// The refusal of a limit outside kMinByteLimit..kMaxByteLimit.
inline constexpr std::string_view kByteLimitRange =
    "Downloaded email limit must be between 64 MiB and 1 GiB.";

struct CacheUsage {
    std::int64_t bytes = 0;
    std::int64_t threads = 0;
    std::uint64_t byte_limit = kDefaultByteLimit;
    std::int64_t thread_limit = kThreadLimit;
};

struct Candidate {
    std::string account_id;
    std::string id;
    std::int64_t sort_date = 0;
    std::int64_t bytes = 0;
    bool deletable = false;
};

struct Keep {
    std::string account_id;
    std::string id;
    std::int64_t sort_date = 0;
};

// Reads a stored "cache-byte-limit" text; none when it is not an accepted limit.
std::optional<std::uint64_t> parse_byte_limit(std::string_view text);

// What is stored against the limits. A stored byte limit that does not read counts as the default
// (logged once per process).
StoreResult<CacheUsage> cache_usage(Connection& db);
StoreResult<std::vector<Candidate>> candidates(Connection& db, bool only_deletable,
                                               std::int64_t limit);
// Whether a write makes the cache larger. Low free disk and the database cap stop only writes
// that do: a rewrite that does not grow the cache (a conversation marked read, a smaller copy)
// needs no room the stored copy does not already hold, and the user's own changes must not
// fail on a full disk. Every write stays within the log cap.
enum class Growth { Grows, DoesNotGrow };

// Free-space and size-cap check for a write of `extra` bytes.
StoreResult<void> assert_disk_capacity(Connection& db, CacheAccounting& accounting,
                                       std::int64_t extra, Growth growth = Growth::Grows);
StoreResult<void> reserve_cache_write(Connection& db, CacheAccounting& accounting, std::int64_t a,
                                      std::int64_t b, Growth growth = Growth::Grows);
StoreResult<void> delete_cached_thread(Connection& db, CacheAccounting& accounting,
                                       std::string_view account_id, std::string_view id);
StoreResult<void> evict(Connection& db, CacheAccounting& accounting, const Candidate& candidate);
StoreResult<bool> make_cache_room(Connection& db, CacheAccounting& accounting,
                                  std::int64_t added_bytes, std::int64_t added_threads,
                                  const std::optional<Keep>& keep, bool delete_keep);

// Follows the writer connection's write-ahead log after every commit, for the log cap, and
// starts the accounting's checkpointer: a thread with a connection of its own that checkpoints
// the log (passive mode) once a commit leaves it at the connection's automatic-checkpoint mark,
// in place of SQLite's automatic checkpoint on the writer. The accounting must outlive the
// connection; the writer thread stops the checkpointer before closing the connection.
StoreResult<void> watch_log(Connection& db, CacheAccounting& accounting);

// Partial indexes in candidate order, one for conversations that may be deleted whole and one
// for those that may only lose their kept parts, so eviction reads only the rows it takes.
StoreResult<void> install_candidate_indexes(Connection& db);

// Readies the writer connection for the usage figures' running totals, which the schema keeps in
// `cache_totals` (a one-row table kept by triggers, so every connection reads them at once and
// they follow every commit and rollback).
StoreResult<void> install_running_totals(Connection& db);

// Test seam: replaces the free-space probe (bytes available on the data directory's file
// system, none when unknown). Null restores the real probe.
using FreeSpaceProbe = std::optional<std::uint64_t> (*)(const std::string& dir);
void set_free_space_probe(FreeSpaceProbe probe);

// Test seam: told on the checkpointer thread before each checkpoint (Starting), on the writer
// thread before it waits for one (WriterWaits) and on the stopping thread when the checkpointer
// is asked to stop (Stopping). An observer may block to hold that thread. Null removes it.
enum class CheckpointEvent { Starting, WriterWaits, Stopping };
using CheckpointObserver = void (*)(CheckpointEvent event);
void set_checkpoint_observer(CheckpointObserver observer);

}  // namespace parvex_store::cache_budget
