// The format's own reader: lists the committed shares and re-checks one against the limits.
// It trusts nothing in the folder and never changes or removes anything.
#include <sys/stat.h>

#include <fstream>

#include "parvex_share/shared_draft.hpp"

namespace parvex_share::shared_draft {
namespace {

// A folder that is not a symbolic link.
bool plain_directory(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The size of a regular file that is not a symbolic link.
std::optional<std::uint64_t> plain_file_size(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::vector<std::filesystem::path> pending(const std::filesystem::path& shares_folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(shares_folder, ec);
    if (ec)
        return out;
    for (const auto& entry : it) {
        if (is_uuid(entry.path().filename().string()))
            out.push_back(entry.path());
    }
    return out;
}

parvex_base::Result<Share, Refusal> read(const std::filesystem::path& folder,
                                         const Limits& limits) {
    const parvex_base::Err<Refusal> refused{
        Refusal{"Something shared to Parvex couldn't be opened."}};
    if (!is_uuid(folder.filename().string()) || !plain_directory(folder))
        return refused;
    const auto manifest_path = folder / std::string(kManifestName);
    const auto manifest_size = plain_file_size(manifest_path);
    if (!manifest_size || *manifest_size > kManifestByteLimit)
        return refused;
    std::ifstream in(manifest_path, std::ios::binary);
    std::string text(static_cast<std::size_t>(*manifest_size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return refused;
    const auto manifest = decode_manifest(text);
    if (!manifest || manifest->version != kVersion)
        return refused;
    Share share;
    share.folder = folder;
    share.body = normalized(manifest->body);
    share.created = manifest->created;
    if (!check(share.body, limits).ok() ||
        static_cast<std::int64_t>(manifest->attachments.size()) > limits.files ||
        (share.body.empty() && manifest->attachments.empty()))
        return refused;
    std::set<std::string> folded;
    for (const auto& name : manifest->attachments) {
        if (!folded.insert(folded_name(name)).second)
            return refused;
    }
    if (manifest->attachments.empty())
        return share;
    const auto files = folder / std::string(kFilesName);
    if (!plain_directory(files))
        return refused;
    std::int64_t total = 0;
    for (const auto& name : manifest->attachments) {
        if (clean_name(name) != name)
            return refused;
        const auto size = plain_file_size(files / name);
        if (!size || *size < 1 || total + static_cast<std::int64_t>(*size) > limits.bytes)
            return refused;
        total += static_cast<std::int64_t>(*size);
        share.files.push_back(files / name);
    }
    return share;
}

}  // namespace parvex_share::shared_draft
