#include "parvex_store/attachments.hpp"

#include <unordered_set>

namespace parvex_store::attachments {

StoreResult<std::vector<std::string>> thread_local_attachment_ids(Connection& db,
                                                                  std::string_view account_id,
                                                                  std::string_view thread_id) {
    std::vector<std::string> out;
    PARVEX_TRY(any,
               db.query_int("SELECT EXISTS (SELECT 1 FROM attachment_blobs WHERE account_id = ?1)",
                            account_id));
    if (any.value_or(0) == 0)
        return out;
    PARVEX_TRY(stmt,
               db.prepare("SELECT DISTINCT json_extract(a.value, '$.localId') FROM messages m, "
                          "json_each( CASE WHEN json_type(m.data, '$.attachments') IS NOT NULL "
                          "THEN m.data ELSE m.content END, '$.attachments' ) a WHERE "
                          "m.account_id = ?1 AND m.thread_id = ?2 AND json_extract(a.value, "
                          "'$.localId') IS NOT NULL"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, thread_id));
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        out.push_back(stmt.text(0));
    }
    return out;
}

StoreResult<void> save_attachment(Connection& db, std::string_view account_id,
                                  const parvex_model::draft::DraftAttachment& attachment,
                                  std::span<const std::uint8_t> bytes) {
    if (bytes.size() != attachment.size) {
        return parvex_base::Err{
            StoreError{StoreError::Config{"Attachment size does not match its bytes."}}};
    }
    const std::string metadata = parvex_model::draft::draft_attachment_text(attachment);
    return db.execute(
        "INSERT INTO attachment_blobs (account_id, id, data, metadata) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(account_id, id) DO UPDATE SET data = excluded.data, metadata = "
        "excluded.metadata",
        account_id, attachment.id, sql::Blob{bytes}, metadata);
}

StoreResult<std::vector<std::uint8_t>> attachment(
    Connection& db, std::string_view account_id,
    const parvex_model::draft::DraftAttachment& wanted) {
    auto unavailable = [&] {
        return parvex_base::Err{StoreError{
            StoreError::Refused{"Attachment \u201c" + wanted.name +
                                "\u201d is unavailable. Remove it and attach it again."}}};
    };
    PARVEX_TRY(stmt, db.prepare("SELECT data, metadata FROM attachment_blobs WHERE account_id = ?1 "
                                "AND id = ?2"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, wanted.id));
    PARVEX_TRY(row, stmt.step());
    if (!row || stmt.column_type(1) != 3)
        return unavailable();
    auto stored = parvex_model::draft::read_draft_attachment_text(stmt.text(1));
    if (!stored)
        return unavailable();
    std::vector<std::uint8_t> bytes = stmt.blob(0);
    if (stored->name != wanted.name || stored->size != wanted.size ||
        stored->content_type != wanted.content_type || bytes.size() != stored->size) {
        return unavailable();
    }
    return bytes;
}

StoreResult<std::vector<std::string>> draft_attachment_ids(Connection& db,
                                                           std::string_view account_id,
                                                           std::string_view draft_id) {
    PARVEX_TRY(stmt, db.prepare("SELECT json_extract(a.value, '$.id') FROM drafts d, "
                                "json_each(d.data, '$.attachments') a WHERE d.account_id = ?1 "
                                "AND d.id = ?2"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, draft_id));
    std::vector<std::string> out;
    for (;;) {
        PARVEX_TRY(more, stmt.step());
        if (!more)
            break;
        if (stmt.is_null(0))
            continue;
        out.push_back(stmt.text(0));
    }
    return out;
}

StoreResult<std::int64_t> reclaim_attachments(
    Connection& db, std::string_view account_id,
    const std::optional<std::vector<std::string>>& candidates) {
    std::vector<std::string> ids;
    if (candidates) {
        if (candidates->empty())
            return std::int64_t{0};
        for (const auto& id : *candidates) {
            PARVEX_TRY(has, db.query_int(
                                "SELECT 1 FROM attachment_blobs WHERE account_id = ?1 AND id = ?2",
                                account_id, id));
            if (has)
                ids.push_back(id);
        }
    } else {
        PARVEX_TRY(stmt,
                   db.prepare_uncached("SELECT id FROM attachment_blobs WHERE account_id = ?1"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            ids.push_back(stmt.text(0));
        }
    }
    if (ids.empty())
        return std::int64_t{0};

    std::unordered_set<std::string> referenced;
    {
        PARVEX_TRY(
            stmt,
            db.prepare_uncached(
                "SELECT json_extract(a.value, '$.id') FROM drafts d, json_each(d.data, "
                "'$.attachments') a WHERE d.account_id = ?1"
                " UNION "
                "SELECT json_extract(a.value, '$.id') FROM operations o, json_each(o.payload, "
                "'$.draft.attachments') a WHERE o.account_id = ?1 AND o.kind = 'send' AND (o.state "
                "IN "
                "('pending', 'sending', 'outcome-unknown') OR (o.state = 'confirmed' AND "
                "json_extract(o.payload, '$.cacheApplied') = 0))"
                " UNION "
                "SELECT json_extract(a.value, '$.localId') FROM operations o JOIN messages m ON "
                "m.account_id = o.account_id AND m.id = json_extract(o.payload, '$.receipt.id'), "
                "json_each(m.data, '$.attachments') a WHERE o.account_id = ?1 AND o.kind = 'send' "
                "AND "
                "o.state = 'confirmed' AND json_array_length(o.payload, '$.draft.attachments') > 0"
                " UNION "
                "SELECT json_extract(a.value, '$.localId') FROM operations o JOIN messages m ON "
                "m.account_id = o.account_id AND m.id = json_extract(o.payload, '$.receipt.id'), "
                "json_each(m.content, '$.attachments') a WHERE o.account_id = ?1 AND o.kind = "
                "'send' "
                "AND o.state = 'confirmed' AND json_array_length(o.payload, '$.draft.attachments') "
                "> 0"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            if (stmt.is_null(0))
                continue;
            referenced.insert(stmt.text(0));
        }
    }
    std::int64_t count = 0;
    for (const auto& id : ids) {
        if (referenced.count(id) != 0)
            continue;
        PARVEX_TRY_VOID(db.execute(
            "INSERT INTO attachment_tombstones (account_id, id) VALUES (?1, ?2) ON CONFLICT DO "
            "NOTHING",
            account_id, id));
        PARVEX_TRY_VOID(db.execute("DELETE FROM attachment_blobs WHERE account_id = ?1 AND id = ?2",
                                   account_id, id));
        ++count;
    }
    return count;
}

}  // namespace parvex_store::attachments
