// One account's Gmail rate-limit cool-down kept in the store, so that it survives a restart:
// the engine's implementation of the request scheduler's CooldownStore. The record lives in the
// metadata row "request-defer:" + account id as compact JSON.
#pragma once

#include <parvex_gmail/requests.hpp>
#include <parvex_store/store.hpp>

#include <string>

namespace parvex_core::budget {

using parvex_gmail::GmailError;
using parvex_gmail::requests::GmailResult;
using parvex_gmail::requests::SavedCooldown;

// A store failure as both operations report it: kind Invalid with the store error's text.
GmailError storage(const parvex_store::StoreError& e);

class StoredCooldown final : public parvex_gmail::requests::CooldownStore {
  public:
    StoredCooldown(std::string account_id, parvex_store::Store store)
        : account_id_(std::move(account_id)), store_(std::move(store)) {}

    // Both block the calling thread until the store's writer answers; the scheduler runs them on
    // the blocking pool. An unreadable row means no record.
    GmailResult<std::optional<SavedCooldown>> load() override;
    GmailResult<void> save(const SavedCooldown& cooldown) override;

    const std::string& account_id() const noexcept { return account_id_; }

  private:
    std::string account_id_;
    parvex_store::Store store_;
};

}  // namespace parvex_core::budget
