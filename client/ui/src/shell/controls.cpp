#include <gtk/gtk.h>
#include <gtkmm/settings.h>

#include "shell_views.hpp"

namespace parvex_client::ui::shell {

void set_hint(kit::ButtonFrame& frame, const std::string& label,
              const std::optional<std::string>& shortcut) {
    frame.accessibility_label(label);
    frame.tooltip(kit::hint(label, shortcut));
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
