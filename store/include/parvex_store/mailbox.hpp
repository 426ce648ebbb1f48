// Stored conversations: splitting a Thread into threads/messages/labels rows with their derived
// columns, reading them back, deleting them, and applying sync batches. Every function runs
// inside its caller's transaction on the connection it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_model/cache.hpp"
#include "parvex_model/mail.hpp"
#include "parvex_model/operation.hpp"
#include "parvex_model/sync.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::mailbox {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;

// The pending-operations overlay the engine installs once after opening.
using Overlay = std::function<Thread(const std::vector<Operation>&, const Thread&)>;

// Longest accepted compact JSON of one conversation.
inline constexpr std::size_t kThreadByteLimit = 2097152;

// The largest message date (0 without messages).
std::int64_t sort_date_of(const Thread& thread);

// Writes the rows of one conversation. Answers the conversation as written (deferred contents
// filled from the stored copy), or none when the cache budget left it out.
StoreResult<std::optional<Thread>> put_thread_rows(Connection& db, std::string_view account_id,
                                                   const Thread& thread);
// put_thread_rows, then the derived list rows of what was written.
StoreResult<void> put_thread(Connection& db, std::string_view account_id, const Thread& thread);

struct PreparedRows;

// A conversation made ready for `put_thread` away from the writer thread: checked, held to the
// size limit, its text that is not UTF-8 read back as stored (U+FFFD), and every row value that
// depends on it alone derived. Writing it stores exactly what `put_thread` of the conversation
// stores and fails the same way; a conversation with deferred content needs its stored copy, so
// its write does all of the work inside the transaction.
class PreparedThread {
  public:
    // The length of the conversation's text (its JSON), when preparing it wrote it out.
    std::optional<std::size_t> text_size() const;

  private:
    explicit PreparedThread(std::shared_ptr<const PreparedRows> rows) : rows_(std::move(rows)) {}
    friend PreparedThread prepare_thread(Thread thread);
    friend StoreResult<void> put_thread(Connection& db, std::string_view account_id,
                                        const PreparedThread& prepared);

    std::shared_ptr<const PreparedRows> rows_;  // copies share it
};

// Pure: needs no connection and may run on any thread.
PreparedThread prepare_thread(Thread thread);
StoreResult<void> put_thread(Connection& db, std::string_view account_id,
                             const PreparedThread& prepared);
// Merges a fetched conversation with its stored copy, lays pending operations over it and
// writes it; answers the conversation as written.
StoreResult<Thread> put_remote_thread(Connection& db, std::string_view account_id,
                                      const Thread& fetched, const std::optional<Thread>& stored,
                                      const std::vector<Operation>& pending,
                                      const Overlay& overlay);

// Reads stored conversations, newest stored first. Without ids: all of the account. With
// `skipped`, rows that do not read are left out and their ids collected there; without it the
// first bad row fails the call.
StoreResult<std::vector<Thread>> read_threads(Connection& db, std::string_view account_id,
                                              const std::optional<std::vector<std::string>>& ids,
                                              bool metadata_only,
                                              std::vector<std::string>* skipped = nullptr);
StoreResult<std::optional<Thread>> read_thread(Connection& db, std::string_view account_id,
                                               std::string_view id);
// Test seam. Stored rows are read straight into the model when they hold only what this store
// writes, and through JSON values otherwise; off, every row goes the second way. The answers are
// the same either way, which tests check by comparing the two.
void set_direct_row_reading(bool on);
// How many conversations were read the first way so far, on every connection.
std::uint64_t direct_row_reads();
// One message of a stored conversation as `read_thread` gives it, without reading the rest;
// none when the conversation no longer holds it.
StoreResult<std::optional<parvex_model::mail::Message>> read_thread_message(
    Connection& db, std::string_view account_id, std::string_view thread_id,
    std::string_view message_id);

StoreResult<void> delete_thread(Connection& db, std::string_view account_id,
                                std::string_view thread_id);

// Removes draft messages that older versions stored as mail (the hook of migration 3).
StoreResult<void> drop_stored_drafts(Connection& db);
// Moves the inline attachment bytes that older versions kept inside `messages.content` to
// `message_inline_data` (the hook of migration 12). Content that does not read is left alone:
// it reads as before.
StoreResult<void> move_inline_data(Connection& db);

// The account's label operations that still count (pending, sending, outcome-unknown).
StoreResult<std::vector<Operation>> pending_label_operations(Connection& db,
                                                             std::string_view account_id);

// Answer of apply_sync.
struct SyncDelta {
    std::optional<std::int64_t> last_sync;
    std::vector<Thread> threads;
    std::vector<std::string> removed;
};

StoreResult<SyncDelta> apply_sync(Connection& db, std::string_view account_id,
                                  const std::vector<Thread>& fetched,
                                  const std::vector<std::string>& removed,
                                  const parvex_model::sync::SyncCursor& cursor,
                                  std::optional<std::int64_t> last_sync, const Overlay& overlay);
// Writes a backfill page (merged and overlaid, then removals, then its cursor) while the
// account's offline settings are unpaused and still ask for the page's range; answers none and
// writes nothing otherwise.
StoreResult<std::optional<std::vector<Thread>>> apply_backfill(
    Connection& db, std::string_view account_id, const parvex_model::cache::BackfillResult& page,
    const Overlay& overlay);
StoreResult<void> merge_remote_threads(Connection& db, std::string_view account_id,
                                       const std::vector<Thread>& fetched, const Overlay& overlay);
StoreResult<void> merge_threads(Connection& db, std::string_view account_id,
                                const std::vector<Thread>& threads);

// Every stored conversation id (newest first) and every stored message id of the account.
StoreResult<std::pair<std::vector<std::string>, std::set<std::string>>> known_ids(
    Connection& db, std::string_view account_id);

// Conversations whose timer is due by `bound` (any timer without one), metadata only.
StoreResult<std::vector<Thread>> timed_threads(Connection& db, std::string_view account_id,
                                               std::optional<std::int64_t> bound);
StoreResult<bool> has_timed_threads(Connection& db, std::string_view account_id);
// At most `limit` Inbox conversations (metadata only) and whether more exist.
StoreResult<std::pair<std::vector<Thread>, bool>> inbox_threads(Connection& db,
                                                                std::string_view account_id,
                                                                std::size_t limit);

// The list facts of every conversation listed in the Inbox, newest first, read from the rows
// without decoding whole conversations (split rules are matched against them).
StoreResult<std::vector<parvex_model::mail::ListFact>> read_facts(Connection& db,
                                                                  std::string_view account_id);

}  // namespace parvex_store::mailbox
