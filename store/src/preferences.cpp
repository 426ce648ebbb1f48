#include "parvex_store/preferences.hpp"

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_store/budget.hpp"

namespace parvex_store::preferences {

using parvex_model::preferences::MailPreferences;

StoreResult<MailPreferences> preferences(Connection& db, std::string_view account_id) {
    PARVEX_TRY(text, budget::preference(db, "mail-preferences:" + std::string(account_id)));
    if (!text)
        return MailPreferences::defaults();
    auto read =
        parvex_base::json::read_text<MailPreferences>(*text, parvex_base::json::Duplicates::Refuse);
    if (!read || !read->is_valid()) {
        return parvex_base::Err{StoreError{
            StoreError::Config{"Saved mailbox data is invalid. The database was preserved."}}};
    }
    return std::move(read).value();
}

StoreResult<void> save_preferences(Connection& db, std::string_view account_id,
                                   const MailPreferences& prefs) {
    PARVEX_TRY(found, db.query_text("SELECT id FROM accounts WHERE id = ?1", account_id));
    if (!found)
        return parvex_base::Err{StoreError{StoreError::Config{"Unknown mailbox account."}}};
    if (!prefs.is_valid()) {
        return parvex_base::Err{StoreError{StoreError::Config{"Invalid mail preferences."}}};
    }
    return budget::set_preference(db, "mail-preferences:" + std::string(account_id),
                                  parvex_base::json::to_text(prefs));
}

}  // namespace parvex_store::preferences

namespace parvex_store {

StoreResult<std::vector<AccountRow>> accounts(Connection& db) {
    PARVEX_TRY(stmt, db.prepare("SELECT id, email, mode FROM accounts ORDER BY rowid"));
    std::vector<AccountRow> out;
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        out.push_back({stmt.text(0), stmt.text(1), stmt.text(2)});
    }
    return out;
}

StoreResult<void> ensure_account(Connection& db, std::string_view id, std::string_view email,
                                 std::string_view mode) {
    PARVEX_TRY(existed, db.query_int("SELECT 1 FROM accounts WHERE id = ?1", id));
    PARVEX_TRY_VOID(db.execute(
        "INSERT INTO accounts (id, email, mode) VALUES (?1, ?2, ?3) ON CONFLICT(id) DO UPDATE "
        "SET email = excluded.email",
        id, email, mode));
    if (existed)
        return {};
    std::vector<std::string> others;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT id FROM accounts WHERE id != ?1"));
        PARVEX_TRY_VOID(stmt.bind_all(id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            others.push_back(stmt.text(0));
        }
    }
    std::optional<parvex_model::preferences::BadgeCount> agreed;
    for (const auto& other : others) {
        auto prefs = preferences::preferences(db, other);
        if (!prefs)
            continue;  // unreadable preferences never block a new account
        if (agreed && *agreed != prefs->badge)
            return {};
        agreed = prefs->badge;
    }
    if (!agreed)
        return {};
    auto mine = preferences::preferences(db, id);
    if (!mine)
        return {};
    if (mine->badge == *agreed)
        return {};
    mine->badge = *agreed;
    return preferences::save_preferences(db, id, *mine);
}

}  // namespace parvex_store
