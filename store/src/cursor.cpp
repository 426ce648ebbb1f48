#include "parvex_store/cursor.hpp"

namespace parvex_store::cursor {

StoreResult<parvex_model::sync::SyncCursor> cursor(Connection& db, std::string_view account_id) {
    PARVEX_TRY(text,
               db.query_text("SELECT data FROM sync_cursors WHERE account_id = ?1", account_id));
    if (!text)
        return parvex_model::sync::SyncCursor{};
    auto read = parvex_model::sync::read_sync_cursor(*text);
    if (!read)
        return parvex_base::Err{StoreError{StoreError::Json{read.error().to_string()}}};
    if (auto check = read->check(); !check) {
        return parvex_base::Err{StoreError{StoreError::Model{check.error().to_string()}}};
    }
    return std::move(read).value();
}

StoreResult<std::optional<std::int64_t>> last_sync(Connection& db, std::string_view account_id) {
    return db.query_int("SELECT last_sync FROM accounts WHERE id = ?1", account_id);
}

}  // namespace parvex_store::cursor
