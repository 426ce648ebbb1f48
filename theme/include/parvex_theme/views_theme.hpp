// The colour slots of the ready-made views library's theme (lists, tables, buttons, inputs,
// popovers, tabs, sidebars, charts ...), as `MailColors::mirror_into` fills them whenever a theme
// is applied. The slots a colour set does not decide (the magenta and cyan base colours) keep
// whatever they held.
#pragma once

#include "parvex_theme/colors.hpp"

namespace parvex_theme::colors {

struct ViewsTheme {
    // Surfaces.
    Hsla background, accordion_background, list_background, list_even_background,
        list_head_background, table_background, table_even_background, table_head_background,
        table_foot_background, tab_bar_background, title_bar_background, status_bar_background;
    // Text.
    Hsla foreground, accent_foreground, group_box_foreground, list_highlight_foreground,
        popover_foreground, sidebar_foreground, sidebar_accent_foreground, tab_active_foreground;
    // Lines.
    Hsla border, input_border, list_active_border, table_active_border, table_row_border,
        title_bar_border, status_bar_border, sidebar_border, window_border, chart_grid,
        button_secondary_active_background, secondary_active_background;
    // Items on raised surfaces.
    Hsla accent_background, list_hover_background, list_active_background;
    Hsla button_background, group_box_background, popover_background, slider_thumb_background,
        switch_thumb_background, tab_active_background;
    // Controls.
    Hsla button_active_background, button_secondary_background, secondary_background,
        muted_background, description_list_label_background, skeleton_background,
        tab_bar_segmented_background;
    Hsla button_hover_background, button_secondary_hover_background, secondary_hover_background,
        sidebar_accent_background, table_hover_background;
    Hsla button_foreground, button_secondary_foreground, secondary_foreground;
    Hsla description_list_label_foreground, tab_foreground;
    Hsla muted_foreground;
    Hsla table_head_foreground, table_foot_foreground, chart_1;
    Hsla table_active_background;
    Hsla sidebar_background;
    // Accent.
    Hsla button_primary_background, primary_background, caret, drag_border, progress_bar_background,
        slider_background, sidebar_primary_background;
    Hsla button_primary_active_background, button_primary_hover_background,
        primary_active_background, primary_hover_background, link_active, link_hover;
    Hsla button_primary_foreground, primary_foreground, sidebar_primary_foreground;
    Hsla link, ring, selection_background, drop_target_background;
    // Status colours.
    Hsla button_danger_background, danger_background;
    Hsla button_danger_active_background, button_danger_hover_background, danger_active_background,
        danger_hover_background;
    Hsla button_danger_foreground, danger_foreground;
    Hsla button_info_background, info_background, chart_2, base_blue;
    Hsla button_info_active_background, button_info_hover_background, info_active_background,
        info_hover_background;
    Hsla button_info_foreground, info_foreground;
    Hsla button_success_background, success_background, chart_3, chart_bullish, base_green;
    Hsla button_success_active_background, button_success_hover_background,
        success_active_background, success_hover_background;
    Hsla button_success_foreground, success_foreground;
    Hsla button_warning_background, warning_background, chart_4, base_yellow;
    Hsla button_warning_active_background, button_warning_hover_background,
        warning_active_background, warning_hover_background;
    Hsla button_warning_foreground, warning_foreground;
    Hsla chart_5, chart_bearish, base_red;
    Hsla base_red_light, base_green_light, base_blue_light, base_yellow_light;
    // The views library's own; never written by a colour set.
    Hsla base_magenta, base_magenta_light, base_cyan, base_cyan_light;
    // Others.
    Hsla switch_background, overlay;
    Hsla scrollbar_thumb_background, scrollbar_thumb_hover_background;
    Hsla scrollbar_background, tab_background;
};

}  // namespace parvex_theme::colors
