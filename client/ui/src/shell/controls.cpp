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
    // The Parts put the window's buttons at the top left. Every button the desktop's layout
    // names goes there, the ones it puts on the right mirrored, so close stays outermost.
    auto settings = Gtk::Settings::get_default();
    std::string layout =
        settings ? std::string(settings->property_gtk_decoration_layout().get_value()) : "";
    std::string left;
    std::string right;
    if (const auto colon = layout.find(':'); colon != std::string::npos) {
        left = layout.substr(0, colon);
        right = layout.substr(colon + 1);
    } else {
        left = layout;
    }
    std::vector<std::string> buttons;
    auto take = [&buttons](const std::string& part, bool reversed) {
        std::vector<std::string> names;
        std::size_t start = 0;
        while (start <= part.size()) {
            const auto comma = part.find(',', start);
            const std::string name =
                part.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (name == "close" || name == "minimize" || name == "maximize")
                names.push_back(name);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        if (reversed)
            std::reverse(names.begin(), names.end());
        buttons.insert(buttons.end(), names.begin(), names.end());
    };
    take(right, true);
    take(left, false);
    if (std::find(buttons.begin(), buttons.end(), "close") == buttons.end())
        buttons.insert(buttons.begin(), "close");
    std::string joined;
    for (const auto& b : buttons)
        joined += (joined.empty() ? "" : ",") + b;
    controls_.set_decoration_layout(joined + ":");
    controls_.set_valign(Gtk::Align::CENTER);
    controls_.set_halign(Gtk::Align::START);
    handle_.set_child(controls_);
}

}  // namespace parvex_client::ui::shell
