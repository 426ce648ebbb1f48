// Attachment bytes written to disk for the user, in two places with two owners.
//
// Saved downloads go into the downloads folder ("Parvex" inside "Downloads" of the home folder)
// under a fresh time-stamped name: the file belongs to the user and is never removed, renamed or
// overwritten. Previews go into "attachment-previews" of the data directory: the engine owns
// them, reuses one while it is exactly what was written, and empties the folder at the next
// start. Beside each preview a record holds the SHA-256 of the bytes written; a preview whose
// content no longer matches it is the user's edited file and is moved into the downloads folder
// under a fresh name, never removed or replaced.
//
// Every operation here blocks on the file system: run it on the blocking pool. Failures are the
// platform's I/O error codes; running out of names is `file_exists`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <parvex_base/result.hpp>

namespace parvex_model::mail {
struct Attachment;
}

namespace parvex_rpc::attachment_files {

namespace fs = std::filesystem;

template <typename T>
using IoResult = parvex_base::Result<T, std::error_code>;

inline constexpr std::string_view kPreviewsFolder = "attachment-previews";
// The largest preview that can count as written (the download limit).
inline constexpr std::uint64_t kPreviewByteLimit = 25'000'000;
// Names tried per operation: the plain one and 1 to 99.
inline constexpr int kNameAttempts = 100;

// $HOME/Downloads/Parvex; none when HOME is not set (or empty).
std::optional<fs::path> default_downloads_dir();

// A newly created, empty file in `folder` (created with its missing parents, mode 0700) named
// "<stamp>-<name>", else "<stamp>-<n>-<name>" for n = 1..99; mode 0600. The caller owns `fd`.
struct NewFile {
    fs::path path;
    int fd = -1;
};
IoResult<NewFile> new_download(const fs::path& folder, std::string_view name);
// The same with a given time stamp (milliseconds since 1970).
IoResult<NewFile> new_download_at(const fs::path& folder, std::string_view name,
                                  std::int64_t stamp);

// The record beside a preview: ".<name>.sha256"; none unless the name is an ordinary UTF-8 name.
std::optional<fs::path> record(const fs::path& preview);
// True only when the preview is a regular file (not a link) of at most 25,000,000 bytes whose
// SHA-256 equals its record's text exactly.
bool as_written(const fs::path& preview);
// True when the preview may be reused as it is; otherwise a changed regular file was moved into
// `downloads` (or there was nothing usable) and the answer is false.
IoResult<bool> kept_preview(const fs::path& preview, const fs::path& downloads);
// Moves a changed preview into `downloads` under a fresh name (mode 0600); its new path.
IoResult<fs::path> rescue(const fs::path& preview, const fs::path& downloads);
// Publishes `bytes` under `final_path` through a temporary dot-name and a hard link, writing the
// record first; an existing changed file there is rescued, never overwritten.
IoResult<fs::path> write_preview(const fs::path& final_path, std::span<const std::uint8_t> bytes,
                                 const fs::path& downloads);
// Writes `bytes` into a new file of `downloads`; a partly written file stays on failure.
IoResult<fs::path> save_download(const fs::path& downloads, std::string_view name,
                                 std::span<const std::uint8_t> bytes);
// Rescues every changed preview below `folder`, then removes the folder; on the first failure
// the folder stays (for the next start) and that failure is answered.
IoResult<void> settle(const fs::path& folder, const fs::path& downloads);

// The start-up step: settles `data_dir`/attachment-previews into the default downloads folder
// (a link of that name is removed, anything else but a folder left alone); does nothing without
// a home folder. Failures are logged as "attachment_previews_settle_failed", never returned.
void settle_previews_at_start(const fs::path& data_dir);

// Where the preview of one attachment lives: previews root / sha256(account) / sha256(key) /
// safe file name, the key being the compact JSON [messageId, "part", partId] (or "id", id when
// the part id is missing).
fs::path preview_path(const fs::path& data_dir, std::string_view account_id,
                      const parvex_model::mail::Attachment& attachment);

// A path as text for the wire: invalid UTF-8 becomes U+FFFD.
std::string path_text(const fs::path& path);

}  // namespace parvex_rpc::attachment_files
