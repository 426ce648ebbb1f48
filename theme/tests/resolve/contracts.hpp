// What a resolved theme promises: each colour with the surfaces it is drawn on and the ratio it
// must reach there. Shared by the tests of the built-in themes and of hand-made palettes.
#pragma once

#include <string>
#include <vector>

#include "parvex_theme/color.hpp"
#include "parvex_theme/resolve.hpp"

namespace parvex_theme::resolve::testing {

struct Contract {
    std::string what;
    color::Packed colour;
    std::vector<color::Packed> surfaces;
    float need;
};

inline std::vector<Contract> contracts(const Resolved& r) {
    using color::Packed;
    const auto row_array = r.rows();
    const std::vector<Packed> rows(row_array.begin(), row_array.end());
    const Packed ink = r.dark ? 0xFFFFFF : 0x000000;
    std::vector<Packed> washed;
    for (Packed row : r.rows())
        washed.push_back(color::quantise(drawn_over(color::to_rgb(row), color::to_rgb(r.wash >> 8),
                                                    static_cast<std::uint8_t>(r.wash & 0xFF))));
    const std::vector<Packed> on_raised{r.raised, r.control, r.raised_hover, r.raised_cursor};
    const std::vector<Packed> controls{r.canvas,       r.raised,       r.control,      r.hover,
                                       r.line_surface, r.raised_hover, r.raised_cursor};
    std::vector<Packed> text_surfaces{r.canvas, r.sidebar, r.raised, r.raised_hover,
                                      r.raised_cursor};
    text_surfaces.insert(text_surfaces.end(), rows.begin(), rows.end());
    return {
        {"text", r.text, text_surfaces, 4.5f},
        {"text_secondary", r.text_secondary, {r.canvas, r.raised, r.sidebar}, 4.5f},
        {"text_secondary_on_rows", r.text_secondary_on_rows, rows, 4.5f},
        {"text_muted", r.text_muted, {r.canvas, r.raised}, 4.5f},
        {"text_muted_on_hover", r.text_muted_on_hover, {r.canvas, r.row_hover}, 4.5f},
        {"text_muted_on_selection",
         r.text_muted_on_selection,
         {r.row_cursor, r.row_checked, r.row_checked_cursor},
         4.5f},
        {"text_secondary_on_raised", r.text_secondary_on_raised, on_raised, 4.5f},
        {"text_muted_on_raised", r.text_muted_on_raised, on_raised, 4.5f},
        {"danger_on_raised", r.danger_on_raised, on_raised, 4.5f},
        {"text_on_controls", r.text_on_controls, controls, 4.5f},
        {"text_secondary_on_controls", r.text_secondary_on_controls, controls, 4.5f},
        {"text_muted_on_controls",
         r.text_muted_on_controls,
         {r.canvas, r.row_hover, r.row_cursor, r.control},
         4.5f},
        {"text_on_wash", r.text_on_wash, washed, 4.5f},
        {"warning_on_rows", r.warning_on_rows, rows, 4.5f},
        {"success_on_rows", r.success_on_rows, rows, 4.5f},
        {"danger_on_rows", r.danger_on_rows, rows, 4.5f},
        {"info_mark", r.info_mark, rows, 3.0f},
        {"warning_mark", r.warning_mark, rows, 3.0f},
        {"accent_text", r.accent_text, {r.canvas, r.raised, r.sidebar, r.sidebar_selected}, 4.5f},
        {"focus",
         r.focus,
         {r.canvas, r.sidebar, r.raised, r.control, r.hover, r.row_hover, r.row_checked,
          r.row_checked_cursor, r.row_cursor, r.raised_hover, r.raised_cursor, r.accent_tint,
          r.sidebar_hover, r.sidebar_selected},
         3.0f},
        {"on_accent", r.on_accent, {r.accent}, 4.5f},
        {"on_danger", r.on_danger, {r.danger_fill, r.danger_fill_hover}, 4.5f},
        {"on_success", r.on_success, {r.success, r.success_hover}, 4.5f},
        {"on_warning", r.on_warning, {r.warning, r.warning_hover}, 4.5f},
        {"on_info", r.on_info, {r.info, r.info_hover}, 4.5f},
        {"on_accent over its hover", r.on_accent, {r.accent_hover}, 4.5f},
        {"text_faint_soft", r.text_faint_soft, {r.canvas, r.raised}, 2.5f},
        {"text_faint_firm", r.text_faint_firm, {r.canvas, r.raised}, 3.5f},
        {"ink on surfaces",
         ink,
         {r.sidebar, r.raised, r.control, r.hover, r.line_surface, r.sidebar_hover,
          r.sidebar_selected},
         4.5f},
    };
}

}  // namespace parvex_theme::resolve::testing
