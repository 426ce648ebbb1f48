// The per-account draft-sync state, kept as JSON in the metadata table under "draft-sync:" and
// the account id. Every function runs inside its caller's transaction.
#pragma once

#include <string_view>

#include "parvex_model/draft_sync.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::draft_sync {

using parvex_model::draft_sync::DraftSyncState;

// The stored state, or the default one when none is stored.
StoreResult<DraftSyncState> draft_sync_state(Connection& db, std::string_view account_id);
// Checks the state, then replaces the stored one with it.
StoreResult<void> save_draft_sync_state(Connection& db, std::string_view account_id,
                                        const DraftSyncState& state);
// Removes every link of the local draft and saves the state again.
StoreResult<void> drop_draft_link(Connection& db, std::string_view account_id,
                                  std::string_view local_id);

}  // namespace parvex_store::draft_sync
