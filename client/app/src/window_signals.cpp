#include "window_signals.hpp"

#include <giomm/settings.h>
#include <giomm/settingsschemasource.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::shell {
namespace {

bool holds_handle(const std::vector<FocusHandle>& path, FocusHandle handle) {
    return handle && std::find(path.begin(), path.end(), handle) != path.end();
}

}  // namespace

struct WindowSignals::State {
    ui::WindowHost& host;
    app::MailApp& mail;
    std::vector<sigc::connection> connections;
    Glib::RefPtr<Gio::Settings> interface;  // the desktop's colour scheme, where installed
    std::vector<FocusHandle> focus_path;    // the named targets holding the focus, last seen

    State(ui::WindowHost& h, app::MailApp& m) : host(h), mail(m) {}

    void activation() { mail.activation_changed(host.window().is_active(), host.collect_facts()); }

    void focus_moved() {
        const auto facts = host.collect_facts();
        const auto before = std::exchange(focus_path, facts.focus_path);
        // The split tabs: every focus-in redraws; one from outside them may scroll a tab in.
        const FocusHandle tabs = mail.focus.split_tabs;
        if (holds_handle(facts.focus_path, tabs) && facts.focused == tabs) {
            if (auto index = mail.split_tabs_focused(!holds_handle(before, tabs), facts))
                mail.reveal_split_tab = index;
        }
        // The focus went from the window's widgets (the window itself keeps the keyboard).
        if (!facts.has_focus && host.window().get_visible())
            mail.window_focus_lost(facts);
    }
};

WindowSignals::WindowSignals(ui::WindowHost& host, app::MailApp& mail)
    : state_(std::make_unique<State>(host, mail)) {
    auto& s = *state_;
    auto& window = host.window();
    s.connections.push_back(
        window.property_is_active().signal_changed().connect([&s] { s.activation(); }));
    s.connections.push_back(
        window.property_focus_widget().signal_changed().connect([&s] { s.focus_moved(); }));
    // The desktop's appearance: GNOME's colour scheme where its settings are installed, and the
    // toolkit's theme (a dark variant named in it) everywhere.
    if (auto source = Gio::SettingsSchemaSource::get_default();
        source && source->lookup("org.gnome.desktop.interface", true)) {
        s.interface = Gio::Settings::create("org.gnome.desktop.interface");
        s.connections.push_back(
            s.interface->signal_changed("color-scheme").connect([this](const Glib::ustring&) {
                appearance_changed();
            }));
    }
    if (auto settings = Gtk::Settings::get_default()) {
        s.connections.push_back(settings->property_gtk_theme_name().signal_changed().connect(
            [this] { appearance_changed(); }));
    }
}

WindowSignals::~WindowSignals() {
    for (auto& c : state_->connections)
        c.disconnect();
}

void WindowSignals::appearance_changed() {
    state_->mail.appearance_changed();
}

}  // namespace parvex_client::shell
