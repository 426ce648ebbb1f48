// Custom themes: theme files the user drops into the "Themes" folder of the data directory, named
// "<id>.json" (id: 1 to 24 of a-z, 0-9 and "-"). They are re-read from disk on every `list` and
// `load`; only the resolved colours are kept, once per distinct file text, for the life of the
// process. A file that cannot be read, is not UTF-8, is too large or does not parse is simply left
// out; nothing is reported or logged here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_theme/choice.hpp"
#include "parvex_theme/colors.hpp"

namespace parvex_theme::custom {

inline constexpr std::size_t kMaxListed = 200;

struct CustomTheme {
    std::string id;
    std::string name;  // the file's "name"
    std::shared_ptr<const Resolved> light;
    std::shared_ptr<const Resolved> dark;
};

// One theme the gallery offers for the light or the dark slot.
struct Offered {
    std::string name;
    ThemeChoice choice;
    std::shared_ptr<const Resolved> variant;
};

// The loadable custom themes of `folder`, sorted by id, at most 200 (files that fail to load do
// not count). A missing or unreadable folder has none.
std::vector<CustomTheme> list(const std::filesystem::path& folder);

// "<id>.json" of `folder`, parsed and resolved (or taken from the kept results for the same text).
std::optional<CustomTheme> load(const std::filesystem::path& folder, std::string_view id);

// The theme setting for a light and a dark choice: built-in palettes take the kept resolved
// built-in themes, custom choices are loaded from `folder` (none when that fails).
colors::PaletteSetting setting(const ThemeChoice& light, const ThemeChoice& dark,
                               const std::filesystem::path& folder);

// What the gallery offers for the light slot (`dark` false) or the dark slot: the built-in
// themes in their order, then `customs` in the given order, each only when it resolves in that
// appearance.
std::vector<Offered> offered(bool dark, const std::vector<CustomTheme>& customs);

}  // namespace parvex_theme::custom
