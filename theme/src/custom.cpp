#include "parvex_theme/custom.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "parvex_theme/builtin.hpp"
#include "parvex_theme/format.hpp"

namespace parvex_theme::custom {
namespace {

// One byte more than a theme file may have, so that a longer file reaches the parser too long.
constexpr std::size_t kReadLimit = format::kMaxFileBytes + 1;
constexpr std::string_view kFileEnding = ".json";

struct KeptTheme {
    std::string name;
    std::shared_ptr<const Resolved> light;
    std::shared_ptr<const Resolved> dark;
};

// Resolved colours by file text, for the life of the process.
std::mutex& kept_mutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<std::string, KeptTheme>& kept_themes() {
    static std::unordered_map<std::string, KeptTheme> kept;
    return kept;
}

bool is_valid_utf8(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + length > s.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

// Reads at most kReadLimit bytes of a regular file. Anything else in the folder (a directory, a
// FIFO that would block the UI thread forever, a device) is refused without reading.
std::optional<std::string> read_theme_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string text(kReadLimit, '\0');
        std::size_t filled = 0;
        bool failed = false;
        while (filled < kReadLimit) {
            const ssize_t n = ::read(fd, text.data() + filled, kReadLimit - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            filled += static_cast<std::size_t>(n);
        }
        if (!failed) {
            text.resize(filled);
            out = std::move(text);
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<CustomTheme> load(const std::filesystem::path& folder, std::string_view id) {
    if (!is_custom_theme_id(id))
        return std::nullopt;
    auto text = read_theme_file(folder / (std::string(id) + std::string(kFileEnding)));
    if (!text || !is_valid_utf8(*text))
        return std::nullopt;

    const std::lock_guard lock(kept_mutex());
    auto& kept = kept_themes();
    auto found = kept.find(*text);
    if (found == kept.end()) {
        auto parsed = format::parse(*text);
        if (!parsed.ok())
            return std::nullopt;
        const format::Theme& theme = parsed->theme;
        KeptTheme entry{theme.name,
                        std::make_shared<const Resolved>(resolve::resolve(theme, false)),
                        std::make_shared<const Resolved>(resolve::resolve(theme, true))};
        found = kept.emplace(std::move(*text), std::move(entry)).first;
    }
    return CustomTheme{std::string(id), found->second.name, found->second.light,
                       found->second.dark};
}

std::vector<CustomTheme> list(const std::filesystem::path& folder) {
    std::vector<std::string> ids;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= kFileEnding.size() || !name.ends_with(kFileEnding))
            continue;
        std::string id = name.substr(0, name.size() - kFileEnding.size());
        if (is_custom_theme_id(id))
            ids.push_back(std::move(id));
    }
    std::sort(ids.begin(), ids.end());

    std::vector<CustomTheme> out;
    for (const auto& id : ids) {
        if (out.size() >= kMaxListed)
            break;
        if (auto theme = load(folder, id))
            out.push_back(std::move(*theme));
    }
    return out;
}

colors::PaletteSetting setting(const ThemeChoice& light, const ThemeChoice& dark,
                               const std::filesystem::path& folder) {
    const auto side = [&](const ThemeChoice& choice) {
        colors::SideChoice out{choice, std::nullopt};
        if (const auto palette = choice.palette()) {
            out.variants = colors::Variants{colors::resolved(palette->index(), false),
                                            colors::resolved(palette->index(), true)};
        } else if (auto theme = load(folder, *choice.custom_id())) {
            out.variants = colors::Variants{theme->light, theme->dark};
        }
        return out;
    };
    auto light_side = side(light);
    auto dark_side = side(dark);
    return colors::PaletteSetting::make(std::move(light_side), std::move(dark_side));
}

std::vector<Offered> offered(bool dark, const std::vector<CustomTheme>& customs) {
    std::vector<Offered> out;
    for (std::size_t i = 0; i < builtin::kThemeCount; ++i) {
        const auto name = builtin::name(builtin::id(i), dark);
        if (!name)
            continue;
        auto variant = colors::resolved(i, dark);
        if (variant->dark != dark)
            continue;
        out.push_back({std::string(*name), *ThemePalette::at(i), std::move(variant)});
    }
    for (const auto& theme : customs) {
        const auto& variant = dark ? theme.dark : theme.light;
        if (variant->dark != dark)
            continue;
        out.push_back({theme.name, ThemeChoice::custom(theme.id), variant});
    }
    return out;
}

}  // namespace parvex_theme::custom
