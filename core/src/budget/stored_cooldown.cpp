#include "parvex_core/budget/stored_cooldown.hpp"

#include <parvex_store/budget.hpp>

namespace parvex_core::budget {

GmailError storage(const parvex_store::StoreError& e) {
    return GmailError::with_message(parvex_gmail::GmailErrorKind::Invalid, e.message());
}

GmailResult<std::optional<SavedCooldown>> StoredCooldown::load() {
    auto r = store_.blocking_with([id = account_id_](parvex_store::Connection& db) {
        return parvex_store::budget::load_cooldown(db, id);
    });
    if (!r.ok())
        return parvex_base::Err{storage(r.error())};
    return std::move(r).value();
}

GmailResult<void> StoredCooldown::save(const SavedCooldown& cooldown) {
    auto r = store_.blocking_atomic([id = account_id_, cooldown](parvex_store::Connection& db) {
        return parvex_store::budget::save_cooldown(db, id, cooldown);
    });
    if (!r.ok())
        return parvex_base::Err{storage(r.error())};
    return {};
}

}  // namespace parvex_core::budget
