// App-wide settings on the wire (`Settings`), the automatic-download policy and the network kinds,
// the offline cache status, and the parameters of `settings.set`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "parvex_protocol/preferences.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

enum class AttachmentDownloads : std::uint8_t { Always, Unmetered, Never };
enum class Network : std::uint8_t { Unmetered, Metered, Constrained };

std::string_view wire_name(AttachmentDownloads value) noexcept;
std::string_view wire_name(Network value) noexcept;

struct Settings {
    std::string theme = "system";
    std::string light_palette = "default";
    std::string dark_palette = "default";
    std::string density = "comfortable";
    std::string accent = "iris";
    std::string signature;
    bool load_remote_images = false;
    bool sender_logos = true;
    AttachmentDownloads attachment_downloads = AttachmentDownloads::Unmetered;
    std::uint64_t attachment_download_bytes = 5'000'000;
    std::string default_send_account;  // defaulted: a missing key reads as empty text
    friend bool operator==(const Settings&, const Settings&) = default;
};

// The state of an account's offline cache. `state` is text: "downloading", "paused",
// "complete" or "idle" are the words the engine writes.
struct CacheStatus {
    std::string state = "idle";
    std::string message;
    bool inbox_complete = true;
    std::uint64_t stored_threads = 0;
    std::uint64_t used_bytes = 0;
    std::uint64_t max_bytes = 0;
    OfflineRange range;
    bool can_load_more = false;
    bool user_facing = true;
    friend bool operator==(const CacheStatus&, const CacheStatus&) = default;
};

json::Status read_json(const nlohmann::json& v, AttachmentDownloads& out);
json::Status read_json(const nlohmann::json& v, Network& out);
json::Status read_json(const nlohmann::json& v, Settings& out);
json::Status read_json(const nlohmann::json& v, CacheStatus& out);
void write_json(json::Writer& w, AttachmentDownloads value);
void write_json(json::Writer& w, Network value);
void write_json(json::Writer& w, const Settings& settings);
void write_json(json::Writer& w, const CacheStatus& status);

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::settings {

// The parameters of `settings.set`: `accountId` and any of the 19 settings to change; an absent
// key and null both mean no change.
struct SettingsSetParams {
    std::string account_id;
    std::optional<std::string> theme;
    std::optional<std::string> light_palette;
    std::optional<std::string> dark_palette;
    std::optional<std::string> density;
    std::optional<std::string> accent;
    std::optional<std::string> signature;
    std::optional<bool> signature_replies;
    std::optional<bool> default_reply_all;
    std::optional<snapshot::MarkRead> mark_read;
    std::optional<std::uint32_t> undo_send_seconds;
    std::optional<bool> sync_drafts;
    std::optional<bool> load_remote_images;
    std::optional<bool> sender_logos;
    std::optional<snapshot::AttachmentDownloads> attachment_downloads;
    std::optional<std::uint64_t> attachment_download_bytes;
    std::optional<bool> notifications;
    std::optional<std::string> notify_for;
    std::optional<snapshot::BadgeCount> badge;
    std::optional<std::string> default_send_account;

    // The value checks that follow the reading: appearance texts of 1 to 32 bytes, a signature
    // of at most 16384 characters, notifyFor of 1 to 1024 bytes, undoSendSeconds 0, 5, 10 or 20,
    // attachmentDownloadBytes 1000000, 5000000 or 8000000, a defaultSendAccount of at most 512
    // characters without NUL. Whether a named send account is signed in is the method's check.
    bool values_acceptable() const;

    friend bool operator==(const SettingsSetParams&, const SettingsSetParams&) = default;
};

json::Status read_json(const nlohmann::json& v, SettingsSetParams& out);
void write_json(json::Writer& w, const SettingsSetParams& params);

}  // namespace parvex_protocol::settings
