// The mailbox database's schema: an ordered list of numbered migrations, the schema version in
// PRAGMA user_version, and a runner that applies every missing migration in one transaction.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::schema {

// The number of migrations this program knows: the newest schema version it can open.
inline constexpr int kSchemaVersion = 13;

struct MigrationStep {
    std::string_view sql;
    // Runs after the text inside the same transaction; its error text ends the run.
    std::function<StoreResult<void>(Connection&)> hook;
};

// The migrations in order (index 0 is migration 1).
const std::vector<MigrationStep>& migrations();

// The stored schema version.
StoreResult<int> user_version(Connection& db);

// Fails with StoreError::TooNew when the stored version is above the newest known one.
StoreResult<void> refuse_newer(Connection& db);

// Applies every missing migration of `steps` (default: the store's) in one "BEGIN DEFERRED"
// transaction and sets the version. A database ahead of the list gives StoreError::TooNew, any
// other failure StoreError::Migration, after which the database keeps its old version and content.
StoreResult<void> migrate(Connection& db);
StoreResult<void> migrate(Connection& db, const std::vector<MigrationStep>& steps);

}  // namespace parvex_store::schema
