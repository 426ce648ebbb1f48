#include <gtk/gtk.h>
#include <gtkmm/settings.h>

#include <algorithm>

#include "parvex_client/keys/keystroke.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "shell_views.hpp"

namespace parvex_client::ui::shell {
namespace {

std::string tooltip_of(const std::string& label, const std::optional<std::string>& shortcut) {
    if (!shortcut)
        return label;
    return label + "   " + shortcut_label(*shortcut);
}

}  // namespace

std::string shortcut_label(std::string_view notation) {
    auto keystroke = keys::parse_keystroke(notation);
    if (!keystroke.ok())
        return std::string(notation);
    const std::string accel = keys::accelerator(keystroke.value());
    guint key = 0;
    GdkModifierType mods{};
    if (!gtk_accelerator_parse(accel.c_str(), &key, &mods))
        return std::string(notation);
    char* label = gtk_accelerator_get_label(key, mods);
    std::string out = label ? label : std::string(notation);
    g_free(label);
    return out;
}

Gtk::Button* make_icon_button(const std::string& id, const std::string& label,
                              const std::optional<std::string>& shortcut, icons::IconName icon,
                              int icon_size) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_name(id);
    button->add_css_class("shell-icon-button");
    button->set_child(*make_icon(icon, icon_size));
    button->set_focus_on_click(false);
    set_button_label(*button, label, shortcut);
    return button;
}

void set_button_label(Gtk::Button& button, const std::string& label,
                      const std::optional<std::string>& shortcut) {
    button.set_tooltip_text(tooltip_of(label, shortcut));
    set_accessible_label(button, label);
}

void set_accessible_label(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

Gtk::Box* make_placeholder(const std::string& id) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    box->set_name(id);
    box->add_css_class("shell-placeholder");
    box->set_hexpand(true);
    box->set_vexpand(true);
    return box;
}

void set_class(Gtk::Widget& widget, const char* name, bool on) {
    if (on)
        widget.add_css_class(name);
    else
        widget.remove_css_class(name);
}

WindowControlsStrip::WindowControlsStrip() {
    handle_.set_name("window-controls");
    handle_.add_css_class("shell-window-controls");
    // The window's buttons sit at its top left, where the mailbox's layout leaves room for them.
    auto settings = Gtk::Settings::get_default();
    std::string layout =
        settings ? std::string(settings->property_gtk_decoration_layout().get_value()) : "";
    // The buttons the desktop's layout asks for, in the order they take at a window's left edge.
    std::string joined = "close";
    for (const char* name : {"minimize", "maximize"}) {
        if (layout.find(name) != std::string::npos)
            joined += std::string(",") + name;
    }
    controls_.set_decoration_layout(joined + ":");
    controls_.set_valign(Gtk::Align::CENTER);
    controls_.set_halign(Gtk::Align::START);
    handle_.set_child(controls_);
}

}  // namespace parvex_client::ui::shell
