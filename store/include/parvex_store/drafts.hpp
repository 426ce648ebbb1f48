// Local drafts: one `drafts` row per draft, attachments held by reference in the blob table, and
// client-chosen draft ids registered so that they are never reused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parvex_model/draft.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::drafts {

using parvex_model::draft::Draft;

// Outcome of creating a draft under a client-chosen id.
enum class NamedDraft : std::uint8_t {
    Inserted,  // stored, and the id registered
    Exists,    // a draft with this id is stored; nothing written
    Gone,      // the id was used before and its draft sent or discarded; nothing written
};

// Inserts or replaces the draft (keeping its place in the listing) and reclaims the bytes of
// the attachments it dropped.
StoreResult<void> save_draft(Connection& db, std::string_view account_id, const Draft& draft);
StoreResult<std::optional<Draft>> read_draft(Connection& db, std::string_view account_id,
                                             std::string_view draft_id);
// Every draft of the account, the one first stored last coming first.
StoreResult<std::vector<Draft>> read_drafts(Connection& db, std::string_view account_id);
// Deletes the draft and its waiting send, then reclaims its attachments' bytes.
StoreResult<void> delete_draft(Connection& db, std::string_view account_id,
                               std::string_view draft_id);
StoreResult<NamedDraft> insert_named_draft(Connection& db, std::string_view account_id,
                                           const Draft& draft);

}  // namespace parvex_store::drafts
