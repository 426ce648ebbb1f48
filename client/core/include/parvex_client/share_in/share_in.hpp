// Incoming shares: the client's side of the share folder that ParvexShare leaves in the data
// folder's "Shares". Taking a share over checks everything in it (the folder is outside input),
// copies its files into the client's own staging folder and removes the share folder, whether the
// share was taken or refused, so a share is read at most once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/result.hpp"

namespace parvex_client::share_in {

inline constexpr std::string_view kSharesName = "Shares";
inline constexpr std::string_view kStagingName = "parvex-shares";
inline constexpr std::uint64_t kManifestLimit = 1'048'576;
inline constexpr std::size_t kBodyLimit = 21'000;
inline constexpr std::size_t kFileLimit = 10;
inline constexpr std::uint64_t kBytesLimit = 25'000'000;
inline constexpr std::string_view kTakeFailed = "Something shared to Parvex couldn't be opened.";

// The two folders the client uses.
struct ShareFolders {
    std::filesystem::path inbox;    // where ParvexShare leaves shares
    std::filesystem::path staging;  // the client's copies of shared files
    friend bool operator==(const ShareFolders&, const ShareFolders&) = default;

    // From the user's data folder and temporary folder (both absolute); none when either is
    // missing. Nothing is created or tested here.
    static std::optional<ShareFolders> from(std::string_view data_home, std::string_view temp_dir);
};

// A share taken over: its normalized body and the paths of the copies, in manifest order.
struct Taken {
    std::string body;
    std::vector<std::string> files;
};

// Takes the share `inbox/<id>` over (`id`: the upper-case UUID of its link). The only message is
// "Something shared to Parvex couldn't be opened."; the share folder is removed in every case.
parvex_base::Result<Taken, std::string> take(const ShareFolders& folders, std::string_view id);

// The item at `path` is a folder and not a symbolic link.
bool directory(const std::filesystem::path& path);

// An attachment name the client accepts: 1 to 255 bytes, no leading ".", no white space at
// either end, no "/" or "\", no control, invisible or direction character.
bool name_allowed(std::string_view name);

// "mailto:?body=" and the body's bytes, all but unreserved ones percent-encoded.
std::string mailto_link(std::string_view body);

}  // namespace parvex_client::share_in
