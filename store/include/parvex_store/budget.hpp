// The metadata table: one text value under one text key. Every per-account record and store-wide
// setting is read and written through these two functions, inside the caller's transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parvex_model/pacing.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::budget {

StoreResult<std::optional<std::string>> preference(Connection& db, std::string_view key);
StoreResult<void> set_preference(Connection& db, std::string_view key, std::string_view value);

// The Gmail request cool-down kept per account under "request-defer:" + account id.
using SavedCooldown = parvex_model::pacing::SavedCooldown;

// Reads a stored cool-down text (object with members in any order, or the array
// [until, durationMs, dailyLimit]); none for anything unreadable.
std::optional<SavedCooldown> parse_cooldown(std::string_view text);
std::string cooldown_json(const SavedCooldown& cooldown);
// Load and save on a connection (the caller runs them as blocking writer jobs).
StoreResult<std::optional<SavedCooldown>> load_cooldown(Connection& db,
                                                        std::string_view account_id);
StoreResult<void> save_cooldown(Connection& db, std::string_view account_id,
                                const SavedCooldown& cooldown);

}  // namespace parvex_store::budget
