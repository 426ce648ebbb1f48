// Each account's sync position and last sync time, read back as one committed state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "parvex_model/sync.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::cursor {

// The stored cursor; the default (all absent) when the account has none.
StoreResult<parvex_model::sync::SyncCursor> cursor(Connection& db, std::string_view account_id);
StoreResult<std::optional<std::int64_t>> last_sync(Connection& db, std::string_view account_id);

}  // namespace parvex_store::cursor
