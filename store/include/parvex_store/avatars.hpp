// Cached sender and account pictures, found or not, kept until the expiry the caller gives, and
// the switch that turns sender logos off.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"
#include "parvex_store/store.hpp"

namespace parvex_store::avatars {

using Bytes = std::vector<std::uint8_t>;

// Keys with this prefix are sender pictures: subject to the switch and the only ones evicted.
inline constexpr std::string_view kSenderPrefix = "sender:";
inline constexpr std::string_view kSenderLogosKey = "sender-logos";
inline constexpr std::size_t kMaxKeyBytes = 600;
inline constexpr std::size_t kMaxPictureBytes = 262144;
// Limits over every row other than the one being written.
inline constexpr std::int64_t kMaxOtherRows = 9999;
inline constexpr std::int64_t kMaxPictureTotal = 67108864;

// A live cache entry; no picture means a remembered miss.
struct AvatarEntry {
    std::optional<Bytes> png;
    std::int64_t expires_at = 0;
    bool operator==(const AvatarEntry&) const = default;
};

// ---- table functions (run inside the caller's transaction) ----

// Sender logos are on unless the stored switch is exactly "false".
StoreResult<bool> sender_logos(Connection& db);
// Turning logos off also forgets every sender entry.
StoreResult<void> set_sender_logos(Connection& db, bool on);
// The unexpired entry under `key`.
StoreResult<std::optional<AvatarEntry>> avatar(Connection& db, std::string_view key,
                                               std::int64_t now);
// The given keys that have an unexpired entry, with or without a picture.
StoreResult<std::set<std::string>> known_avatars(Connection& db,
                                                 const std::vector<std::string>& keys,
                                                 std::int64_t now);
// Stores an entry until `until`, evicting sender entries to stay within the cache's limits.
// False (and nothing stored) when the entry or the cache cannot be brought within them.
StoreResult<bool> save_avatar_until(Connection& db, std::string_view key,
                                    const std::optional<Bytes>& picture, std::int64_t now,
                                    std::int64_t until);

// ---- store forms (jobs on the writer thread) ----

Store::Answer<bool> sender_logos(const Store& store);
Store::Answer<void> set_sender_logos(const Store& store, bool on);
Store::Answer<std::optional<AvatarEntry>> avatar(const Store& store, std::string key,
                                                 std::int64_t now);
Store::Answer<std::set<std::string>> known_avatars(const Store& store,
                                                   std::vector<std::string> keys, std::int64_t now);
Store::Answer<bool> save_avatar_until(const Store& store, std::string key,
                                      std::optional<Bytes> picture, std::int64_t now,
                                      std::int64_t until);

}  // namespace parvex_store::avatars
