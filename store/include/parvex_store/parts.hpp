// Bytes of received message parts kept offline (embedded images stored with a body, attachments
// the owner opened). They count against the offline cache budget like conversation content and
// go with their conversation.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_model/mail.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"
#include "parvex_store/store.hpp"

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

// ---- table functions (run inside the caller's transaction) ----

StoreResult<std::optional<StoredMessage>> stored_message(Connection& db,
                                                         std::string_view account_id,
                                                         std::string_view message_id);

// Writes the parts of a stored message when they fit the cache budget; with `make_room` older
// conversations may be evicted (never the message's own). False when nothing was written.
// Pairs without a partId are dropped first.
StoreResult<bool> save_keyed_parts(Connection& db, std::string_view account_id,
                                   std::string_view message_id, std::vector<KeptPart> parts,
                                   bool make_room);

// Whether `size` more bytes would fit the disk and the byte budget; reserves nothing.
StoreResult<bool> part_fits(Connection& db, std::uint64_t size);

// The partIds kept for a message, in byte order.
StoreResult<std::set<std::string>> kept_part_keys(Connection& db, std::string_view account_id,
                                                  std::string_view message_id);

// The kept bytes of an attachment; none when not kept or when the row does not hold what its
// size says.
StoreResult<std::optional<Bytes>> read_kept_part(Connection& db, std::string_view account_id,
                                                 const parvex_model::mail::Attachment& attachment);

// Up to five conversations whose bodies are not stored, newest first.
StoreResult<std::vector<std::string>> pending_body_ids(Connection& db, std::string_view account_id);

// ---- store forms (jobs on the store's threads) ----

Store::Answer<bool> save_keyed_parts(const Store& store, std::string account_id,
                                     std::string message_id, std::vector<KeptPart> parts,
                                     bool make_room);
Store::Answer<bool> save_parts(const Store& store, std::string account_id, std::string message_id,
                               std::vector<KeptPart> parts);
Store::Answer<bool> save_parts_in_spare_room(const Store& store, std::string account_id,
                                             std::string message_id, std::vector<KeptPart> parts);
Store::Answer<bool> part_fits(const Store& store, std::uint64_t size);
Store::Answer<std::set<std::string>> kept_part_keys(const Store& store, std::string account_id,
                                                    std::string message_id);
// Runs on the read connection: sees only committed parts.
Store::Answer<std::optional<Bytes>> read_kept_part(const Store& store, std::string account_id,
                                                   parvex_model::mail::Attachment attachment);
Store::Answer<std::vector<std::string>> pending_body_ids(const Store& store,
                                                         std::string account_id);

}  // namespace parvex_store::parts
