// Attachment previews as files: the cache under the data directory ("thumbnails", one folder per
// account named by the SHA-256 of its id, one PNG per preview named by the SHA-256 of its key),
// one render per preview however many ask, at most 32 previews pending and 2 rendering at once.
//
// The cache keeps to 65,108,864 bytes: when a new preview would pass that, the least recently
// used previews are deleted first (serving a preview marks it used), so new previews never stop
// for good. Temporary files that an earlier run left behind are swept when the engine opens,
// before anything counts the cache's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <parvex_base/async/task.hpp>
#include <parvex_model/draft.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_store/parts.hpp>

#include "parvex_core/documents/services.hpp"
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

namespace parvex_core::thumbnails {

using parvex_base::async::Task;
using parvex_core::engine::Engine;

inline constexpr std::uint64_t kCacheBudget = 65'108'864;
inline constexpr std::uint64_t kPreviewSizeLimit = 25'000'000;
inline constexpr std::string_view kStoppedText = "Preview rendering stopped.";

// What the preview procedure needs of an attachment.
struct PreviewSource {
    std::string id;
    std::string name;
    std::optional<std::string> message_id;  // none for a draft attachment
    std::optional<std::string> content_type;
    std::uint64_t size = 0;

    static PreviewSource of(const parvex_model::mail::Attachment& a);
    static PreviewSource of(const parvex_model::draft::DraftAttachment& a);
};

std::string sha256_hex(std::string_view bytes);
std::string account_hash(std::string_view account_id);
// SHA-256 of the compact JSON ["v1", id, message id or "draft", size].
std::string key_hash(const PreviewSource& source);

// The total size of the files below a folder (links are counted, never followed).
std::uint64_t directory_bytes(const std::filesystem::path& folder);
// Deletes the least recently used previews below the cache root until `incoming` more bytes fit
// the budget; false when they cannot.
bool make_room(const std::filesystem::path& root, std::uint64_t incoming);
// Removes temporary render files (".render-…") below the cache root; the engine calls it once
// when it opens, before any render can have started.
void sweep_render_leftovers(const std::filesystem::path& root);

// The preview of a message attachment (stored copy, else downloaded when it could also be fetched
// ahead of time), of a draft attachment (its uploaded bytes), or of bytes the caller holds.
// Each answers the preview file's path, or none.
Task<EngineResult<std::optional<std::string>>> attachment_thumbnail(
    std::shared_ptr<Engine> engine, documents::Services& services, std::string account_id,
    std::string thread_id, parvex_model::mail::Attachment attachment);
Task<EngineResult<std::optional<std::string>>> draft_attachment_thumbnail(
    std::shared_ptr<Engine> engine, documents::Services& services, std::string account_id,
    parvex_model::draft::DraftAttachment attachment);
Task<EngineResult<std::optional<std::string>>> render_attachment_thumbnail_from_bytes(
    std::shared_ptr<Engine> engine, documents::Services& services, std::string account_id,
    parvex_model::mail::Attachment attachment, parvex_store::parts::Bytes bytes);

}  // namespace parvex_core::thumbnails
