#include "parvex_client/kit/text.hpp"

#include "parvex_client/icons/icon_name.hpp"
#include "utf8.hpp"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdint>

namespace parvex_client::kit {

float line_height(float size) noexcept {
    return 2.0f * std::ceil(0.75f * size);
}

float label_icon_offset(std::string_view label, float text_size) noexcept {
    bool lower = false;
    for (std::size_t i = 0; i < label.size() && !lower;) {
        const UChar32 c = detail::next_utf8(label, i);
        lower = c >= 0 && u_hasBinaryProperty(c, UCHAR_LOWERCASE);
    }
    const float k = lower ? 0.3075f : 0.355f;
    return text_size * (0.378f - k);
}

TitleBarInsets title_bar_insets(bool full_screen) noexcept {
    return {full_screen ? 22.0f : 99.0f, 22.0f, 40.0f};
}

std::vector<std::string_view> built_in_icon_paths(std::string_view prefix) {
    std::vector<std::string_view> out;
    for (const auto icon : icons::all_icons()) {
        const auto path = icons::path(icon);
        if (path.starts_with(prefix))
            out.push_back(path);
    }
    return out;
}

bool is_built_in_icon_path(std::string_view path) {
    for (const auto icon : icons::all_icons()) {
        if (icons::path(icon) == path)
            return true;
    }
    return false;
}

}  // namespace parvex_client::kit
