// An account's mail preferences, kept as JSON under "mail-preferences:" + account id, and the
// account rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parvex_model/preferences.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::preferences {

// The stored preferences, or the defaults when none are stored (nothing is written). Members the
// stored object lacks take their defaults, unknown ones are ignored, and an out-of-range
// "afterTriage", "markRead" or "undoSendSeconds" reads as its default. A document that does not
// read or is not valid fails with store.config and stays as it is.
StoreResult<parvex_model::preferences::MailPreferences> preferences(Connection& db,
                                                                    std::string_view account_id);
// Checks the account (first) and the record, then stores it as compact JSON in the record's
// member order. Runs inside the caller's transaction.
StoreResult<void> save_preferences(Connection& db, std::string_view account_id,
                                   const parvex_model::preferences::MailPreferences& prefs);

}  // namespace parvex_store::preferences

namespace parvex_store {

struct AccountRow {
    std::string id;
    std::string email;
    std::string mode;  // "demo" or "gmail"
    bool operator==(const AccountRow&) const = default;
};

// Every account in insertion order.
StoreResult<std::vector<AccountRow>> accounts(Connection& db);
// Inserts the account or updates its address; a new account takes over the badge preference
// that all other readable accounts agree on. Runs inside the caller's transaction.
StoreResult<void> ensure_account(Connection& db, std::string_view id, std::string_view email,
                                 std::string_view mode);

}  // namespace parvex_store
