// Cached sender and account pictures, found or not, kept until the expiry the caller gives, and
// the switch that turns sender logos off. The Store methods over the cache are declared in
// store.hpp; this header holds the entry record, the limits and the plain reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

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

// ---- plain reads over a connection (writer or read connection) ----

// Sender logos are on unless the stored switch is exactly "false".
StoreResult<bool> sender_logos(Connection& db);
// The unexpired entry under `key`; an entry expiring exactly at `now` is gone.
StoreResult<std::optional<AvatarEntry>> avatar(Connection& db, std::string_view key,
                                               std::int64_t now);

}  // namespace parvex_store::avatars
