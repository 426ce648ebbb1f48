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
    auto parsed = parvex_base::json::parse(text, parvex_base::json::Duplicates::Refuse);
    if (!parsed)
        return std::nullopt;
    const nlohmann::json& v = *parsed;
    const nlohmann::json* until = nullptr;
    const nlohmann::json* duration = nullptr;
    const nlohmann::json* daily = nullptr;
    if (v.is_object()) {
        auto find = [&](const char* key) -> const nlohmann::json* {
            auto it = v.find(key);
            return it == v.end() ? nullptr : &*it;
        };
        until = find("until");
        duration = find("durationMs");
        daily = find("dailyLimit");
    } else if (v.is_array() && v.size() == 3) {
        until = &v[0];
        duration = &v[1];
        daily = &v[2];
    } else {
        return std::nullopt;
    }
    if (until == nullptr || duration == nullptr || daily == nullptr)
        return std::nullopt;
    SavedCooldown out;
    if (!parvex_base::json::read_json(*until, out.until).ok())
        return std::nullopt;
    if (!parvex_base::json::read_json(*duration, out.duration_ms).ok())
        return std::nullopt;
    if (!parvex_base::json::read_json(*daily, out.daily_limit).ok())
        return std::nullopt;
    return out;
}

std::string cooldown_json(const SavedCooldown& c) {
    return "{\"until\":" + std::to_string(c.until) +
           ",\"durationMs\":" + std::to_string(c.duration_ms) +
           ",\"dailyLimit\":" + (c.daily_limit ? "true" : "false") + "}";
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
