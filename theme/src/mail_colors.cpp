#include "parvex_theme/mail_colors.hpp"

#include <initializer_list>

#include "parvex_theme/views_theme.hpp"

namespace parvex_theme::colors {
namespace {

// 0xRRGGBBAA with the alpha in the low byte.
Hsla from_translucent(resolve::Translucent c) noexcept {
    return from_rgba_hex(c);
}

void set_all(std::initializer_list<Hsla*> slots, Hsla value) {
    for (Hsla* slot : slots)
        *slot = value;
}

}  // namespace

MailColors MailColors::from_resolved(std::shared_ptr<const Resolved> resolved) {
    const Resolved& r = *resolved;
    MailColors m;
    const Hsla canvas = from_packed(r.canvas);
    m.surfaces.fill(canvas);
    m.canvas = canvas;
    m.sidebar = from_packed(r.sidebar);
    m.raised = from_packed(r.raised);
    m.raised_alt = m.raised;
    m.control = from_packed(r.control);
    m.hover = from_packed(r.hover);
    m.text_on_controls = from_packed(r.text_on_controls);
    m.text_secondary_on_controls = from_packed(r.text_secondary_on_controls);
    m.text_muted_on_controls = from_packed(r.text_muted_on_controls);
    m.wash = from_translucent(r.wash);
    m.text_on_wash = from_packed(r.text_on_wash);
    m.row_hover = from_packed(r.row_hover);
    m.row_cursor = from_packed(r.row_cursor);
    m.row_checked = from_packed(r.row_checked);
    m.row_checked_cursor = from_packed(r.row_checked_cursor);
    m.line = from_packed(r.line);
    m.line_solid = m.line;
    m.text = from_packed(r.text);
    m.text_secondary = from_packed(r.text_secondary);
    m.text_secondary_on_rows = from_packed(r.text_secondary_on_rows);
    m.warning_on_rows = from_packed(r.warning_on_rows);
    m.text_muted_on_hover = from_packed(r.text_muted_on_hover);
    m.text_muted_on_selection = from_packed(r.text_muted_on_selection);
    m.success_on_rows = from_packed(r.success_on_rows);
    m.danger_on_rows = from_packed(r.danger_on_rows);
    m.info_mark = from_packed(r.info_mark);
    m.warning_mark = from_packed(r.warning_mark);
    m.raised_hover = from_packed(r.raised_hover);
    m.raised_cursor = from_packed(r.raised_cursor);
    m.text_secondary_on_raised = from_packed(r.text_secondary_on_raised);
    m.text_muted_on_raised = from_packed(r.text_muted_on_raised);
    m.danger_on_raised = from_packed(r.danger_on_raised);
    m.text_muted = from_packed(r.text_muted);
    m.text_faint = from_packed(r.text_faint);
    m.accent = from_packed(r.accent);
    m.focus = from_packed(r.focus);
    m.accent_text = from_packed(r.accent_text);
    m.info = from_packed(r.info);
    m.success = from_packed(r.success);
    m.danger = from_packed(r.danger);
    m.warning = from_packed(r.warning);
    m.danger_fill = from_packed(r.danger_fill);
    m.on_danger = from_packed(r.on_danger);
    m.danger_fill_hover = from_packed(r.danger_fill_hover);
    m.on_success = from_packed(r.on_success);
    m.success_hover = from_packed(r.success_hover);
    m.on_warning = from_packed(r.on_warning);
    m.warning_hover = from_packed(r.warning_hover);
    m.on_info = from_packed(r.on_info);
    m.info_hover = from_packed(r.info_hover);
    m.on_accent = from_packed(r.on_accent);
    m.accent_hover = from_packed(r.accent_hover);
    m.accent_tint = from_packed(r.accent_tint);
    m.shadow_soft = from_translucent(r.shadow_soft);
    m.shadow_strong = from_translucent(r.shadow_strong);
    m.shadow_medium = from_translucent(r.shadow_medium);
    m.resolved = std::move(resolved);
    m.opacity = 1;
    m.glass.reset();
    return m;
}

MailColors MailColors::current(const PaletteSetting* setting, bool dark) {
    if (setting != nullptr) {
        const auto& chosen = dark ? setting->dark_resolved : setting->light_resolved;
        if (chosen)
            return from_resolved(chosen);
    }
    return from_resolved(colors::resolved(0, dark));
}

void MailColors::mirror_into(ViewsTheme& t) const {
    set_all({&t.background, &t.accordion_background, &t.list_background, &t.list_even_background,
             &t.list_head_background, &t.table_background, &t.table_even_background,
             &t.table_head_background, &t.table_foot_background, &t.tab_bar_background,
             &t.title_bar_background, &t.status_bar_background},
            canvas);
    set_all({&t.foreground, &t.accent_foreground, &t.group_box_foreground,
             &t.list_highlight_foreground, &t.popover_foreground, &t.sidebar_foreground,
             &t.sidebar_accent_foreground, &t.tab_active_foreground},
            text);
    set_all({&t.border, &t.input_border, &t.list_active_border, &t.table_active_border,
             &t.table_row_border, &t.title_bar_border, &t.status_bar_border, &t.sidebar_border,
             &t.window_border, &t.chart_grid, &t.button_secondary_active_background,
             &t.secondary_active_background},
            line);
    set_all({&t.accent_background, &t.list_hover_background}, raised_hover);
    t.list_active_background = raised_cursor;
    set_all({&t.button_background, &t.group_box_background, &t.popover_background,
             &t.slider_thumb_background, &t.switch_thumb_background, &t.tab_active_background},
            raised);
    set_all({&t.button_active_background, &t.button_secondary_background, &t.secondary_background,
             &t.muted_background, &t.description_list_label_background, &t.skeleton_background,
             &t.tab_bar_segmented_background},
            control);
    set_all(
        {&t.button_hover_background, &t.button_secondary_hover_background,
         &t.secondary_hover_background, &t.sidebar_accent_background, &t.table_hover_background},
        hover);
    set_all({&t.button_foreground, &t.button_secondary_foreground, &t.secondary_foreground},
            text_secondary_on_controls);
    set_all({&t.description_list_label_foreground, &t.tab_foreground}, text_secondary);
    t.muted_foreground = text_muted_on_raised;
    set_all({&t.table_head_foreground, &t.table_foot_foreground, &t.chart_1}, text_muted);
    t.table_active_background = row_cursor;
    t.sidebar_background = sidebar;

    set_all({&t.button_primary_background, &t.primary_background, &t.caret, &t.drag_border,
             &t.progress_bar_background, &t.slider_background, &t.sidebar_primary_background},
            accent);
    set_all(
        {&t.button_primary_active_background, &t.button_primary_hover_background,
         &t.primary_active_background, &t.primary_hover_background, &t.link_active, &t.link_hover},
        accent_hover);
    set_all({&t.button_primary_foreground, &t.primary_foreground, &t.sidebar_primary_foreground},
            on_accent);
    t.link = accent_text;
    t.ring = focus;
    t.selection_background = colors::opacity(accent, 0.28f);
    t.drop_target_background = colors::opacity(accent, 0.16f);

    set_all({&t.button_danger_background, &t.danger_background}, danger_fill);
    set_all({&t.button_danger_active_background, &t.button_danger_hover_background,
             &t.danger_active_background, &t.danger_hover_background},
            danger_fill_hover);
    set_all({&t.button_danger_foreground, &t.danger_foreground}, on_danger);
    set_all({&t.button_info_background, &t.info_background, &t.chart_2, &t.base_blue}, info);
    set_all({&t.button_info_active_background, &t.button_info_hover_background,
             &t.info_active_background, &t.info_hover_background},
            info_hover);
    set_all({&t.button_info_foreground, &t.info_foreground}, on_info);
    set_all({&t.button_success_background, &t.success_background, &t.chart_3, &t.chart_bullish,
             &t.base_green},
            success);
    set_all({&t.button_success_active_background, &t.button_success_hover_background,
             &t.success_active_background, &t.success_hover_background},
            success_hover);
    set_all({&t.button_success_foreground, &t.success_foreground}, on_success);
    set_all({&t.button_warning_background, &t.warning_background, &t.chart_4, &t.base_yellow},
            warning);
    set_all({&t.button_warning_active_background, &t.button_warning_hover_background,
             &t.warning_active_background, &t.warning_hover_background},
            warning_hover);
    set_all({&t.button_warning_foreground, &t.warning_foreground}, on_warning);
    set_all({&t.chart_5, &t.chart_bearish, &t.base_red}, danger);
    t.base_red_light = mix(canvas, danger, 0.2f);
    t.base_green_light = mix(canvas, success, 0.2f);
    t.base_blue_light = mix(canvas, info, 0.2f);
    t.base_yellow_light = mix(canvas, warning, 0.2f);

    t.switch_background = mix(control, text, 0.22f);
    t.overlay = shadow_medium;
    if (resolved) {
        t.scrollbar_thumb_background = from_packed(resolved->text_faint_soft);
        t.scrollbar_thumb_hover_background = from_packed(resolved->text_faint_firm);
    }
    t.scrollbar_background = kTransparent;
    t.tab_background = kTransparent;
}

}  // namespace parvex_theme::colors
