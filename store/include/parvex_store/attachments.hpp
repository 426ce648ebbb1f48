// Attachment bytes of drafts: which ones a conversation references, and reclaiming the ones
// nothing references any more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::attachments {

// Distinct localId values of the attachments of one stored conversation's messages.
StoreResult<std::vector<std::string>> thread_local_attachment_ids(Connection& db,
                                                                  std::string_view account_id,
                                                                  std::string_view thread_id);

// Deletes the blobs among the candidates (every blob of the account without a list) that no
// draft, send in flight or stored sent message references, recording a tombstone for each.
StoreResult<std::int64_t> reclaim_attachments(
    Connection& db, std::string_view account_id,
    const std::optional<std::vector<std::string>>& candidates);

}  // namespace parvex_store::attachments
