#include "parvex_store/draft_sync.hpp"

#include <algorithm>
#include <string>

#include "parvex_store/budget.hpp"

namespace parvex_store::draft_sync {

namespace {

std::string key(std::string_view account_id) {
    return "draft-sync:" + std::string(account_id);
}

StoreError invalid() {
    return StoreError{StoreError::Config{"Invalid draft sync state."}};
}

}  // namespace

StoreResult<DraftSyncState> draft_sync_state(Connection& db, std::string_view account_id) {
    PARVEX_TRY(text, budget::preference(db, key(account_id)));
    if (!text)
        return DraftSyncState{};
    auto read = parvex_model::draft_sync::read_draft_sync_text(*text);
    if (!read || !read->is_valid())
        return parvex_base::Err{invalid()};
    return std::move(read).value();
}

StoreResult<void> save_draft_sync_state(Connection& db, std::string_view account_id,
                                        const DraftSyncState& state) {
    if (!state.is_valid())
        return parvex_base::Err{invalid()};
    return budget::set_preference(db, key(account_id),
                                  parvex_model::draft_sync::draft_sync_text(state));
}

StoreResult<void> drop_draft_link(Connection& db, std::string_view account_id,
                                  std::string_view local_id) {
    PARVEX_TRY(state, draft_sync_state(db, account_id));
    std::erase_if(state.links, [&](const auto& link) { return link.local_id == local_id; });
    return save_draft_sync_state(db, account_id, state);
}

}  // namespace parvex_store::draft_sync
