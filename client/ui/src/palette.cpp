#include "parvex_client/ui/palette.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "parvex_client/ui/resources.hpp"
#include "parvex_theme/mail_colors.hpp"

namespace parvex_client::ui {
namespace {

using parvex_theme::colors::Hsla;
using parvex_theme::colors::MailColors;

struct Role {
    const char* name;
    Hsla MailColors::*field;
};

constexpr std::array<Role, 56> kRoles{{
    {"canvas", &MailColors::canvas},
    {"sidebar", &MailColors::sidebar},
    {"raised", &MailColors::raised},
    {"raised_alt", &MailColors::raised_alt},
    {"control", &MailColors::control},
    {"hover", &MailColors::hover},
    {"text_on_controls", &MailColors::text_on_controls},
    {"text_secondary_on_controls", &MailColors::text_secondary_on_controls},
    {"text_muted_on_controls", &MailColors::text_muted_on_controls},
    {"wash", &MailColors::wash},
    {"text_on_wash", &MailColors::text_on_wash},
    {"row_hover", &MailColors::row_hover},
    {"row_cursor", &MailColors::row_cursor},
    {"row_checked", &MailColors::row_checked},
    {"row_checked_cursor", &MailColors::row_checked_cursor},
    {"line", &MailColors::line},
    {"text", &MailColors::text},
    {"text_secondary", &MailColors::text_secondary},
    {"text_secondary_on_rows", &MailColors::text_secondary_on_rows},
    {"warning_on_rows", &MailColors::warning_on_rows},
    {"text_muted_on_hover", &MailColors::text_muted_on_hover},
    {"text_muted_on_selection", &MailColors::text_muted_on_selection},
    {"success_on_rows", &MailColors::success_on_rows},
    {"danger_on_rows", &MailColors::danger_on_rows},
    {"info_mark", &MailColors::info_mark},
    {"warning_mark", &MailColors::warning_mark},
    {"raised_hover", &MailColors::raised_hover},
    {"raised_cursor", &MailColors::raised_cursor},
    {"text_secondary_on_raised", &MailColors::text_secondary_on_raised},
    {"text_muted_on_raised", &MailColors::text_muted_on_raised},
    {"danger_on_raised", &MailColors::danger_on_raised},
    {"text_muted", &MailColors::text_muted},
    {"text_faint", &MailColors::text_faint},
    {"accent", &MailColors::accent},
    {"focus", &MailColors::focus},
    {"accent_text", &MailColors::accent_text},
    {"info", &MailColors::info},
    {"success", &MailColors::success},
    {"danger", &MailColors::danger},
    {"warning", &MailColors::warning},
    {"danger_fill", &MailColors::danger_fill},
    {"on_danger", &MailColors::on_danger},
    {"danger_fill_hover", &MailColors::danger_fill_hover},
    {"on_success", &MailColors::on_success},
    {"success_hover", &MailColors::success_hover},
    {"on_warning", &MailColors::on_warning},
    {"warning_hover", &MailColors::warning_hover},
    {"on_info", &MailColors::on_info},
    {"info_hover", &MailColors::info_hover},
    {"on_accent", &MailColors::on_accent},
    {"accent_hover", &MailColors::accent_hover},
    {"accent_tint", &MailColors::accent_tint},
    {"line_solid", &MailColors::line_solid},
    {"shadow_soft", &MailColors::shadow_soft},
    {"shadow_strong", &MailColors::shadow_strong},
    {"shadow_medium", &MailColors::shadow_medium},
}};

// The drawn states of a surface, in the order the set keeps them.
constexpr std::array<const char*, 6> kSurfaceNames{
    "surface_glass",         "surface",         "surface_hover_glass", "surface_hover",
    "surface_pressed_glass", "surface_pressed",
};

// The toolkit's own named colours, for the few of its widgets the client shows as they come.
struct Alias {
    const char* name;
    const char* role;
};
constexpr std::array<Alias, 24> kToolkitAliases{{
    {"window_bg_color", "canvas"},         {"window_fg_color", "text"},
    {"view_bg_color", "raised"},           {"view_fg_color", "text"},
    {"theme_bg_color", "canvas"},          {"theme_fg_color", "text"},
    {"theme_base_color", "raised"},        {"theme_text_color", "text"},
    {"theme_selected_bg_color", "accent"}, {"theme_selected_fg_color", "on_accent"},
    {"accent_bg_color", "accent"},         {"accent_fg_color", "on_accent"},
    {"accent_color", "accent_text"},       {"borders", "line"},
    {"popover_bg_color", "raised"},        {"popover_fg_color", "text"},
    {"card_bg_color", "raised"},           {"card_fg_color", "text"},
    {"dialog_bg_color", "raised"},         {"dialog_fg_color", "text"},
    {"destructive_color", "danger"},       {"success_color", "success"},
    {"warning_color", "warning"},          {"error_color", "danger"},
}};

int channel(float v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

std::string css_color(const Hsla& colour) {
    const auto rgba = parvex_theme::colors::to_rgba(colour);
    char out[48];
    std::snprintf(out, sizeof out, "rgba(%d,%d,%d,%.3g)", channel(rgba.r), channel(rgba.g),
                  channel(rgba.b), static_cast<double>(std::clamp(rgba.a, 0.0f, 1.0f)));
    return out;
}

std::string palette_css(const MailColors& colors) {
    std::string css;
    auto define = [&css](std::string_view name, const std::string& value) {
        css += "@define-color ";
        css += name;
        css += ' ';
        css += value;
        css += ";\n";
    };
    for (std::size_t i = 0; i < kSurfaceNames.size(); ++i)
        define(kSurfaceNames[i], css_color(colors.surfaces[i]));
    for (const auto& role : kRoles)
        define(role.name, css_color(colors.*role.field));
    for (const auto& alias : kToolkitAliases)
        define(alias.name, std::string("@") + alias.role);
    return css;
}

struct PaletteStyle::State {
    Glib::RefPtr<Gdk::Display> display;
    Glib::RefPtr<Gtk::CssProvider> base;
    Glib::RefPtr<Gtk::CssProvider> palette;
    std::string css;
};

PaletteStyle::PaletteStyle() : state_(std::make_unique<State>()) {
    ensure_resources();
    state_->display = Gdk::Display::get_default();
    state_->base = Gtk::CssProvider::create();
    state_->base->load_from_resource("/parvex/style/base.css");
    Gtk::StyleContext::add_provider_for_display(state_->display, state_->base,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

PaletteStyle::~PaletteStyle() {
    if (state_->palette)
        Gtk::StyleContext::remove_provider_for_display(state_->display, state_->palette);
    Gtk::StyleContext::remove_provider_for_display(state_->display, state_->base);
}

void PaletteStyle::apply(const MailColors& colors) {
    auto css = palette_css(colors);
    if (state_->palette && css == state_->css)
        return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    // The new colours are in place before the old ones go, so nothing is styled without them.
    Gtk::StyleContext::add_provider_for_display(state_->display, provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    if (state_->palette)
        Gtk::StyleContext::remove_provider_for_display(state_->display, state_->palette);
    state_->palette = std::move(provider);
    state_->css = std::move(css);
}

const std::string& PaletteStyle::css() const {
    return state_->css;
}

}  // namespace parvex_client::ui
