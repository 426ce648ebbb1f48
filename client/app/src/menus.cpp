#include "parvex_client/shell/menus.hpp"

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/popovermenu.h>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/app/menu_bar.hpp"
#include "parvex_client/platform/quit_guard.hpp"

namespace parvex_client::shell {

struct Menus::State {
    Gtk::Application& app;
    Gtk::ApplicationWindow& window;
    app::MailApp& mail;
    bool background = false;
    std::optional<bool> sidebar_shown;  // none: not reported yet (counts as shown)
    Glib::RefPtr<Gio::Menu> model;
    Gtk::PopoverMenu* popover = nullptr;
    Glib::RefPtr<Gio::SimpleAction> new_message;
    Glib::RefPtr<Gio::SimpleAction> get_new_mail;
    int rebuilds = 0;

    State(Gtk::Application& a, Gtk::ApplicationWindow& w, app::MailApp& m, bool b)
        : app(a), window(w), mail(m), background(b) {}

    void rebuild() {
        ++rebuilds;
        if (!model)
            model = Gio::Menu::create();
        model->remove_all();
        const auto bar =
            app::menus::menu_bar(sidebar_shown.value_or(true), platform::updater::available());
        for (const auto& menu : bar) {
            auto submenu = Gio::Menu::create();
            auto section = Gio::Menu::create();
            for (const auto& item : menu.items) {
                if (item.label.empty()) {
                    submenu->append_section(section);
                    section = Gio::Menu::create();
                } else {
                    section->append(item.label, item.action);
                }
            }
            submenu->append_section(section);
            model->append_submenu(menu.title, submenu);
        }
    }

    void show_about() {
        // The settings window's About page comes with the settings; until then the standard
        // panel answers in every case.
        auto* about = new Gtk::AboutDialog();
        about->set_transient_for(window);
        about->set_modal(true);
        about->set_program_name("Parvex");
        about->set_comments("A mail client for Gmail accounts");
        about->set_logo_icon_name("internet-mail");
        about->signal_close_request().connect(
            [about] {
                Glib::signal_idle().connect_once([about] { delete about; });
                return false;
            },
            false);
        if (!background)
            about->present();
    }

    void add_app(const char* name, std::function<void()> f) {
        app.add_action(name, [f = std::move(f)] { f(); });
    }
    void add_win(const char* name, std::function<void()> f) {
        window.add_action(name, [f = std::move(f)] { f(); });
    }

    void install_actions() {
        add_app("about", [this] { show_about(); });
        new_message = app.add_action("new-message", [this] { mail.queue_mailto(std::nullopt); });
        get_new_mail = app.add_action("get-new-mail", [this] { mail.get_new_mail(); });
        new_message->set_enabled(false);
        get_new_mail->set_enabled(false);
        add_app("hide", [this] { window.set_visible(false); });

        add_win("toggle-sidebar", [this] { mail.toggle_sidebar_with(false); });
        add_win("mailboxes", [this] { mail.menu_mailboxes(); });
        add_win("refresh", [this] { mail.run_pill_command(layout::PillCommand::Refresh, false); });
        add_win("minimize", [this] { window.minimize(); });
        add_win("zoom", [this] {
            if (window.is_maximized())
                window.unmaximize();
            else
                window.maximize();
        });
        // Closing hides the main window, as its close button does.
        add_win("close", [this] { window.close(); });
    }
};

Menus::Menus(Gtk::Application& app, Gtk::ApplicationWindow& window, app::MailApp& mail,
             bool background)
    : state_(std::make_unique<State>(app, window, mail, background)) {
    auto& s = *state_;
    s.install_actions();
    s.rebuild();
    app.set_menubar(s.model);
    window.set_show_menubar(false);  // the window draws its own title bar
    s.popover = Gtk::make_managed<Gtk::PopoverMenu>(s.model);
    s.popover->set_name("app-menu");
    s.popover->set_parent(window);
    s.popover->set_has_arrow(false);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            const auto mods = state & (Gdk::ModifierType::CONTROL_MASK |
                                       Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SHIFT_MASK);
            if (keyval != GDK_KEY_F10 || mods != Gdk::ModifierType{})
                return false;
            popup();
            return true;
        },
        false);
    window.add_controller(keys);
}

Menus::~Menus() {
    auto& s = *state_;
    for (const char* name : {"about", "new-message", "get-new-mail", "hide"})
        s.app.remove_action(name);
    if (s.popover)
        s.popover->unparent();
}

void Menus::show_sidebar_state(bool shown) {
    auto& s = *state_;
    if (s.sidebar_shown == shown)
        return;
    const bool reported_before = s.sidebar_shown.has_value();
    s.sidebar_shown = shown;
    // Not reported counted as shown: the first report of "shown" changes nothing drawn.
    if (reported_before || !shown)
        s.rebuild();
}

void Menus::set_launcher_actions(bool usable) {
    state_->new_message->set_enabled(usable);
    state_->get_new_mail->set_enabled(usable);
}

void Menus::popup() {
    auto& s = *state_;
    s.popover->set_pointing_to(Gdk::Rectangle(12, 12, 1, 1));
    s.popover->popup();
}

int Menus::rebuilds() const {
    return state_->rebuilds;
}

}  // namespace parvex_client::shell
