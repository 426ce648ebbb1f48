#include "parvex_store/avatars.hpp"

#include <sqlite3.h>

#include <set>
#include <string>

#include "internal.hpp"
#include "parvex_store/budget.hpp"
#include "parvex_store/cache_budget.hpp"
#include "parvex_store/store.hpp"

namespace parvex_store::avatars {

namespace {

// SQLite's fundamental column types and its datatype-mismatch code.
constexpr int kColumnBlob = 4;
constexpr int kColumnNull = 5;
constexpr int kSqliteMismatch = 20;

}  // namespace

StoreResult<bool> sender_logos(Connection& db) {
    PARVEX_TRY(value, budget::preference(db, kSenderLogosKey));
    return !(value && *value == "false");
}

StoreResult<std::optional<AvatarEntry>> avatar(Connection& db, std::string_view key,
                                               std::int64_t now) {
    PARVEX_TRY(
        stmt, db.prepare("SELECT png, expires_at FROM avatars WHERE key = ?1 AND expires_at > ?2"));
    PARVEX_TRY_VOID(stmt.bind_all(key, now));
    PARVEX_TRY(row, stmt.step());
    if (!row)
        return std::optional<AvatarEntry>{};
    AvatarEntry entry;
    entry.expires_at = stmt.int64(1);
    switch (stmt.column_type(0)) {
        case kColumnNull:
            break;
        case kColumnBlob:
            entry.png = stmt.blob(0);
            break;
        default:
            return parvex_base::Err{
                sqlite_error(kSqliteMismatch, "avatar picture is neither bytes nor NULL")};
    }
    return std::optional<AvatarEntry>{std::move(entry)};
}

namespace {

// An empty span has no data pointer, which SQLite would bind as NULL and so turn an (empty)
// picture into a remembered miss.
sql::Blob as_blob(const Bytes& bytes) {
    static constexpr std::uint8_t kNoBytes = 0;
    if (bytes.empty())
        return sql::Blob{&kNoBytes, 0};
    return sql::Blob{bytes};
}

bool is_sender_key(std::string_view key) {
    return key.starts_with(kSenderPrefix);
}

struct Victim {
    std::string key;
    std::int64_t bytes = 0;
};

StoreResult<void> set_sender_logos(Connection& db, bool on) {
    PARVEX_TRY_VOID(budget::set_preference(db, kSenderLogosKey, on ? "true" : "false"));
    if (!on)
        PARVEX_TRY_VOID(db.execute("DELETE FROM avatars WHERE key LIKE 'sender:%'"));
    return {};
}

StoreResult<std::set<std::string>> known_avatars(Connection& db,
                                                 const std::vector<std::string>& keys,
                                                 std::int64_t now) {
    PARVEX_TRY(stmt, db.prepare("SELECT 1 FROM avatars WHERE key = ?1 AND expires_at > ?2"));
    std::set<std::string> known;
    for (const auto& key : keys) {
        stmt.reset();
        PARVEX_TRY_VOID(stmt.bind_all(key, now));
        PARVEX_TRY(row, stmt.step());
        if (row)
            known.insert(key);
    }
    return known;
}

StoreResult<bool> save_avatar_until(Connection& db, std::string_view key,
                                    const std::optional<Bytes>& picture, std::int64_t now,
                                    std::int64_t until) {
    const std::size_t picture_len = picture ? picture->size() : 0;
    if (picture_len > kMaxPictureBytes || key.size() > kMaxKeyBytes)
        return false;
    if (is_sender_key(key)) {
        PARVEX_TRY(on, sender_logos(db));
        if (!on)
            return false;
    }
    PARVEX_TRY_VOID(db.execute("DELETE FROM avatars WHERE expires_at <= ?1", now));

    std::int64_t bytes = 0;
    std::int64_t rows = 0;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT coalesce(sum(length(png)), 0), count(*) FROM avatars "
                                    "WHERE key != ?1"));
        PARVEX_TRY_VOID(stmt.bind_all(key));
        PARVEX_TRY(row, stmt.step());
        if (row) {
            bytes = stmt.int64(0);
            rows = stmt.int64(1);
        }
    }
    const auto added = static_cast<std::int64_t>(picture_len);
    auto within = [&] { return rows <= kMaxOtherRows && bytes + added <= kMaxPictureTotal; };

    std::vector<Victim> chosen;
    if (!within()) {
        PARVEX_TRY(stmt, db.prepare("SELECT key, coalesce(length(png), 0), png IS NULL FROM "
                                    "avatars WHERE key != ?1 AND key LIKE 'sender:%' ORDER BY "
                                    "png IS NOT NULL, expires_at, key"));
        PARVEX_TRY_VOID(stmt.bind_all(key));
        while (!within()) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                return false;  // even every sender entry would not make room
            const bool miss = stmt.int64(2) != 0;
            if (rows <= kMaxOtherRows && miss)
                continue;  // only bytes are over: a miss frees none
            chosen.push_back(Victim{stmt.text(0), stmt.int64(1)});
            rows -= 1;
            bytes -= chosen.back().bytes;
        }
    }

    if (CacheAccounting* acc = cache_budget::current_accounting()) {
        const auto write = static_cast<std::int64_t>(key.size()) + added;
        const auto overhead = 64 * (static_cast<std::int64_t>(chosen.size()) + 1);
        auto reserved = cache_budget::reserve_cache_write(db, *acc, write, overhead);
        if (!reserved) {
            if (reserved.error().is<StoreError::CacheLimit>())
                return false;
            return parvex_base::Err{std::move(reserved).error()};
        }
    }

    for (const auto& victim : chosen)
        PARVEX_TRY_VOID(db.execute("DELETE FROM avatars WHERE key = ?1", victim.key));
    PARVEX_TRY(stmt, db.prepare("INSERT INTO avatars (key, png, expires_at) VALUES (?1, ?2, ?3) "
                                "ON CONFLICT(key) DO UPDATE SET png = excluded.png, expires_at = "
                                "excluded.expires_at"));
    PARVEX_TRY_VOID(stmt.bind(1, key));
    if (picture)
        PARVEX_TRY_VOID(stmt.bind(2, as_blob(*picture)));
    else
        PARVEX_TRY_VOID(stmt.bind(2, sql::Null{}));
    PARVEX_TRY_VOID(stmt.bind(3, until));
    PARVEX_TRY_VOID(stmt.run());
    return true;
}

}  // namespace

namespace {

// labels_only_rewrite(old, new): 1 when a message's JSON changed in its labels alone.
void labels_only_rewrite_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    auto text_of = [](sqlite3_value* v) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
    };
    const std::string_view stored = text_of(argv[0]);
    const std::string_view next = text_of(argv[1]);
    sqlite3_result_int(ctx, detail::same_apart_from_labels(stored, next) ? 1 : 0);
}

}  // namespace

StoreResult<void> install_change_marks(Connection& db) {
    const int rc = sqlite3_create_function_v2(
        db.raw(), "labels_only_rewrite", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
        nullptr, labels_only_rewrite_function, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return parvex_base::Err{db.error_from(rc)};
    // Each mark is deleted and inserted again rather than written with OR REPLACE: a trigger's
    // conflict clause gives way to the outer statement's, and the store's upserts would turn a
    // repeated mark into a constraint failure of the whole write.
    // A message's update marks its conversations only when the message moves or its JSON changed
    // in more than its labels, which the worker does not read (nor the message's content, nor
    // the sender index's stored copies): a label change, which rewrites every message of its
    // conversation, marks nothing.
    return db.exec(R"sql(
        CREATE TEMP TABLE IF NOT EXISTS change_mark_seq (
            id INTEGER PRIMARY KEY CHECK (id = 1), seq INTEGER NOT NULL);
        INSERT OR IGNORE INTO temp.change_mark_seq VALUES (1, 0);
        CREATE TEMP TABLE IF NOT EXISTS conversation_marks (
            account_id TEXT NOT NULL, thread_id TEXT NOT NULL, seq INTEGER NOT NULL,
            PRIMARY KEY (account_id, thread_id));
        CREATE INDEX IF NOT EXISTS temp.conversation_marks_by_seq
            ON conversation_marks(account_id, seq);
        CREATE TEMP TABLE IF NOT EXISTS avatar_marks (
            key TEXT PRIMARY KEY NOT NULL, seq INTEGER NOT NULL);
        CREATE INDEX IF NOT EXISTS temp.avatar_marks_by_seq ON avatar_marks(seq);
        CREATE TEMP TRIGGER IF NOT EXISTS marks_message_insert AFTER INSERT ON main.messages
        BEGIN
            UPDATE change_mark_seq SET seq = seq + 1;
            DELETE FROM conversation_marks
                WHERE account_id = new.account_id AND thread_id = new.thread_id;
            INSERT INTO conversation_marks
                SELECT new.account_id, new.thread_id, seq FROM change_mark_seq;
        END;
        CREATE TEMP TRIGGER IF NOT EXISTS marks_message_delete AFTER DELETE ON main.messages
        BEGIN
            UPDATE change_mark_seq SET seq = seq + 1;
            DELETE FROM conversation_marks
                WHERE account_id = old.account_id AND thread_id = old.thread_id;
            INSERT INTO conversation_marks
                SELECT old.account_id, old.thread_id, seq FROM change_mark_seq;
        END;
        CREATE TEMP TRIGGER IF NOT EXISTS marks_message_update AFTER UPDATE ON main.messages
        WHEN new.account_id IS NOT old.account_id OR new.thread_id IS NOT old.thread_id
            OR (new.data IS NOT old.data AND NOT labels_only_rewrite(old.data, new.data))
        BEGIN
            UPDATE change_mark_seq SET seq = seq + 1;
            DELETE FROM conversation_marks
                WHERE (account_id = old.account_id AND thread_id = old.thread_id)
                   OR (account_id = new.account_id AND thread_id = new.thread_id);
            INSERT INTO conversation_marks
                SELECT old.account_id, old.thread_id, seq FROM change_mark_seq;
            INSERT INTO conversation_marks
                SELECT new.account_id, new.thread_id, seq FROM change_mark_seq
                WHERE new.account_id IS NOT old.account_id OR new.thread_id IS NOT old.thread_id;
        END;
        CREATE TEMP TRIGGER IF NOT EXISTS marks_thread_insert AFTER INSERT ON main.threads
        BEGIN
            UPDATE change_mark_seq SET seq = seq + 1;
            DELETE FROM conversation_marks
                WHERE account_id = new.account_id AND thread_id = new.id;
            INSERT INTO conversation_marks SELECT new.account_id, new.id, seq FROM change_mark_seq;
        END;
        CREATE TEMP TRIGGER IF NOT EXISTS marks_thread_delete AFTER DELETE ON main.threads
        BEGIN
            UPDATE change_mark_seq SET seq = seq + 1;
            DELETE FROM conversation_marks
                WHERE account_id = old.account_id AND thread_id = old.id;
            INSERT INTO conversation_marks SELECT old.account_id, old.id, seq FROM change_mark_seq;
        END;
        CREATE TEMP TRIGGER IF NOT EXISTS marks_avatar_insert AFTER INSERT ON main.avatars
        BEGIN
            UPDATE change_mark_seq SET seq = seq + 1;
            DELETE FROM avatar_marks WHERE key = new.key;
            INSERT INTO avatar_marks SELECT new.key, seq FROM change_mark_seq;
        END;
        CREATE TEMP TRIGGER IF NOT EXISTS marks_avatar_update AFTER UPDATE ON main.avatars
        BEGIN
            UPDATE change_mark_seq SET seq = seq + 1;
            DELETE FROM avatar_marks WHERE key IN (old.key, new.key);
            INSERT INTO avatar_marks SELECT old.key, seq FROM change_mark_seq;
            INSERT INTO avatar_marks SELECT new.key, seq FROM change_mark_seq
                WHERE new.key IS NOT old.key;
        END;
        CREATE TEMP TRIGGER IF NOT EXISTS marks_avatar_delete AFTER DELETE ON main.avatars
        BEGIN
            UPDATE change_mark_seq SET seq = seq + 1;
            DELETE FROM avatar_marks WHERE key = old.key;
            INSERT INTO avatar_marks SELECT old.key, seq FROM change_mark_seq;
        END;
    )sql");
}

StoreResult<ChangeMarks> changes_since(Connection& db, std::string_view account_id,
                                       std::int64_t conversations_after,
                                       std::int64_t avatars_after) {
    ChangeMarks out;
    PARVEX_TRY(seq, db.query_int("SELECT seq FROM temp.change_mark_seq WHERE id = 1"));
    out.seq = seq.value_or(0);
    {
        PARVEX_TRY(stmt, db.prepare("SELECT thread_id FROM temp.conversation_marks WHERE "
                                    "account_id = ?1 AND seq > ?2"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id, conversations_after));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            out.conversations.push_back(stmt.text(0));
        }
    }
    {
        PARVEX_TRY(stmt, db.prepare("SELECT key FROM temp.avatar_marks WHERE seq > ?1"));
        PARVEX_TRY_VOID(stmt.bind_all(avatars_after));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            out.avatar_keys.push_back(stmt.text(0));
        }
    }
    return out;
}

StoreResult<std::vector<std::pair<std::string, std::int64_t>>> conversation_order(
    Connection& db, std::string_view account_id,
    const std::optional<std::vector<std::string>>& ids) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    if (!ids) {
        PARVEX_TRY(stmt, db.prepare("SELECT id, rowid FROM threads WHERE account_id = ?1"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            out.emplace_back(stmt.text(0), stmt.int64(1));
        }
        return out;
    }
    PARVEX_TRY(stmt, db.prepare("SELECT rowid FROM threads WHERE account_id = ?1 AND id = ?2"));
    for (const auto& id : *ids) {
        stmt.reset();
        PARVEX_TRY_VOID(stmt.bind_all(account_id, id));
        PARVEX_TRY(row, stmt.step());
        if (row)
            out.emplace_back(id, stmt.int64(0));
    }
    stmt.reset();
    return out;
}

StoreResult<std::map<std::string, std::int64_t>> avatar_expiries(
    Connection& db, const std::optional<std::vector<std::string>>& keys) {
    std::map<std::string, std::int64_t> out;
    if (!keys) {
        PARVEX_TRY(stmt, db.prepare("SELECT key, expires_at FROM avatars"));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            out.emplace(stmt.text(0), stmt.int64(1));
        }
        return out;
    }
    PARVEX_TRY(stmt, db.prepare("SELECT expires_at FROM avatars WHERE key = ?1"));
    for (const auto& key : *keys) {
        stmt.reset();
        PARVEX_TRY_VOID(stmt.bind_all(key));
        PARVEX_TRY(row, stmt.step());
        if (row)
            out.emplace(key, stmt.int64(0));
    }
    stmt.reset();
    return out;
}

}  // namespace parvex_store::avatars

namespace parvex_store {

using avatars::AvatarEntry;
using avatars::Bytes;

Store::Answer<bool> Store::sender_logos() const {
    return with([](Connection& db) { return avatars::sender_logos(db); });
}

Store::Answer<void> Store::set_sender_logos(bool on) const {
    return atomic([on](Connection& db) { return avatars::set_sender_logos(db, on); });
}

Store::Answer<std::optional<AvatarEntry>> Store::avatar(std::string key, std::int64_t now) const {
    return with(
        [key = std::move(key), now](Connection& db) { return avatars::avatar(db, key, now); });
}

Store::Answer<std::set<std::string>> Store::known_avatars(std::vector<std::string> keys,
                                                          std::int64_t now) const {
    return with([keys = std::move(keys), now](Connection& db) {
        return avatars::known_avatars(db, keys, now);
    });
}

Store::Answer<bool> Store::save_avatar_until(std::string key, std::optional<Bytes> picture,
                                             std::int64_t now, std::int64_t until) const {
    return atomic([key = std::move(key), picture = std::move(picture), now, until](Connection& db) {
        return avatars::save_avatar_until(db, key, picture, now, until);
    });
}

}  // namespace parvex_store
