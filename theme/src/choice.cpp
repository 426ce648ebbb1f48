#include "parvex_theme/choice.hpp"

#include "parvex_theme/builtin.hpp"

namespace parvex_theme {
namespace {

constexpr std::string_view kCustomPrefix = "custom:";
constexpr std::size_t kMaxCustomIdLength = 24;

}  // namespace

std::optional<ThemePalette> ThemePalette::at(std::size_t index) noexcept {
    if (index >= builtin::kThemeCount)
        return std::nullopt;
    return ThemePalette(static_cast<std::uint8_t>(index));
}

std::optional<ThemePalette> ThemePalette::named(std::string_view name) noexcept {
    const auto index = builtin::index_of(name);
    return index ? at(*index) : std::nullopt;
}

std::string_view ThemePalette::name() const noexcept {
    return builtin::id(index_);
}

bool is_custom_theme_id(std::string_view id) noexcept {
    if (id.empty() || id.size() > kMaxCustomIdLength)
        return false;
    for (const char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

ThemeChoice ThemeChoice::named(std::string_view text) {
    if (text.starts_with(kCustomPrefix)) {
        const std::string_view id = text.substr(kCustomPrefix.size());
        if (is_custom_theme_id(id))
            return custom(std::string(id));
    }
    if (const auto palette = ThemePalette::named(text))
        return *palette;
    return ThemePalette{};
}

std::string ThemeChoice::saved() const {
    if (const auto p = palette())
        return std::string(p->name());
    return std::string(kCustomPrefix) + custom_.value_or(std::string());
}

}  // namespace parvex_theme
