#include "parvex_store/drafts.hpp"

#include <algorithm>

#include "parvex_store/attachments.hpp"

namespace parvex_store::drafts {

namespace {

StoreResult<Draft> parse(const std::string& text) {
    auto read = parvex_model::draft::read_draft_text(text);
    if (!read)
        return parvex_base::Err{StoreError{StoreError::Json{read.error().to_string()}}};
    return std::move(read).value();
}

}  // namespace

StoreResult<void> save_draft(Connection& db, std::string_view account_id, const Draft& draft) {
    if (auto check = draft.check_savable(); !check)
        return parvex_base::Err{StoreError{StoreError::Model{check.error().to_string()}}};
    const std::string data = parvex_model::draft::draft_text(draft);
    PARVEX_TRY(before, attachments::draft_attachment_ids(db, account_id, draft.id));
    PARVEX_TRY_VOID(db.execute(
        "INSERT INTO drafts (account_id, id, data) VALUES (?1, ?2, ?3) ON CONFLICT(account_id, "
        "id) DO UPDATE SET data = excluded.data",
        account_id, draft.id, data));
    std::vector<std::string> dropped;
    for (auto& id : before) {
        const bool kept =
            draft.attachments && std::any_of(draft.attachments->begin(), draft.attachments->end(),
                                             [&](const auto& a) { return a.id == id; });
        if (!kept)
            dropped.push_back(std::move(id));
    }
    PARVEX_TRY_VOID(attachments::reclaim_attachments(db, account_id, dropped));
    return {};
}

StoreResult<std::optional<Draft>> read_draft(Connection& db, std::string_view account_id,
                                             std::string_view draft_id) {
    PARVEX_TRY(text, db.query_text("SELECT data FROM drafts WHERE account_id = ?1 AND id = ?2",
                                   account_id, draft_id));
    if (!text)
        return std::optional<Draft>{};
    PARVEX_TRY(draft, parse(*text));
    return std::optional<Draft>{std::move(draft)};
}

StoreResult<std::vector<Draft>> read_drafts(Connection& db, std::string_view account_id) {
    PARVEX_TRY(stmt,
               db.prepare("SELECT data FROM drafts WHERE account_id = ?1 ORDER BY rowid DESC"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id));
    std::vector<Draft> out;
    for (;;) {
        PARVEX_TRY(more, stmt.step());
        if (!more)
            break;
        PARVEX_TRY(draft, parse(stmt.text(0)));
        out.push_back(std::move(draft));
    }
    return out;
}

StoreResult<void> delete_draft(Connection& db, std::string_view account_id,
                               std::string_view draft_id) {
    PARVEX_TRY(ids, attachments::draft_attachment_ids(db, account_id, draft_id));
    PARVEX_TRY_VOID(
        db.execute("DELETE FROM drafts WHERE account_id = ?1 AND id = ?2", account_id, draft_id));
    PARVEX_TRY_VOID(
        db.execute("DELETE FROM scheduled_sends WHERE account_id = ?1 AND draft_id = ?2",
                   account_id, draft_id));
    PARVEX_TRY_VOID(attachments::reclaim_attachments(db, account_id, ids));
    return {};
}

StoreResult<NamedDraft> insert_named_draft(Connection& db, std::string_view account_id,
                                           const Draft& draft) {
    PARVEX_TRY(existing, read_draft(db, account_id, draft.id));
    if (existing)
        return NamedDraft::Exists;
    PARVEX_TRY_VOID(db.execute(
        "INSERT INTO client_draft_ids (account_id, id) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
        account_id, draft.id));
    if (db.changes() == 0)
        return NamedDraft::Gone;
    PARVEX_TRY_VOID(save_draft(db, account_id, draft));
    return NamedDraft::Inserted;
}

}  // namespace parvex_store::drafts
