// Cached sender and account pictures, found or not, kept until the expiry the caller gives, and
// the switch that turns sender logos off. The Store methods over the cache are declared in
// store.hpp; this header holds the entry record, the limits and the plain reads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// ---- change marks (writer connection only) ----
// The avatar worker keeps the senders of every stored conversation between background ticks and
// reads again only what changed: temporary triggers on the writer connection mark each
// conversation whose messages are added, removed, moved or have their metadata rewritten other
// than by a change of labels alone (which leaves their senders), and each avatar key written or
// removed, with a rising sequence number. Marks live as long as the connection and follow commit and
// rollback like any other write.
StoreResult<void> install_change_marks(Connection& db);

struct ChangeMarks {
    std::int64_t seq = 0;                    // the newest mark of the connection
    std::vector<std::string> conversations;  // of the account, marked after the asked mark
    std::vector<std::string> avatar_keys;    // marked after the asked mark
};
StoreResult<ChangeMarks> changes_since(Connection& db, std::string_view account_id,
                                       std::int64_t conversations_after,
                                       std::int64_t avatars_after);

// The conversations' row ids (their stored order, newest stored last): of every conversation of
// the account, or of the given ids (absent ids are left out).
StoreResult<std::vector<std::pair<std::string, std::int64_t>>> conversation_order(
    Connection& db, std::string_view account_id, const std::optional<std::vector<std::string>>& ids);

// The expiry of each row: of every row, or of the given keys (absent keys are left out).
StoreResult<std::map<std::string, std::int64_t>> avatar_expiries(
    Connection& db, const std::optional<std::vector<std::string>>& keys);

}  // namespace parvex_store::avatars
