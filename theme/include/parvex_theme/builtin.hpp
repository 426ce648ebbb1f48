// The 22 themes the program carries. Each is the text of a theme file (theme/themes/, embedded at
// build time) read with the same reader as users' files on first use, so built-in and user themes
// go through one code path. Their ids are what the settings store for a chosen built-in theme and
// what a theme file's "base" names.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "parvex_theme/format.hpp"

namespace parvex_theme::builtin {

inline constexpr std::size_t kThemeCount = 22;

// The ids in their fixed order ("default" first).
std::span<const std::string_view> ids() noexcept;
// The id at a position of that order; empty past the end.
std::string_view id(std::size_t index) noexcept;
// The position of `id` in that order (exact, case-sensitive).
std::optional<std::size_t> index_of(std::string_view id) noexcept;

// The built-in theme with exactly this id, or nullptr. The first call anywhere reads all 22;
// later calls, from any thread, share the kept themes.
const format::Theme* get(std::string_view id) noexcept;
// By position in the fixed order; nullptr past the end.
const format::Theme* get(std::size_t index) noexcept;

// The name to show for one variant ("Ayu Mirage" for ayu's dark palette); none when the theme
// does not exist or has no palette for that variant.
std::optional<std::string_view> name(std::string_view id, bool dark) noexcept;

// The stored file text of a built-in theme (as embedded), or empty for an unknown id.
std::string_view text(std::string_view id) noexcept;

}  // namespace parvex_theme::builtin
