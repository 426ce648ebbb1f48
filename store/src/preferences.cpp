#include "parvex_store/preferences.hpp"

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_store/budget.hpp"

namespace parvex_store::preferences {

using parvex_model::preferences::MailPreferences;

namespace {

std::string key(std::string_view account_id) {
    return "mail-preferences:" + std::string(account_id);
}

StoreError invalid_saved() {
    return StoreError{
        StoreError::Config{"Saved mailbox data is invalid. The database was preserved."}};
}

bool is_one_of(const nlohmann::json& value, std::initializer_list<std::string_view> names) {
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    return std::find(names.begin(), names.end(), text) != names.end();
}

// Older builds and hand edits may leave these three out of range; they read as their defaults
// instead of making the whole document unreadable.
void normalise(nlohmann::json& merged) {
    if (!is_one_of(merged["afterTriage"], {"previous", "next", "list"}))
        merged["afterTriage"] = "next";
    if (!is_one_of(merged["markRead"], {"delayed", "opened", "manually"}))
        merged["markRead"] = "opened";
    const nlohmann::json& undo = merged["undoSendSeconds"];
    bool allowed = false;
    if (undo.is_number_unsigned()) {
        const auto n = undo.get<std::uint64_t>();
        allowed = n == 0 || n == 5 || n == 10 || n == 20;
    } else if (undo.is_number_integer()) {
        const auto n = undo.get<std::int64_t>();
        allowed = n == 0 || n == 5 || n == 10 || n == 20;
    }
    if (!allowed)
        merged["undoSendSeconds"] = 10;
}

}  // namespace

StoreResult<MailPreferences> preferences(Connection& db, std::string_view account_id) {
    PARVEX_TRY(text, budget::preference(db, key(account_id)));
    if (!text)
        return MailPreferences::defaults();
    // Members the stored document lacks keep their defaults, so documents written before a
    // member existed still read.
    nlohmann::json merged = parvex_base::json::to_value(MailPreferences::defaults());
    auto stored = parvex_base::json::parse(*text, parvex_base::json::Duplicates::LastWins);
    // Only the object form counts (the record reader alone would also take an array).
    if (!stored || !stored->is_object())
        return parvex_base::Err{invalid_saved()};
    for (auto& [name, value] : stored->items())
        merged[name] = std::move(value);
    normalise(merged);
    auto read = parvex_base::json::read<MailPreferences>(merged);
    if (!read || !read->is_valid())
        return parvex_base::Err{invalid_saved()};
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
    // The record's compact text keeps the stored member order (and sorted "splitIcons").
    return budget::set_preference(db, key(account_id), parvex_base::json::to_text(prefs));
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
