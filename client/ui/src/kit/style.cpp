#include "parvex_client/ui/kit/style.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/csssection.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include <vector>

namespace parvex_client::ui::kit {
namespace {

using parvex_client::kit::Role;

std::string at(Role role) {
    return "@" + std::string(parvex_client::kit::palette_name(role));
}

// Rules that do not depend on a role.
constexpr std::string_view kFixedRules = R"css(
/* The button frame: a pill with no fill of its own unless its look gives one. */
button.kit-button {
    min-height: 0;
    min-width: 0;
    padding: 0;
    border: none;
    border-radius: 9999px;
    background: none;
    box-shadow: none;
    outline: none;
}
button.kit-button.fill-primary { background-color: @accent; color: @on_accent; }
button.kit-button.fill-primary:hover,
button.kit-button.fill-primary:active { background-color: @accent_hover; }
button.kit-button.fill-danger { background-color: @danger_fill; color: @on_danger; }
button.kit-button.fill-danger:hover,
button.kit-button.fill-danger:active { background-color: @danger_fill_hover; }
button.kit-button.fill-disabled,
button.kit-button.fill-disabled:hover,
button.kit-button.fill-disabled:active { background-color: mix(@raised, @text, 0.08); color: @text_muted; }
button.kit-button.fill-plain { color: @text_secondary_on_controls; }
button.kit-button.kit-selected.fill-plain { background-color: @hover; }

/* The focus ring: a 2 px ring of the focus colour just inside the edge, a 1 px band of canvas
   inside it; only after keyboard input. Shadows paint in list order, the last on top. */
.kit-focus-ring:focus-visible {
    outline: none;
    box-shadow: inset 0 0 0 3px @canvas, inset 0 0 0 2px @focus;
}
.kit-focus-ring:focus:not(:focus-visible) { outline: none; box-shadow: none; }

/* Keycaps. */
.keycap {
    border: 1px solid @line_solid;
    border-radius: 6px;
    background-color: @canvas;
    color: @text_secondary_on_controls;
    padding: 0 5px;
}
.keycaps > .keycap { min-height: 20px; min-width: 20px; padding: 0 5px; }
.keycaps-capsule > .keycap { border-radius: 9999px; padding: 1px 6px; }
.keycaps-keys-on > .keycap { padding: 1px 6px; }

/* Text fields without chrome of their own. */
entry.kit-input, entry.kit-input:focus-within {
    background: none;
    border: none;
    box-shadow: none;
    outline: none;
    min-height: 38px;
    padding: 0;
    color: @text;
}
entry.kit-input > text > placeholder { color: @text_faint; }
textview.kit-textarea, textview.kit-textarea > text {
    background-color: @raised;
    color: @text;
}
.kit-switch switch:focus:not(:focus-visible) { outline: none; box-shadow: none; }

/* Tooltips and popover panels. */
.kit-tooltip {
    background-color: @raised;
    color: @text;
    border: 1px solid @line;
    border-radius: 10px;
    padding: 4px 8px;
    box-shadow: 0 2px 8px @shadow_soft;
}
.kit-panel {
    background-color: @raised;
    color: @text;
    border: 1px solid @line;
    border-radius: 18px;
    padding: 4px;
    box-shadow: 0 4px 16px @shadow_soft;
}

/* Attachment tiles and loading outlines. */
.attachment-tile { border-radius: 18px; background-color: @control; }
.attachment-tile.armed { background-color: @line; }
.attachment-thumb { border-radius: 10px; background-color: @raised_alt; }
.outline-bar { border-radius: 9999px; }
.outline-card { background-color: @raised; border: 1px solid @line_solid; border-radius: 18px; }
.body-notice { background-color: @control; border-radius: 10px; padding: 8px 12px; min-height: 20px; }
.title-bar { min-height: 40px; }
.title-bar.solid { background-color: @canvas; }
)css";

}  // namespace

std::string fg_class(Role role) {
    return "fg-" + std::string(parvex_client::kit::role_name(role));
}

std::string bg_class(Role role) {
    return "bg-" + std::string(parvex_client::kit::role_name(role));
}

std::string kit_css() {
    std::string css(kFixedRules);
    for (const auto role : parvex_client::kit::all_roles()) {
        const auto name = std::string(parvex_client::kit::role_name(role));
        css += ".fg-" + name + " { color: " + at(role) + "; }\n";
        css += ".bg-" + name + " { background-color: " + at(role) + "; }\n";
        // A plain button frame's hover and pressed fills, by role.
        css += "button.kit-button.fill-plain.hover-" + name +
               ":hover { background-color: " + at(role) + "; }\n";
        css += "button.kit-button.fill-plain.pressed-" + name +
               ":active { background-color: " + at(role) + "; }\n";
    }
    return css;
}

void ensure_kit_style() {
    static Glib::RefPtr<Gtk::CssProvider> provider;
    if (provider)
        return;
    provider = Gtk::CssProvider::create();
    provider->signal_parsing_error().connect(
        [](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
            g_warning("kit stylesheet: %s at %s", error.what(), section->to_string().c_str());
        });
    provider->load_from_data(kit_css());
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

namespace {
void replace_prefixed(Gtk::Widget& widget, std::string_view prefix, const std::string& name) {
    for (const auto& c : widget.get_css_classes()) {
        if (c.raw().starts_with(prefix) && c.raw() != name)
            widget.remove_css_class(c);
    }
    widget.add_css_class(name);
}
}  // namespace

void set_fg(Gtk::Widget& widget, Role role) {
    replace_prefixed(widget, "fg-", fg_class(role));
}

void set_bg(Gtk::Widget& widget, Role role) {
    replace_prefixed(widget, "bg-", bg_class(role));
}

}  // namespace parvex_client::ui::kit
