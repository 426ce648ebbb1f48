#include "parvex_client/share_in/share_in.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>

namespace parvex_client::share_in {
namespace {

struct ShareFd {
    int fd = -1;
    explicit ShareFd(int f) : fd(f) {}
    ShareFd(const ShareFd&) = delete;
    ShareFd& operator=(const ShareFd&) = delete;
    ~ShareFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

struct ShareManifest {
    std::uint64_t version = 0;
    std::string body;
    std::vector<std::string> attachments;
};

// "version", "body" and "attachments" are required and appear once; other keys are ignored.
std::optional<ShareManifest> read_share_manifest(const std::string& text) {
    std::set<std::string> seen;
    bool repeated = false;
    nlohmann::json::parser_callback_t watch = [&](int depth, nlohmann::json::parse_event_t event,
                                                  nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string() &&
            !seen.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    auto j = nlohmann::json::parse(text, watch, false);
    if (repeated || j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto version = j.find("version");
    const auto body = j.find("body");
    const auto attachments = j.find("attachments");
    if (version == j.end() || !version->is_number_unsigned() || body == j.end() ||
        !body->is_string() || attachments == j.end() || !attachments->is_array())
        return std::nullopt;
    ShareManifest m;
    m.version = version->get<std::uint64_t>();
    m.body = body->get<std::string>();
    for (const auto& a : *attachments) {
        if (!a.is_string())
            return std::nullopt;
        m.attachments.push_back(a.get<std::string>());
    }
    return m;
}

std::string normalized_body(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c != '\0') {
            out.push_back(c);
        }
    }
    return out;
}

bool share_name_forbidden(UChar32 c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           c == '/' || c == '\\';
}

std::string lower_name(std::string_view name) {
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// The size of a regular file that is not a symbolic link.
std::optional<std::uint64_t> regular_size(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool read_small_file(const std::filesystem::path& path, std::uint64_t limit, std::string& out) {
    ShareFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > limit)
        return false;
    std::array<char, 16 * 1024> buffer{};
    for (;;) {
        const auto n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer.data(), static_cast<std::size_t>(n));
        if (out.size() > limit)
            return false;
    }
}

// Copies one checked file (contents and permissions) without following a link that was put in
// its place meanwhile, and only the size that was checked.
bool copy_share_file(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::uint64_t size) {
    ShareFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != size)
        return false;
    ShareFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       st.st_mode & 0777));
    if (out.fd < 0)
        return false;
    std::array<char, 64 * 1024> buffer{};
    std::uint64_t copied = 0;
    for (;;) {
        const auto n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        copied += static_cast<std::uint64_t>(n);
        if (copied > size)
            return false;
        for (ssize_t done = 0; done < n;) {
            const auto w =
                ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
    }
    // The mode given at creation is masked by the umask; the copy keeps the file's own.
    return copied == size && ::fchmod(out.fd, st.st_mode & 0777) == 0;
}

bool uuid_text(std::string_view id) {
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The share is checked, in order; its listed files and their sizes come back.
std::optional<std::pair<std::string, std::vector<std::pair<std::string, std::uint64_t>>>>
checked_share(const std::filesystem::path& share) {
    if (!directory(share))
        return std::nullopt;
    const auto manifest_path = share / "manifest.json";
    const auto manifest_size = regular_size(manifest_path);
    if (!manifest_size || *manifest_size > kManifestLimit)
        return std::nullopt;
    std::string text;
    if (!read_small_file(manifest_path, kManifestLimit, text))
        return std::nullopt;
    auto manifest = read_share_manifest(text);
    if (!manifest)
        return std::nullopt;
    std::string body = normalized_body(manifest->body);
    if (manifest->version != 1 || body.size() > kBodyLimit ||
        (body.empty() && manifest->attachments.empty()) ||
        manifest->attachments.size() > kFileLimit)
        return std::nullopt;
    std::set<std::string> lowered;
    for (const auto& name : manifest->attachments) {
        if (!name_allowed(name) || !lowered.insert(lower_name(name)).second)
            return std::nullopt;
    }
    std::vector<std::pair<std::string, std::uint64_t>> files;
    if (!manifest->attachments.empty() && !directory(share / "files"))
        return std::nullopt;
    std::uint64_t total = 0;
    for (const auto& name : manifest->attachments) {
        const auto size = regular_size(share / "files" / name);
        if (!size || *size < 1)
            return std::nullopt;
        total += *size;
        if (total > kBytesLimit)
            return std::nullopt;
        files.emplace_back(name, *size);
    }
    return std::make_pair(std::move(body), std::move(files));
}

}  // namespace

std::optional<ShareFolders> ShareFolders::from(std::string_view data_home,
                                               std::string_view temp_dir) {
    if (data_home.empty() || temp_dir.empty() || data_home.front() != '/' ||
        temp_dir.front() != '/')
        return std::nullopt;
    return ShareFolders{std::filesystem::path(data_home) / "parvex" / std::string(kSharesName),
                        std::filesystem::path(temp_dir) / std::string(kStagingName)};
}

bool directory(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool name_allowed(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::vector<UChar32> scalars;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || share_name_forbidden(c))
            return false;
        scalars.push_back(c);
    }
    return !u_hasBinaryProperty(scalars.front(), UCHAR_WHITE_SPACE) &&
           !u_hasBinaryProperty(scalars.back(), UCHAR_WHITE_SPACE);
}

std::string mailto_link(std::string_view body) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "mailto:?body=";
    for (char ch : body) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

parvex_base::Result<Taken, std::string> take(const ShareFolders& folders, std::string_view id) {
    const parvex_base::Err<std::string> failed{std::string(kTakeFailed)};
    // The id names a folder: only the link's own form may become a path.
    if (!uuid_text(id))
        return failed;
    const auto share = folders.inbox / std::string(id);
    auto result = [&]() -> parvex_base::Result<Taken, std::string> {
        auto checked = checked_share(share);
        if (!checked)
            return failed;
        const auto target = folders.staging / std::string(id);
        std::error_code ec;
        std::filesystem::create_directories(target, ec);
        if (ec)
            return failed;
        Taken taken;
        taken.body = std::move(checked->first);
        for (const auto& [name, size] : checked->second) {
            const auto copy = target / name;
            if (!copy_share_file(share / "files" / name, copy, size))
                return failed;
            auto text = icu::UnicodeString::fromUTF8(copy.string());
            std::string path;
            text.toUTF8String(path);
            taken.files.push_back(std::move(path));
        }
        return taken;
    }();
    std::error_code ignored;
    std::filesystem::remove_all(share, ignored);
    return result;
}

}  // namespace parvex_client::share_in
