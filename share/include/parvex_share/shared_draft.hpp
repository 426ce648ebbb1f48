// The share folder that ParvexShare writes and the client takes over: its manifest, the rules for
// the file names inside it, the limits a share keeps, and the writer and the format's own reader.
//
// A share is one folder `Shares/<UUID>` holding `manifest.json` and `files/`. The writer builds
// it under `Shares/.staging-<UUID>` and moves it into place in one rename, so a reader sees either
// no share or a complete one. Every failure the user can meet is a `Refusal` carrying the sentence
// to show. The name and body rules are plain functions of strings, so writer and reader apply the
// very same rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/result.hpp"

namespace parvex_share::shared_draft {

inline constexpr std::string_view kSharesName = "Shares";
inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kFilesName = "files";
inline constexpr std::string_view kStagingPrefix = ".staging-";
inline constexpr std::int64_t kVersion = 1;
inline constexpr std::uint64_t kManifestByteLimit = 1'048'576;
inline constexpr std::string_view kLinkPrefix = "parvex://share/";

struct Limits {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t body_scalars = 0;
    std::int64_t body_bytes = 0;
    friend bool operator==(const Limits&, const Limits&) = default;

    // What the desktop writer uses.
    static Limits desktop() { return {10, 25'000'000, 131'072, 21'000}; }
};

struct Manifest {
    std::int64_t version = kVersion;
    std::string body;
    std::vector<std::string> attachments;
    double created = 0;  // milliseconds since the Unix epoch, a whole number
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct Share {
    std::filesystem::path folder;
    std::string body;
    std::vector<std::filesystem::path> files;
    double created = 0;
    friend bool operator==(const Share&, const Share&) = default;
};

struct Refusal {
    std::string message;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// ---- the rules, on strings ----

// CR LF and then lone CR become LF; NUL characters are removed.
std::string normalized(std::string_view text);
// Refuses a body over the limits ("The text is too long for one draft.").
parvex_base::Result<void, Refusal> check(std::string_view body, const Limits& limits);
// The name a suggested file name is stored under: the last path piece, without control and
// format characters, trimmed, without leading dots, at most 255 UTF-8 bytes (keeping a short
// extension), "attachment" when nothing is left. A name is clean when this gives it back.
std::string clean_name(std::string_view name);
// The form of `name` that differs from every name already given (`taken` holds their lower-case
// forms): "report 2.pdf" after "report.pdf". Adds the result's lower-case form to `taken`.
std::string unique(std::string_view name, std::set<std::string>& taken);
// The lower-case form under which names are compared (full lower-casing, then composed).
std::string folded_name(std::string_view name);
// The 36-character text form of a UUID, hexadecimal digits of either case.
bool is_uuid(std::string_view text);
// "parvex://share/<UUID>".
std::string share_link(std::string_view uuid);

// The manifest as written: keys version, body, attachments, created, no added white space.
std::string encode_manifest(const Manifest& manifest);
// Reads a manifest with all four keys of their types; other keys are ignored.
std::optional<Manifest> decode_manifest(std::string_view text);

// ---- writing ----

// One thing shared, in the order it was shared.
struct Item {
    enum class Kind : std::uint8_t { Text, Link, File };
    Kind kind = Kind::Text;
    std::string value;  // the text, the link, or the file's path
};

// Turns the items into one committed share under `shares_folder` (made when missing) and gives
// its UUID (upper case), or the refusal to show. Nothing is written before the checks have
// passed; after that every refusal removes the staging folder again.
parvex_base::Result<std::string, Refusal> save(const std::vector<Item>& items,
                                               const std::filesystem::path& shares_folder,
                                               const Limits& limits);

// ---- the format's own reader ----

// The committed shares in `shares_folder`, in listing order; staging folders and strays are
// skipped, a missing folder gives none.
std::vector<std::filesystem::path> pending(const std::filesystem::path& shares_folder);
// Re-checks one share folder against `limits`; refuses with "Something shared to Parvex couldn't
// be opened." and changes nothing.
parvex_base::Result<Share, Refusal> read(const std::filesystem::path& folder, const Limits& limits);

}  // namespace parvex_share::shared_draft
