// Saving a share: the items become one committed share folder, or a refusal with its sentence.
// The phases run in order (sort the items, build the body, check the limits, make the staging
// folder, copy the files, write the manifest and commit); nothing is written before the checks
// have passed, and after that every refusal removes the staging folder again.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "parvex_share/shared_draft.hpp"
#include "share_files.hpp"

namespace parvex_share::shared_draft {
namespace {

const Refusal kCouldNotSave{"Parvex couldn't save what you shared."};

Refusal unreadable(std::string_view name) {
    return Refusal{"\u201c" + std::string(name) + "\u201d couldn't be read."};
}

// A new random UUID (version 4) in upper-case text form.
std::optional<std::string> new_share_id() {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const auto n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0)
            return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

bool is_file_link(std::string_view link) {
    if (link.size() < 5)
        return false;
    std::string scheme(link.substr(0, 5));
    for (auto& c : scheme)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme == "file:";
}

// Phase 2: trimmed texts without empty ones and repeats, one blank line between them.
std::string body_of(const std::vector<std::string>& texts) {
    std::vector<std::string> kept;
    for (const auto& text : texts) {
        std::string trimmed = trimmed_text(text);
        if (trimmed.empty() || std::find(kept.begin(), kept.end(), trimmed) != kept.end())
            continue;
        kept.push_back(std::move(trimmed));
    }
    std::string body;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            body += "\n\n";
        body += kept[i];
    }
    return normalized(body);
}

struct Copied {
    std::string name;
    std::int64_t size = 0;
};

// Copies one file within the room left; the source is measured on the open descriptor, so what
// is checked is what is copied.
parvex_base::Result<Copied, Refusal> copy_file(const std::filesystem::path& source,
                                               const std::string& name,
                                               const std::filesystem::path& temporary,
                                               std::int64_t room) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return parvex_base::Err{unreadable(name)};
    const std::int64_t size = st.st_size;
    if (size < 1)
        return parvex_base::Err{Refusal{"\u201c" + name + "\u201d is empty."}};
    if (size > room)
        return parvex_base::Err{Refusal{"Attachments must total 25 MB or less."}};
    if (!copy_descriptor(in.get(), temporary, static_cast<std::uint64_t>(size),
                         (st.st_mode & 0777) | 0600))
        return parvex_base::Err{unreadable(name)};
    return Copied{name, size};
}

double now_in_milliseconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const double ms = std::chrono::duration<double, std::milli>(since).count();
    return std::round(ms);  // halves away from zero
}

// Phases 4 to 6, once the checks have passed.
parvex_base::Result<std::string, Refusal> write_share(
    const std::string& body, const std::vector<std::filesystem::path>& file_items,
    const std::filesystem::path& shares_folder, const Limits& limits) {
    const auto id = new_share_id();
    if (!id)
        return parvex_base::Err{kCouldNotSave};
    const auto staging = shares_folder / (std::string(kStagingPrefix) + *id);
    const auto files = staging / std::string(kFilesName);
    std::error_code ec;
    std::filesystem::create_directories(files, ec);
    if (ec)
        return parvex_base::Err{kCouldNotSave};
    auto refuse = [&](Refusal refusal) -> parvex_base::Result<std::string, Refusal> {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        return parvex_base::Err{std::move(refusal)};
    };

    std::set<std::string> taken;
    std::vector<std::string> names;
    std::int64_t used = 0;
    for (std::size_t i = 0; i < file_items.size(); ++i) {
        const auto temporary = files / ("." + std::to_string(i));
        const std::string name = clean_name(valid_text(file_items[i].filename().string()));
        auto copied = copy_file(file_items[i], name, temporary, limits.bytes - used);
        if (!copied.ok())
            return refuse(std::move(copied).error());
        used += copied->size;
        const std::string final_name = unique(copied->name, taken);
        if (::rename(temporary.c_str(), (files / final_name).c_str()) != 0)
            return refuse(unreadable(final_name));
        names.push_back(final_name);
    }

    Manifest manifest;
    manifest.body = body;
    manifest.attachments = names;
    manifest.created = now_in_milliseconds();
    const std::string encoded = encode_manifest(manifest);
    if (encoded.size() > kManifestByteLimit)
        return refuse(Refusal{"The text is too long for one draft."});
    if (!write_file_atomically(staging / std::string(kManifestName), encoded))
        return refuse(kCouldNotSave);
    if (::rename(staging.c_str(), (shares_folder / *id).c_str()) != 0)
        return refuse(kCouldNotSave);
    return *id;
}

}  // namespace

parvex_base::Result<std::string, Refusal> save(const std::vector<Item>& items,
                                               const std::filesystem::path& shares_folder,
                                               const Limits& limits) {
    // Phase 1: texts and links give text in order; files wait for the copy.
    std::vector<std::string> texts;
    std::vector<std::filesystem::path> file_items;
    for (const auto& item : items) {
        switch (item.kind) {
            case Item::Kind::Text:
                texts.push_back(valid_text(item.value));
                break;
            case Item::Kind::Link:
                // A link to a local file is not text for a draft.
                if (!item.value.empty() && !is_file_link(item.value))
                    texts.push_back(valid_text(item.value));
                break;
            case Item::Kind::File:
                file_items.emplace_back(item.value);
                break;
        }
    }
    // Phase 2 and 3.
    const std::string body = body_of(texts);
    if (body.empty() && file_items.empty())
        return parvex_base::Err{Refusal{"Nothing here can go in a draft."}};
    if (auto checked = check(body, limits); !checked.ok())
        return parvex_base::Err{std::move(checked).error()};
    if (static_cast<std::int64_t>(file_items.size()) > limits.files)
        return parvex_base::Err{
            Refusal{"Share up to " + std::to_string(limits.files) + " files at a time."}};
    return write_share(body, file_items, shares_folder, limits);
}

}  // namespace parvex_share::shared_draft
