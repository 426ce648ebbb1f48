// Attachment bytes of drafts: which ones a conversation references, and reclaiming the ones
// nothing references any more.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_model/draft.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::attachments {

// Distinct localId values of the attachments of one stored conversation's messages.
StoreResult<std::vector<std::string>> thread_local_attachment_ids(Connection& db,
                                                                  std::string_view account_id,
                                                                  std::string_view thread_id);

// Stores (or replaces) the bytes of a draft's attachment; refuses bytes whose count is not the
// declared size.
StoreResult<void> save_attachment(Connection& db, std::string_view account_id,
                                  const parvex_model::draft::DraftAttachment& attachment,
                                  std::span<const std::uint8_t> bytes);

// The bytes of an attachment as the draft lists it; refused ("store.refused") when they are
// missing or no longer match the draft's name, size and content type.
StoreResult<std::vector<std::uint8_t>> attachment(
    Connection& db, std::string_view account_id,
    const parvex_model::draft::DraftAttachment& attachment);

// The attachment ids of one stored draft, in the draft's order; empty when it is not stored.
StoreResult<std::vector<std::string>> draft_attachment_ids(Connection& db,
                                                           std::string_view account_id,
                                                           std::string_view draft_id);

// Deletes the blobs among the candidates (every blob of the account without a list) that no
// draft, send in flight or stored sent message references, recording a tombstone for each.
StoreResult<std::int64_t> reclaim_attachments(
    Connection& db, std::string_view account_id,
    const std::optional<std::vector<std::string>>& candidates);

}  // namespace parvex_store::attachments
