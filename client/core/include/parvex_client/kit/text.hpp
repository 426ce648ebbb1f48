// Text metrics of the UI kit: the line height of a text size, where an icon sits beside a label
// so that it looks level with the label's letters, and the title bar's side paddings.
#pragma once

#include <string_view>
#include <vector>

namespace parvex_client::kit {

// 1.5 times the size, rounded up to the next even number of pixels: 2 × ceil(0.75 × size).
float line_height(float size) noexcept;

// How far an icon beside `label` (drawn at `text_size`) is moved down: text_size × (0.378 − k),
// k = 0.3075 when the label holds a lower-case letter (any letter with the Unicode Lowercase
// property), else 0.355. `label` is UTF-8; invalid bytes are not letters.
float label_icon_offset(std::string_view label, float text_size) noexcept;

struct TitleBarInsets {
    float left = 0;
    float right = 0;
    float height = 0;
    friend bool operator==(const TitleBarInsets&, const TitleBarInsets&) = default;
};
// 40 px high; 99 px on the left (room for the window controls), 22 px in full screen; 22 px right.
TitleBarInsets title_bar_insets(bool full_screen) noexcept;

// The built-in icons' asset paths that begin with `prefix` (compared byte for byte), in the
// icons' order; the empty prefix lists all 90.
std::vector<std::string_view> built_in_icon_paths(std::string_view prefix);
// Whether `path` is exactly one of the built-in icons' paths.
bool is_built_in_icon_path(std::string_view path);

}  // namespace parvex_client::kit
