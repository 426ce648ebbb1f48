#include "parvex_store/parts.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "parvex_store/cache_budget.hpp"
#include "parvex_store/store.hpp"

namespace parvex_store::parts {

StoreResult<std::optional<StoredMessage>> stored_message(Connection& db,
                                                         std::string_view account_id,
                                                         std::string_view message_id) {
    PARVEX_TRY(stmt, db.prepare("SELECT t.id, t.sort_date FROM messages m JOIN threads t ON "
                                "t.account_id = m.account_id AND t.id = m.thread_id WHERE "
                                "m.account_id = ?1 AND m.id = ?2"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, message_id));
    PARVEX_TRY(row, stmt.step());
    if (!row)
        return std::optional<StoredMessage>{};
    return std::optional<StoredMessage>{StoredMessage{stmt.text(0), stmt.int64(1)}};
}

namespace {

using parvex_model::mail::Attachment;

// An empty span has no data pointer, which SQLite would bind as NULL; a zero-length part is
// still bytes.
sql::Blob as_blob(const Bytes& bytes) {
    static constexpr std::uint8_t kNoBytes = 0;
    if (bytes.empty())
        return sql::Blob{&kNoBytes, 0};
    return sql::Blob{bytes};
}

bool has_part_id(const Attachment& a) {
    return a.part_id && !a.part_id->empty();
}

std::vector<KeptPart> keyed_only(std::vector<KeptPart> kept) {
    std::erase_if(kept, [](const KeptPart& p) { return !has_part_id(p.first); });
    return kept;
}

std::int64_t to_signed(std::uint64_t v) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(v, kMax));
}

// Stored bytes plus `growth` stay within the byte limit.
StoreResult<bool> within_byte_limit(Connection& db, std::int64_t growth) {
    PARVEX_TRY(usage, cache_budget::cache_usage(db));
    const std::int64_t limit = to_signed(usage.byte_limit);
    if (growth > 0 && usage.bytes > limit - growth)
        return false;
    return usage.bytes + growth <= limit;
}

// The body of the save job; every part has a partId.
StoreResult<bool> save_keyed(Connection& db, std::string_view account_id,
                             std::string_view message_id, const std::vector<KeptPart>& kept,
                             bool make_room) {
    PARVEX_TRY(first, stored_message(db, account_id, message_id));
    if (!first)
        return false;

    CacheAccounting* acc = cache_budget::current_accounting();
    std::int64_t needed = kWriteOverhead;
    for (const auto& [attachment, bytes] : kept)
        needed += static_cast<std::int64_t>(bytes.size());
    if (acc != nullptr) {
        PARVEX_TRY_VOID(cache_budget::assert_disk_capacity(db, *acc, needed));
        std::int64_t growth = 0;
        for (const auto& [attachment, bytes] : kept) {
            PARVEX_TRY(old, db.query_int("SELECT size FROM message_parts WHERE account_id = ?1 "
                                         "AND message_id = ?2 AND part = ?3",
                                         account_id, message_id, *attachment.part_id));
            growth += static_cast<std::int64_t>(bytes.size()) - old.value_or(0);
        }
        bool fits = false;
        if (make_room) {
            PARVEX_TRY(room, cache_budget::make_cache_room(
                                 db, *acc, growth, 0,
                                 cache_budget::Keep{std::string(account_id), first->thread_id,
                                                    first->sort_date},
                                 false));
            fits = room;
        } else {
            PARVEX_TRY(spare, within_byte_limit(db, growth));
            fits = spare;
        }
        if (!fits)
            return false;
    }

    // Making room may have evicted the message's conversation after all.
    PARVEX_TRY(holder, stored_message(db, account_id, message_id));
    if (!holder)
        return false;
    if (acc != nullptr)
        PARVEX_TRY_VOID(cache_budget::reserve_cache_write(db, *acc, needed, 0));

    for (const auto& [attachment, bytes] : kept) {
        PARVEX_TRY_VOID(db.execute(
            "INSERT INTO message_parts (account_id, thread_id, message_id, part, size, data) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(account_id, message_id, part) DO UPDATE "
            "SET thread_id = excluded.thread_id, size = excluded.size, data = excluded.data",
            account_id, holder->thread_id, message_id, *attachment.part_id,
            static_cast<std::int64_t>(bytes.size()), as_blob(bytes)));
    }
    return true;
}

StoreResult<bool> part_fits(Connection& db, std::uint64_t size) {
    // Far past any disk or byte limit, and small enough that the budget's sums cannot overflow.
    constexpr std::uint64_t kBeyondAnyLimit = std::uint64_t{1} << 40;
    const auto bytes = static_cast<std::int64_t>(std::min(size, kBeyondAnyLimit));
    if (CacheAccounting* acc = cache_budget::current_accounting()) {
        auto disk = cache_budget::assert_disk_capacity(db, *acc, bytes + kWriteOverhead);
        if (!disk) {
            if (disk.error().is<StoreError::CacheLimit>())
                return false;
            return parvex_base::Err{std::move(disk).error()};
        }
    }
    return within_byte_limit(db, bytes);
}

StoreResult<std::set<std::string>> kept_part_keys(Connection& db, std::string_view account_id,
                                                  std::string_view message_id) {
    PARVEX_TRY(
        stmt,
        db.prepare("SELECT part FROM message_parts WHERE account_id = ?1 AND message_id = ?2"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, message_id));
    std::set<std::string> keys;
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        keys.insert(stmt.text(0));
    }
    return keys;
}

StoreResult<std::optional<Bytes>> read_kept_part(Connection& db, std::string_view account_id,
                                                 const Attachment& attachment) {
    if (!has_part_id(attachment))
        return std::optional<Bytes>{};
    PARVEX_TRY(stmt, db.prepare("SELECT size, data FROM message_parts WHERE account_id = ?1 AND "
                                "message_id = ?2 AND part = ?3"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, attachment.message_id, *attachment.part_id));
    PARVEX_TRY(row, stmt.step());
    if (!row)
        return std::optional<Bytes>{};
    const std::int64_t size = stmt.int64(0);
    Bytes data = stmt.blob(1);
    // A row that does not hold what it says is not handed out; a read leaves it in place.
    if (size < 0 || static_cast<std::uint64_t>(size) != data.size())
        return std::optional<Bytes>{};
    return std::optional<Bytes>{std::move(data)};
}

StoreResult<std::vector<std::string>> pending_body_ids(Connection& db,
                                                       std::string_view account_id) {
    PARVEX_TRY(stmt, db.prepare("SELECT id FROM threads WHERE account_id = ?1 AND body_hydrated = "
                                "0 ORDER BY sort_date DESC LIMIT ?2"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, kPendingBodyLimit));
    std::vector<std::string> ids;
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        ids.push_back(stmt.text(0));
    }
    return ids;
}

}  // namespace

StoreResult<bool> save_parts(Connection& db, std::string_view account_id,
                             std::string_view message_id, std::vector<KeptPart> kept,
                             bool make_room) {
    kept = keyed_only(std::move(kept));
    if (kept.empty())
        return false;
    return save_keyed(db, account_id, message_id, kept, make_room);
}

StoreResult<bool> part_fits_in(Connection& db, std::uint64_t size) {
    return part_fits(db, size);
}

StoreResult<std::optional<Bytes>> read_kept_part_in(Connection& db, std::string_view account_id,
                                                    const parvex_model::mail::Attachment& a) {
    return read_kept_part(db, account_id, a);
}

}  // namespace parvex_store::parts

namespace parvex_store {

using parts::Bytes;
using parts::KeptPart;
using parvex_model::mail::Attachment;

Store::Answer<bool> Store::save_keyed_parts(std::string account_id, std::string message_id,
                                            std::vector<KeptPart> kept, bool make_room) const {
    // Parts without a partId have no row to go to; with none left no job is sent.
    kept = parts::keyed_only(std::move(kept));
    if (kept.empty())
        return jobs::ready_future(StoreResult<bool>{false});
    return atomic([account_id = std::move(account_id), message_id = std::move(message_id),
                   kept = std::move(kept), make_room](Connection& db) {
        return parts::save_keyed(db, account_id, message_id, kept, make_room);
    });
}

Store::Answer<bool> Store::save_parts(std::string account_id, std::string message_id,
                                      std::vector<KeptPart> kept) const {
    return save_keyed_parts(std::move(account_id), std::move(message_id), std::move(kept), true);
}

Store::Answer<bool> Store::save_parts_in_spare_room(std::string account_id, std::string message_id,
                                                    std::vector<KeptPart> kept) const {
    return save_keyed_parts(std::move(account_id), std::move(message_id), std::move(kept), false);
}

Store::Answer<bool> Store::part_fits(std::uint64_t size) const {
    return with([size](Connection& db) { return parts::part_fits(db, size); });
}

Store::Answer<std::set<std::string>> Store::kept_part_keys(std::string account_id,
                                                           std::string message_id) const {
    return with([account_id = std::move(account_id), message_id = std::move(message_id)](
                    Connection& db) { return parts::kept_part_keys(db, account_id, message_id); });
}

Store::Answer<std::optional<Bytes>> Store::read_kept_part(std::string account_id,
                                                          Attachment attachment) const {
    return read([account_id = std::move(account_id), attachment = std::move(attachment)](
                    Connection& db) { return parts::read_kept_part(db, account_id, attachment); });
}

Store::Answer<std::vector<std::string>> Store::pending_body_ids(std::string account_id) const {
    return with([account_id = std::move(account_id)](Connection& db) {
        return parts::pending_body_ids(db, account_id);
    });
}

}  // namespace parvex_store
