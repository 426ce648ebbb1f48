// Resolving a theme: one palette and a light/dark flag become `Resolved`, every colour the client
// draws with, each checked against the surfaces it will meet and moved as little as needed where
// it falls short. Colours the theme gives are kept wherever they read well enough; the roles that
// had to move are listed in `adjusted`.
//
// Resolving is pure but costly (thousands of contrast evaluations): callers keep the result and
// never recompute it per frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "parvex_theme/color.hpp"
#include "parvex_theme/format.hpp"

namespace parvex_theme::resolve {

using color::Packed;
// 0xRRGGBBAA: a colour in the top 24 bits, its alpha in the low byte.
using Translucent = std::uint32_t;

struct Chip {
    Translucent fill = 0;  // alpha 36
    Packed text = 0;

    friend bool operator==(const Chip&, const Chip&) = default;
};

// One theme resolved for one appearance. Colours are 0xRRGGBB except `wash` and the shadows.
struct Resolved {
    std::vector<format::Role> adjusted;  // given roles that resolving changed, in role order

    Packed canvas = 0;
    Packed sidebar = 0;
    Packed raised = 0;
    Packed control = 0;
    Packed hover = 0;
    Packed row_hover = 0;
    Packed row_cursor = 0;
    Packed row_checked = 0;
    Packed row_checked_cursor = 0;
    Packed sidebar_hover = 0;
    Packed sidebar_selected = 0;
    Packed line = 0;
    Packed line_surface = 0;
    Packed text = 0;
    Packed text_secondary = 0;
    Packed text_secondary_on_rows = 0;
    Packed warning_on_rows = 0;
    Packed text_muted_on_hover = 0;
    Packed text_muted_on_selection = 0;
    Packed success_on_rows = 0;
    Packed danger_on_rows = 0;
    Packed info_mark = 0;
    Packed warning_mark = 0;
    Packed text_on_controls = 0;
    Packed text_secondary_on_controls = 0;
    Packed text_muted_on_controls = 0;
    Translucent wash = 0;
    Packed text_on_wash = 0;
    Packed text_muted = 0;
    Packed text_faint = 0;
    Packed raised_hover = 0;
    Packed raised_cursor = 0;
    Packed text_secondary_on_raised = 0;
    Packed text_muted_on_raised = 0;
    Packed danger_on_raised = 0;
    Packed accent = 0;
    Packed accent_hover = 0;
    Packed accent_tint = 0;
    Packed on_accent = 0;
    Packed accent_text = 0;
    Packed focus = 0;
    Packed info = 0;
    Packed success = 0;
    Packed warning = 0;
    Packed danger = 0;
    Packed danger_fill = 0;
    Packed on_danger = 0;
    Packed danger_fill_hover = 0;
    Packed on_success = 0;
    Packed success_hover = 0;
    Packed on_warning = 0;
    Packed warning_hover = 0;
    Packed on_info = 0;
    Packed info_hover = 0;
    Packed text_faint_soft = 0;
    Packed text_faint_firm = 0;
    Translucent shadow_soft = 0;
    Translucent shadow_strong = 0;
    Translucent shadow_medium = 0;
    bool dark = false;

    // The five surfaces a list row can have: canvas and the four row fills.
    std::array<Packed, 5> rows() const noexcept {
        return {canvas, row_hover, row_cursor, row_checked, row_checked_cursor};
    }

    // The tint of a label chip on list rows: the label as a translucent fill that keeps the ink
    // legible on every row, and a text colour that reads on every tinted row.
    Chip chip(Packed label) const;

    friend bool operator==(const Resolved&, const Resolved&) = default;
};

// The palette a theme gives for one appearance, merged over its base theme's, and the appearance
// it then resolves in: a theme without that appearance uses its other one.
struct ModePalette {
    format::Palette palette;
    bool dark = false;
};
ModePalette mode_palette(const format::Theme& theme, bool dark);

// Resolves one palette.
Resolved resolve(const format::Palette& palette, bool dark);
// Picks the theme's palette for the appearance (`mode_palette`) and resolves it.
Resolved resolve(const format::Theme& theme, bool dark);

// ---------------------------------------------------------------------------------------------
// Row fills and washes.

// The four fills of a list row on `surface` (hover, cursor, checked, checked with cursor), stepped
// away from the paper by contrast factors that shrink when the text has little room. `hover` is
// the proposed hover fill; it is kept when it sits between the surface and the cursor fill and
// stands clear of both, and repaired otherwise.
std::array<color::Rgb, 4> row_fills(color::Rgb surface, color::Rgb hover, color::Rgb text,
                                    color::Rgb secondary, bool dark);

// The colour `top` at `alpha` (0..255) produces over `base`, at 8-bit precision.
color::Rgb drawn_over(color::Rgb base, color::Rgb top, std::uint8_t alpha);

// The first of 101 mixes from `start` toward `toward` that, laid at `alpha` over every surface,
// keeps `ink` at 4.5:1; `toward` itself when none does.
color::Rgb wash(color::Rgb start, color::Rgb toward, std::span<const color::Rgb> surfaces,
                color::Rgb ink, std::uint8_t alpha);

}  // namespace parvex_theme::resolve

namespace parvex_theme {
using resolve::Resolved;
}  // namespace parvex_theme
