#include "parvex_theme/builtin.hpp"

#include <array>
#include <optional>

#include "builtin_embedded.hpp"

namespace parvex_theme::builtin {
namespace {

using detail::kEmbedded;

// Filled once, on first use; an entry stays empty when its text does not parse (none of the
// embedded texts fails, which the tests check).
const std::array<std::optional<format::Theme>, kThemeCount>& themes() noexcept {
    static const auto kept = [] {
        std::array<std::optional<format::Theme>, kThemeCount> out;
        for (std::size_t i = 0; i < kThemeCount; ++i) {
            auto parsed = format::parse(kEmbedded[i].text);
            if (parsed.ok())
                out[i] = std::move(parsed->theme);
        }
        return out;
    }();
    return kept;
}

}  // namespace

std::span<const std::string_view> ids() noexcept {
    static const auto kIds = [] {
        std::array<std::string_view, kThemeCount> out;
        for (std::size_t i = 0; i < kThemeCount; ++i)
            out[i] = kEmbedded[i].id;
        return out;
    }();
    return kIds;
}

std::string_view id(std::size_t index) noexcept {
    return index < kThemeCount ? kEmbedded[index].id : std::string_view{};
}

std::optional<std::size_t> index_of(std::string_view id) noexcept {
    for (std::size_t i = 0; i < kThemeCount; ++i) {
        if (kEmbedded[i].id == id)
            return i;
    }
    return std::nullopt;
}

const format::Theme* get(std::size_t index) noexcept {
    if (index >= kThemeCount)
        return nullptr;
    const auto& entry = themes()[index];
    return entry ? &*entry : nullptr;
}

const format::Theme* get(std::string_view id) noexcept {
    const auto index = index_of(id);
    return index ? get(*index) : nullptr;
}

std::optional<std::string_view> name(std::string_view id, bool dark) noexcept {
    const auto index = index_of(id);
    if (!index)
        return std::nullopt;
    const format::Theme* theme = get(*index);
    if (theme == nullptr || !(dark ? theme->dark : theme->light))
        return std::nullopt;
    const std::string_view special =
        dark ? kEmbedded[*index].dark_name : kEmbedded[*index].light_name;
    return special.empty() ? std::string_view(theme->name) : special;
}

std::string_view text(std::string_view id) noexcept {
    const auto index = index_of(id);
    return index ? kEmbedded[*index].text : std::string_view{};
}

}  // namespace parvex_theme::builtin
