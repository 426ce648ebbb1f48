// Bytes of received message parts kept offline (embedded images stored with a body, attachments
// the owner opened). They count against the offline cache budget like conversation content and
// go with their conversation. The Store methods that keep, list and read them are declared in
// store.hpp; this header holds their records and the one table function they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_model/mail.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::parts {

// Added to the bytes of a parts write for the disk capacity check.
inline constexpr std::int64_t kWriteOverhead = 4096;
// At most this many conversations are listed as waiting for their bodies.
inline constexpr std::int64_t kPendingBodyLimit = 5;

using Bytes = std::vector<std::uint8_t>;
// A part to keep: the attachment that describes it (only its partId keys the row) and its bytes.
using KeptPart = std::pair<parvex_model::mail::Attachment, Bytes>;

// The stored conversation that holds a message: its id and sort date.
struct StoredMessage {
    std::string thread_id;
    std::int64_t sort_date = 0;
    bool operator==(const StoredMessage&) const = default;
};

// Runs inside the caller's transaction. None when the message is not stored in the account, or
// its conversation is gone.
StoreResult<std::optional<StoredMessage>> stored_message(Connection& db,
                                                         std::string_view account_id,
                                                         std::string_view message_id);

// Keeps the parts of a stored message inside the caller's transaction, as Store::save_keyed_parts
// does in its own: parts without a partId are dropped; false when nothing was written.
StoreResult<bool> save_parts(Connection& db, std::string_view account_id,
                             std::string_view message_id, std::vector<KeptPart> kept,
                             bool make_room);

// The bodies of the Store's jobs of the same purpose, for callers that run them on a store
// thread themselves (the awaitable forms in awaitable.hpp).
StoreResult<bool> part_fits_in(Connection& db, std::uint64_t size);
StoreResult<std::optional<Bytes>> read_kept_part_in(Connection& db, std::string_view account_id,
                                                    const parvex_model::mail::Attachment& attachment);

}  // namespace parvex_store::parts
