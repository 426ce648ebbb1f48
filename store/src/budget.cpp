#include "parvex_store/budget.hpp"

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"

namespace parvex_store::budget {

StoreResult<std::optional<std::string>> preference(Connection& db, std::string_view key) {
    return db.query_text("SELECT value FROM metadata WHERE key = ?1", key);
}

StoreResult<void> set_preference(Connection& db, std::string_view key, std::string_view value) {
    return db.execute(
        "INSERT INTO metadata (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value",
        key, value);
}

std::optional<SavedCooldown> parse_cooldown(std::string_view text) {
    auto read = parvex_model::pacing::read_saved_cooldown(text);
    if (!read.ok())
        return std::nullopt;
    return std::move(read).value();
}

std::string cooldown_json(const SavedCooldown& c) {
    return parvex_model::pacing::saved_cooldown_text(c);
}

StoreResult<std::optional<SavedCooldown>> load_cooldown(Connection& db,
                                                        std::string_view account_id) {
    PARVEX_TRY(text, preference(db, "request-defer:" + std::string(account_id)));
    if (!text)
        return std::optional<SavedCooldown>{};
    return parse_cooldown(*text);
}

StoreResult<void> save_cooldown(Connection& db, std::string_view account_id,
                                const SavedCooldown& cooldown) {
    return set_preference(db, "request-defer:" + std::string(account_id), cooldown_json(cooldown));
}

}  // namespace parvex_store::budget
