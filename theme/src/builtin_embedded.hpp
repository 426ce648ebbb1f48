// The built-in theme files as the build embedded them (generated from theme/themes/).
#pragma once

#include <array>
#include <string_view>

#include "parvex_theme/builtin.hpp"

namespace parvex_theme::builtin::detail {

struct Embedded {
    std::string_view id;
    std::string_view text;        // the file's bytes
    std::string_view light_name;  // empty: the theme's own name
    std::string_view dark_name;
};

// In the fixed order of the index; a different count fails to compile.
extern const std::array<Embedded, kThemeCount> kEmbedded;

}  // namespace parvex_theme::builtin::detail
