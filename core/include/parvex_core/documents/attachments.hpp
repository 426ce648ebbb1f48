// Attachment bytes: reading one attachment (a local copy first, else Gmail, never more than
// 25,000,000 bytes), keeping fetched parts for offline reading, the app-wide automatic-download
// preferences, and how much may be fetched ahead of the user's request on the network the client
// last reported. Also attaching local files to drafts and removing them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <parvex_base/async/task.hpp>
#include <parvex_model/draft.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_store/parts.hpp>

#include "parvex_core/documents/services.hpp"
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

namespace parvex_core::attachments {

using parvex_base::async::Task;
using parvex_core::engine::Engine;
using parvex_store::parts::Bytes;
using parvex_store::parts::KeptPart;

// The largest attachment downloaded, previewed or attached in total to one draft.
inline constexpr std::uint64_t kAttachmentLimit = 25'000'000;
// The cap per attachment for ahead-of-time downloads on a metered network.
inline constexpr std::uint64_t kMeteredCap = 5'000'000;
inline constexpr std::uint64_t kDefaultDownloadBytes = 5'000'000;

inline constexpr std::string_view kTooLargeText =
    "This attachment exceeds the 25 MB download limit. Download it in Gmail.";
inline constexpr std::string_view kInvalidAttachmentText = "Gmail returned an invalid attachment.";
inline constexpr std::string_view kUnofferedSizeText =
    "Choose one of the offered attachment sizes.";

enum class DownloadPolicy : std::uint8_t { Always, Unmetered, Never };

// A request context of three bytes: (first, second, third).
constexpr std::uint32_t request_context(std::uint8_t first, std::uint8_t second,
                                        std::uint8_t third) {
    return (std::uint32_t{first} << 16) | (std::uint32_t{second} << 8) | std::uint32_t{third};
}

struct ReadAttachment {
    Bytes bytes;
    bool fetched = false;  // from Gmail in this call, not from a local copy
};

// Local copy first (draft upload, inline data, kept part), else Gmail under `context`.
Task<EngineResult<ReadAttachment>> read_attachment(std::shared_ptr<Engine> engine,
                                                   documents::Services& services,
                                                   std::string account_id,
                                                   parvex_model::mail::Attachment attachment,
                                                   std::uint32_t context);
// read_attachment with the context (0, flag, 0), for callers that want the bytes only.
Task<EngineResult<Bytes>> attachment_bytes(std::shared_ptr<Engine> engine,
                                           documents::Services& services, std::string account_id,
                                           parvex_model::mail::Attachment attachment,
                                           std::uint8_t flag);
// The local copies only; nothing when there is none.
Task<EngineResult<std::optional<Bytes>>> stored_attachment(
    std::shared_ptr<Engine> engine, std::string account_id,
    parvex_model::mail::Attachment attachment);
// Stores fetched bytes as kept parts of a stored message; failures are logged, never returned.
Task<void> keep_parts(std::shared_ptr<Engine> engine, std::string account_id,
                      std::string message_id, std::vector<KeptPart> parts);

// Reading the stored preferences: anything unreadable reads as the defaults (unmetered,
// 5,000,000 bytes).
DownloadPolicy parse_download_policy(const std::optional<std::string>& stored);
std::uint64_t parse_download_bytes(const std::optional<std::string>& stored);
std::string_view policy_text(DownloadPolicy policy);

Task<EngineResult<std::pair<DownloadPolicy, std::uint64_t>>> attachment_downloads(
    std::shared_ptr<Engine> engine);
Task<EngineResult<void>> set_attachment_downloads(std::shared_ptr<Engine> engine,
                                                  DownloadPolicy policy);
// Only 1,000,000, 5,000,000 or 8,000,000; anything else is refused and nothing is written.
Task<EngineResult<void>> set_attachment_download_bytes(std::shared_ptr<Engine> engine,
                                                       std::uint64_t bytes);

// Records the client's network report (its wall-clock stamp in ms; the monotonic time is added).
void note_network(documents::Services& services, NetworkKind network, std::int64_t wall_ms);

// The byte limit up to which attachments of a conversation whose newest message is dated
// `newest` may be fetched ahead of time; nothing when none may be now.
Task<EngineResult<std::optional<std::uint64_t>>> ahead_limit(std::shared_ptr<Engine> engine,
                                                             documents::Services& services,
                                                             std::string account_id,
                                                             std::int64_t newest);

// The limit by network and policy once the report is fresh (the table of the download rules).
std::optional<std::uint64_t> limit_for(NetworkKind network, DownloadPolicy policy,
                                       std::uint64_t bytes);

// ---- attaching files to drafts ----

inline constexpr std::string_view kScheduledDraftText =
    "Cancel the scheduled delivery before editing this draft.";
inline constexpr std::string_view kDraftGoneText = "This draft no longer exists.";
inline constexpr std::string_view kStaleAttachText =
    "This draft changed elsewhere. Reload it before attaching files.";
inline constexpr std::string_view kStaleEditText =
    "This draft changed elsewhere. Reload it before editing.";
inline constexpr std::string_view kUnreadableFileText = "The selected file could not be read.";
inline constexpr std::string_view kFoldersText = "Choose files, not folders.";
inline constexpr std::string_view kTotalText = "Attachments must total 25 MB or less.";
inline constexpr std::string_view kEmptyFileText = "Empty files cannot be attached.";

// The name a file is attached under: the path's final component without NUL, line feed and
// carriage return characters, "attachment" when nothing is left.
std::string attachment_name(std::string_view path);
// The registered MIME type of the name's extension, "application/octet-stream" when it has none
// or the table does not know it.
std::string content_type_for_name(std::string_view name);
// A random version-4 UUID in its hyphenated lower-case form.
std::string new_attachment_id();

Task<EngineResult<parvex_model::draft::Draft>> attach_files(
    std::shared_ptr<Engine> engine, documents::Services& services, std::string account_id,
    std::string draft_id, std::vector<std::string> paths, std::int64_t expected_updated_at);
Task<EngineResult<parvex_model::draft::Draft>> remove_attachment(
    std::shared_ptr<Engine> engine, documents::Services& services, std::string account_id,
    std::string draft_id, std::string attachment_id, std::int64_t expected_updated_at);

}  // namespace parvex_core::attachments
