#include "parvex_store/schema.hpp"

#include <string>

#include "parvex_store/mailbox.hpp"

namespace parvex_store::schema {
namespace {

constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE accounts (
    id TEXT PRIMARY KEY NOT NULL,
    email TEXT NOT NULL,
    mode TEXT NOT NULL,
    last_sync INTEGER,
    CONSTRAINT account_mode CHECK (mode IN ('demo','gmail'))
);
CREATE TABLE threads (
    account_id TEXT NOT NULL REFERENCES accounts(id),
    id TEXT NOT NULL,
    data TEXT NOT NULL,
    body_hydrated INTEGER NOT NULL DEFAULT 1,
    cache_bytes INTEGER NOT NULL DEFAULT 0,
    search_text TEXT,
    sender_text TEXT NOT NULL DEFAULT '',
    subject_text TEXT NOT NULL DEFAULT '',
    sort_date INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (account_id, id)
);
CREATE INDEX threads_by_date ON threads(account_id, sort_date);
CREATE TABLE messages (
    account_id TEXT NOT NULL,
    id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    data TEXT NOT NULL,
    content TEXT,
    PRIMARY KEY (account_id, id),
    FOREIGN KEY (account_id, thread_id) REFERENCES threads(account_id, id) ON DELETE CASCADE
);
CREATE INDEX messages_by_thread ON messages(account_id, thread_id);
CREATE TABLE labels (
    account_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    label_id TEXT NOT NULL,
    PRIMARY KEY (account_id, thread_id, label_id),
    FOREIGN KEY (account_id, thread_id) REFERENCES threads(account_id, id) ON DELETE CASCADE
);
CREATE TABLE drafts (
    account_id TEXT NOT NULL REFERENCES accounts(id),
    id TEXT NOT NULL,
    data TEXT NOT NULL,
    PRIMARY KEY (account_id, id)
);
CREATE TABLE sync_cursors (
    account_id TEXT PRIMARY KEY NOT NULL REFERENCES accounts(id),
    data TEXT NOT NULL
);
CREATE TABLE operations (
    account_id TEXT NOT NULL REFERENCES accounts(id),
    id TEXT NOT NULL,
    kind TEXT NOT NULL,
    state TEXT NOT NULL,
    draft_id TEXT,
    message_id TEXT,
    payload TEXT NOT NULL,
    PRIMARY KEY (account_id, id),
    CONSTRAINT operation_kind CHECK (kind IN ('send','labels')),
    CONSTRAINT operation_state CHECK (state IN ('pending','sending','confirmed','failed','outcome-unknown'))
);
CREATE UNIQUE INDEX send_per_draft ON operations(account_id, draft_id) WHERE kind = 'send';
CREATE TABLE scheduled_sends (
    account_id TEXT NOT NULL REFERENCES accounts(id),
    draft_id TEXT NOT NULL,
    at INTEGER NOT NULL,
    data TEXT NOT NULL,
    PRIMARY KEY (account_id, draft_id)
);
CREATE TABLE attachment_blobs (
    account_id TEXT NOT NULL REFERENCES accounts(id),
    id TEXT NOT NULL,
    data BLOB NOT NULL,
    metadata TEXT NOT NULL,
    PRIMARY KEY (account_id, id)
);
CREATE TABLE request_budget (
    at INTEGER NOT NULL,
    purpose TEXT NOT NULL,
    units INTEGER NOT NULL,
    PRIMARY KEY (at, purpose),
    CONSTRAINT positive_units CHECK (units > 0)
);
CREATE TABLE metadata (
    key TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
);
CREATE TABLE avatars (
    key TEXT PRIMARY KEY NOT NULL,
    png BLOB,
    expires_at INTEGER NOT NULL
);
CREATE VIRTUAL TABLE thread_search USING fts5(
    search_text,
    content='threads',
    content_rowid='rowid',
    tokenize='trigram case_sensitive 1'
);
CREATE TRIGGER thread_search_insert AFTER INSERT ON threads BEGIN
    INSERT INTO thread_search(rowid, search_text) VALUES (new.rowid, new.search_text);
END;
CREATE TRIGGER thread_search_delete AFTER DELETE ON threads BEGIN
    INSERT INTO thread_search(thread_search, rowid, search_text)
        VALUES ('delete', old.rowid, old.search_text);
END;
CREATE TRIGGER thread_search_update AFTER UPDATE OF search_text ON threads BEGIN
    INSERT INTO thread_search(thread_search, rowid, search_text)
        VALUES ('delete', old.rowid, old.search_text);
    INSERT INTO thread_search(rowid, search_text) VALUES (new.rowid, new.search_text);
END;
)sql";

constexpr std::string_view kMigration2 = R"sql(
ALTER TABLE threads ADD COLUMN snippet_decoded INTEGER NOT NULL DEFAULT 0;
)sql";

// Conversations made only of drafts go whole; a message without a labels array counts as mail.
constexpr std::string_view kMigration3 = R"sql(
DELETE FROM threads WHERE EXISTS (
    SELECT 1 FROM messages m WHERE m.account_id = threads.account_id AND m.thread_id = threads.id
) AND NOT EXISTS (
    SELECT 1 FROM messages m
    WHERE m.account_id = threads.account_id AND m.thread_id = threads.id
      AND NOT EXISTS (
          SELECT 1 FROM json_each(m.data, '$.labels') l WHERE l.value = 'DRAFT'
      )
);
)sql";

constexpr std::string_view kMigration4 = R"sql(
CREATE TABLE IF NOT EXISTS client_draft_ids (
    account_id TEXT NOT NULL REFERENCES accounts(id),
    id TEXT NOT NULL,
    PRIMARY KEY (account_id, id)
) WITHOUT ROWID;
)sql";

constexpr std::string_view kMigration5 = R"sql(
CREATE INDEX IF NOT EXISTS send_in_flight ON operations(account_id)
    WHERE kind = 'send' AND state = 'sending';
)sql";

constexpr std::string_view kMigration6 = R"sql(
CREATE TABLE IF NOT EXISTS message_parts (
    account_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    part TEXT NOT NULL,
    size INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (account_id, message_id, part),
    FOREIGN KEY (account_id, thread_id) REFERENCES threads(account_id, id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS message_parts_by_thread ON message_parts(account_id, thread_id);
)sql";

constexpr std::string_view kMigration7 = R"sql(
CREATE TABLE IF NOT EXISTS cloud_sync_state (
    id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1),
    enabled INTEGER NOT NULL DEFAULT 0 CHECK (enabled IN (0, 1)),
    session TEXT,
    initialized INTEGER NOT NULL DEFAULT 0 CHECK (initialized IN (0, 1)),
    needs_zone_create INTEGER NOT NULL DEFAULT 0 CHECK (needs_zone_create IN (0, 1)),
    refetching_all INTEGER NOT NULL DEFAULT 0 CHECK (refetching_all IN (0, 1)),
    device_name TEXT NOT NULL DEFAULT '',
    change_token BLOB,
    next_operation INTEGER NOT NULL DEFAULT 1 CHECK (next_operation >= 1)
);
INSERT OR IGNORE INTO cloud_sync_state (id) VALUES (1);
CREATE TABLE IF NOT EXISTS cloud_accounts (
    account_id TEXT PRIMARY KEY NOT NULL REFERENCES accounts(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS cloud_records (
    record_name TEXT PRIMARY KEY NOT NULL,
    record_type TEXT NOT NULL,
    account_id TEXT NOT NULL,
    payload TEXT NOT NULL,
    system_fields BLOB,
    seen_in_refetch INTEGER NOT NULL DEFAULT 1 CHECK (seen_in_refetch IN (0, 1)),
    rejected TEXT
);
CREATE INDEX IF NOT EXISTS cloud_records_by_account ON cloud_records(account_id, record_type);
CREATE TABLE IF NOT EXISTS cloud_first_sync_items (
    record_name TEXT PRIMARY KEY NOT NULL,
    account_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cloud_outbox (
    record_name TEXT PRIMARY KEY NOT NULL,
    record_type TEXT NOT NULL,
    account_id TEXT NOT NULL,
    operation TEXT NOT NULL CHECK (operation IN ('save', 'delete')),
    operation_id INTEGER NOT NULL CHECK (operation_id >= 1),
    dirty_fields TEXT,
    sent_operation_id INTEGER,
    sent_operation TEXT CHECK (sent_operation IN ('save', 'delete')),
    sent_payload TEXT,
    arrivals INTEGER NOT NULL DEFAULT 0,
    sent_arrivals INTEGER
);
CREATE INDEX IF NOT EXISTS cloud_outbox_by_account ON cloud_outbox(account_id);
)sql";

constexpr std::string_view kMigration8 = R"sql(
CREATE TABLE IF NOT EXISTS attachment_tombstones (
    account_id TEXT NOT NULL REFERENCES accounts(id),
    id TEXT NOT NULL,
    PRIMARY KEY (account_id, id)
) WITHOUT ROWID;
)sql";

constexpr std::string_view kMigration9 = R"sql(
CREATE TABLE IF NOT EXISTS expired_schedule_notices (
    account_id TEXT NOT NULL,
    draft_id TEXT NOT NULL,
    notice_id TEXT NOT NULL,
    PRIMARY KEY (account_id, draft_id),
    FOREIGN KEY (account_id, draft_id) REFERENCES drafts(account_id, id) ON DELETE CASCADE
);
)sql";

constexpr std::string_view kMigration10 = R"sql(
CREATE TABLE IF NOT EXISTS thread_list (
    account_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    thread_rowid INTEGER NOT NULL,
    sort_date INTEGER NOT NULL,
    inbox_date INTEGER NOT NULL,
    list_date INTEGER NOT NULL,
    folders INTEGER NOT NULL,
    unread INTEGER NOT NULL,
    important INTEGER NOT NULL,
    has_attachment INTEGER NOT NULL,
    inbox_label INTEGER NOT NULL,
    incomplete INTEGER NOT NULL,
    pending_body INTEGER NOT NULL,
    timer_at INTEGER,
    PRIMARY KEY (account_id, thread_id),
    FOREIGN KEY (account_id, thread_id) REFERENCES threads(account_id, id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS thread_list_inbox
    ON thread_list(account_id, inbox_date, sort_date, thread_rowid);
CREATE INDEX IF NOT EXISTS thread_list_date
    ON thread_list(account_id, list_date, sort_date, thread_rowid);
CREATE INDEX IF NOT EXISTS thread_list_timer
    ON thread_list(account_id, timer_at) WHERE timer_at IS NOT NULL;
CREATE TABLE IF NOT EXISTS thread_active_labels (
    account_id TEXT NOT NULL,
    label_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    PRIMARY KEY (account_id, thread_id, label_id),
    FOREIGN KEY (account_id, thread_id) REFERENCES threads(account_id, id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS thread_active_labels_by_label
    ON thread_active_labels(account_id, label_id);
CREATE TABLE IF NOT EXISTS sent_addresses (
    account_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    address TEXT NOT NULL,
    PRIMARY KEY (account_id, thread_id, message_id),
    FOREIGN KEY (account_id, thread_id) REFERENCES threads(account_id, id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS sent_addresses_by_address ON sent_addresses(account_id, address);
DROP TABLE IF EXISTS request_budget;
)sql";

// The correspondents index (parvex_store/contacts.hpp): one summary per address and
// conversation, the folded entry per address, and the addresses still to fold. Filled for stored
// conversations by the list-rows rebuild that follows the rules version.
constexpr std::string_view kMigration11 = R"sql(
CREATE TABLE IF NOT EXISTS contact_threads (
    account_id TEXT NOT NULL,
    address_key TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    thread_date INTEGER NOT NULL,
    thread_rowid INTEGER NOT NULL,
    last_used INTEGER NOT NULL,
    address TEXT NOT NULL,
    named_at INTEGER,
    named TEXT NOT NULL,
    first_name TEXT NOT NULL,
    PRIMARY KEY (account_id, address_key, thread_id),
    FOREIGN KEY (account_id, thread_id) REFERENCES threads(account_id, id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS contact_threads_by_thread ON contact_threads(account_id, thread_id);
CREATE INDEX IF NOT EXISTS contact_threads_in_order
    ON contact_threads(account_id, address_key, thread_date, thread_rowid);
CREATE TABLE IF NOT EXISTS contact_list (
    account_id TEXT NOT NULL,
    address_key TEXT NOT NULL,
    last_used INTEGER NOT NULL,
    address TEXT NOT NULL,
    named_at INTEGER,
    named TEXT NOT NULL,
    first_name TEXT NOT NULL,
    search TEXT NOT NULL,
    PRIMARY KEY (account_id, address_key)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS contact_list_by_use
    ON contact_list(account_id, last_used DESC, address_key);
CREATE TABLE IF NOT EXISTS contact_dirty (
    account_id TEXT NOT NULL,
    address_key TEXT NOT NULL,
    PRIMARY KEY (account_id, address_key)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS contact_threads_added AFTER INSERT ON contact_threads BEGIN
    INSERT OR IGNORE INTO contact_dirty (account_id, address_key)
        VALUES (new.account_id, new.address_key);
END;
CREATE TRIGGER IF NOT EXISTS contact_threads_removed AFTER DELETE ON contact_threads BEGIN
    INSERT OR IGNORE INTO contact_dirty (account_id, address_key)
        VALUES (old.account_id, old.address_key);
END;
)sql";

// Three things kept beside the rows so that reads and writes do not scale with what they leave
// alone:
// - thread_list_tally: per account, how many conversations share one combination of list
//   facts, so folder counts, the badge, the cache flags and list totals sum a few rows instead
//   of visiting every conversation's;
// - cache_totals: the offline cache's running totals, readable by every connection;
// - message_inline_data: the inline attachment bytes of each message (by the attachment's
//   position in its list), out of `messages.content`, so that a change of a message's labels or
//   a read of its text never reads, parses or rewrites them.
// Triggers keep the first two in step with every write on any connection.
constexpr std::string_view kMigration12 = R"sql(
CREATE TABLE IF NOT EXISTS thread_list_tally (
    account_id TEXT NOT NULL,
    folders INTEGER NOT NULL,
    unread INTEGER NOT NULL,
    important INTEGER NOT NULL,
    has_attachment INTEGER NOT NULL,
    inbox_label INTEGER NOT NULL,
    incomplete INTEGER NOT NULL,
    pending_body INTEGER NOT NULL,
    n INTEGER NOT NULL,
    PRIMARY KEY (account_id, folders, unread, important, has_attachment, inbox_label, incomplete,
                 pending_body)
) WITHOUT ROWID;
DELETE FROM thread_list_tally;
INSERT INTO thread_list_tally (account_id, folders, unread, important, has_attachment,
                               inbox_label, incomplete, pending_body, n)
    SELECT account_id, folders, unread, important, has_attachment, inbox_label, incomplete,
           pending_body, count(*)
    FROM thread_list GROUP BY 1, 2, 3, 4, 5, 6, 7, 8;
CREATE TRIGGER IF NOT EXISTS thread_list_tally_insert AFTER INSERT ON thread_list BEGIN
    INSERT INTO thread_list_tally (account_id, folders, unread, important, has_attachment,
                                   inbox_label, incomplete, pending_body, n)
        VALUES (new.account_id, new.folders, new.unread, new.important, new.has_attachment,
                new.inbox_label, new.incomplete, new.pending_body, 1)
        ON CONFLICT (account_id, folders, unread, important, has_attachment, inbox_label,
                     incomplete, pending_body) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS thread_list_tally_delete AFTER DELETE ON thread_list BEGIN
    UPDATE thread_list_tally SET n = n - 1
        WHERE account_id = old.account_id AND folders = old.folders AND unread = old.unread
          AND important = old.important AND has_attachment = old.has_attachment
          AND inbox_label = old.inbox_label AND incomplete = old.incomplete
          AND pending_body = old.pending_body;
    DELETE FROM thread_list_tally
        WHERE account_id = old.account_id AND folders = old.folders AND unread = old.unread
          AND important = old.important AND has_attachment = old.has_attachment
          AND inbox_label = old.inbox_label AND incomplete = old.incomplete
          AND pending_body = old.pending_body AND n <= 0;
END;
CREATE TRIGGER IF NOT EXISTS thread_list_tally_update
AFTER UPDATE OF account_id, folders, unread, important, has_attachment, inbox_label, incomplete,
    pending_body ON thread_list
WHEN old.account_id IS NOT new.account_id OR old.folders IS NOT new.folders
    OR old.unread IS NOT new.unread OR old.important IS NOT new.important
    OR old.has_attachment IS NOT new.has_attachment OR old.inbox_label IS NOT new.inbox_label
    OR old.incomplete IS NOT new.incomplete OR old.pending_body IS NOT new.pending_body
BEGIN
    UPDATE thread_list_tally SET n = n - 1
        WHERE account_id = old.account_id AND folders = old.folders AND unread = old.unread
          AND important = old.important AND has_attachment = old.has_attachment
          AND inbox_label = old.inbox_label AND incomplete = old.incomplete
          AND pending_body = old.pending_body;
    DELETE FROM thread_list_tally
        WHERE account_id = old.account_id AND folders = old.folders AND unread = old.unread
          AND important = old.important AND has_attachment = old.has_attachment
          AND inbox_label = old.inbox_label AND incomplete = old.incomplete
          AND pending_body = old.pending_body AND n <= 0;
    INSERT INTO thread_list_tally (account_id, folders, unread, important, has_attachment,
                                   inbox_label, incomplete, pending_body, n)
        VALUES (new.account_id, new.folders, new.unread, new.important, new.has_attachment,
                new.inbox_label, new.incomplete, new.pending_body, 1)
        ON CONFLICT (account_id, folders, unread, important, has_attachment, inbox_label,
                     incomplete, pending_body) DO UPDATE SET n = n + 1;
END;
CREATE TABLE IF NOT EXISTS cache_totals (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    thread_bytes NOT NULL,
    threads INTEGER NOT NULL,
    bad INTEGER NOT NULL,
    part_bytes NOT NULL
);
DELETE FROM cache_totals;
INSERT INTO cache_totals (id, thread_bytes, threads, bad, part_bytes)
    SELECT 1, COALESCE(sum(cache_bytes), 0), count(*),
           count(*) FILTER (WHERE typeof(cache_bytes) != 'integer' OR cache_bytes < 0),
           (SELECT COALESCE(sum(size), 0) FROM message_parts)
    FROM threads;
CREATE TRIGGER IF NOT EXISTS cache_totals_thread_insert AFTER INSERT ON threads BEGIN
    UPDATE cache_totals SET thread_bytes = thread_bytes + new.cache_bytes,
        threads = threads + 1,
        bad = bad + (typeof(new.cache_bytes) != 'integer' OR new.cache_bytes < 0);
END;
CREATE TRIGGER IF NOT EXISTS cache_totals_thread_delete AFTER DELETE ON threads BEGIN
    UPDATE cache_totals SET thread_bytes = thread_bytes - old.cache_bytes,
        threads = threads - 1,
        bad = bad - (typeof(old.cache_bytes) != 'integer' OR old.cache_bytes < 0);
END;
CREATE TRIGGER IF NOT EXISTS cache_totals_thread_update AFTER UPDATE OF cache_bytes ON threads
BEGIN
    UPDATE cache_totals
        SET thread_bytes = thread_bytes - old.cache_bytes + new.cache_bytes,
        bad = bad - (typeof(old.cache_bytes) != 'integer' OR old.cache_bytes < 0)
                  + (typeof(new.cache_bytes) != 'integer' OR new.cache_bytes < 0);
END;
CREATE TRIGGER IF NOT EXISTS cache_totals_part_insert AFTER INSERT ON message_parts BEGIN
    UPDATE cache_totals SET part_bytes = part_bytes + new.size;
END;
CREATE TRIGGER IF NOT EXISTS cache_totals_part_delete AFTER DELETE ON message_parts BEGIN
    UPDATE cache_totals SET part_bytes = part_bytes - old.size;
END;
CREATE TRIGGER IF NOT EXISTS cache_totals_part_update AFTER UPDATE OF size ON message_parts
BEGIN
    UPDATE cache_totals SET part_bytes = part_bytes - old.size + new.size;
END;
CREATE TABLE IF NOT EXISTS message_inline_data (
    account_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    data TEXT NOT NULL,
    PRIMARY KEY (account_id, message_id, position),
    FOREIGN KEY (account_id, message_id) REFERENCES messages(account_id, id) ON DELETE CASCADE
);
)sql";

// What a list row shows of each conversation, so that a list window reads one short row per
// conversation instead of all its messages. Filled by the list rows' rebuild at open (their rules
// version moves with this table).
constexpr std::string_view kMigration13 = R"sql(
CREATE TABLE IF NOT EXISTS thread_summaries (
    account_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    subject TEXT NOT NULL,
    snippet TEXT NOT NULL,
    sender TEXT NOT NULL,
    email TEXT NOT NULL,
    date INTEGER NOT NULL,
    message_count INTEGER NOT NULL,
    flags INTEGER NOT NULL,
    labels TEXT NOT NULL,
    active_labels TEXT NOT NULL,
    snoozed_until INTEGER,
    reminded_at INTEGER,
    reminder_at INTEGER,
    reminder_rule INTEGER,
    baseline_id TEXT,
    baseline_date INTEGER,
    PRIMARY KEY (account_id, thread_id),
    FOREIGN KEY (account_id, thread_id) REFERENCES threads(account_id, id) ON DELETE CASCADE
);
)sql";

StoreResult<void> drop_stored_drafts_hook(Connection& db) {
    return mailbox::drop_stored_drafts(db);
}

StoreResult<void> move_inline_data_hook(Connection& db) {
    return mailbox::move_inline_data(db);
}

}  // namespace

const std::vector<MigrationStep>& migrations() {
    static const std::vector<MigrationStep> steps = {
        {kMigration1, {}},  {kMigration2, {}},  {kMigration3, drop_stored_drafts_hook},
        {kMigration4, {}},  {kMigration5, {}},  {kMigration6, {}},
        {kMigration7, {}},  {kMigration8, {}},  {kMigration9, {}},
        {kMigration10, {}}, {kMigration11, {}}, {kMigration12, move_inline_data_hook},
        {kMigration13, {}},
    };
    return steps;
}

StoreResult<int> user_version(Connection& db) {
    PARVEX_TRY(v, db.query_int("PRAGMA user_version"));
    return static_cast<int>(v.value_or(0));
}

StoreResult<void> refuse_newer(Connection& db) {
    PARVEX_TRY(v, user_version(db));
    if (v > kSchemaVersion)
        return parvex_base::Err{StoreError{StoreError::TooNew{}}};
    return {};
}

StoreResult<void> migrate(Connection& db) {
    return migrate(db, migrations());
}

StoreResult<void> migrate(Connection& db, const std::vector<MigrationStep>& steps) {
    auto as_migration = [](const StoreError& e) {
        return StoreError{StoreError::Migration{e.message()}};
    };
    auto version = user_version(db);
    if (!version)
        return parvex_base::Err{as_migration(version.error())};
    const int v = *version;
    const int target = static_cast<int>(steps.size());
    if (v < 0) {
        return parvex_base::Err{
            StoreError{StoreError::Migration{"negative schema version " + std::to_string(v)}}};
    }
    if (v > target)
        return parvex_base::Err{StoreError{StoreError::TooNew{}}};
    if (v == target)
        return {};
    auto run = sql::in_transaction(db, "BEGIN DEFERRED", [&]() -> StoreResult<void> {
        for (int i = v; i < target; ++i) {
            const auto& step = steps[static_cast<std::size_t>(i)];
            if (auto r = db.exec(step.sql); !r) {
                return parvex_base::Err{StoreError{StoreError::Migration{
                    "migration " + std::to_string(i + 1) + ": " + r.error().message()}}};
            }
            if (step.hook) {
                if (auto r = step.hook(db); !r) {
                    // The hook's own store error text is what the caller sees.
                    return parvex_base::Err{StoreError{StoreError::Migration{r.error().message()}}};
                }
            }
        }
        return db.exec("PRAGMA user_version=" + std::to_string(target)).map_error(as_migration);
    });
    if (!run && !run.error().is<StoreError::Migration>()) {
        return parvex_base::Err{as_migration(run.error())};
    }
    return run;
}

}  // namespace parvex_store::schema
