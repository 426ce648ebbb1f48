#include "parvex_client/shell/menus.hpp"

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/popovermenu.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_client/app/actions.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/composer/body.hpp"
#include "parvex_client/composer/composer_view.hpp"
#include "parvex_client/platform/quit_guard.hpp"

namespace parvex_client::shell {
namespace {

// "parvex_menu::ToggleSidebar" is the window's "ToggleSidebar" (the toolkit's action names allow
// letters, digits, "-" and ".").
std::string window_action_name(std::string_view name) {
    const auto colon = name.rfind(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// The menu item's toolkit action: application-wide ones by the shell's names, the Edit items by
// the text widgets' own actions, the rest the window's.
std::string detailed_action(std::string_view name) {
    namespace a = app::actions;
    struct Known {
        std::string_view name;
        std::string_view gio;
    };
    static constexpr Known kKnown[] = {
        {a::kQuit, "app.quit"},
        {a::kShowAbout, "app.about"},
        {a::kDockNewMessage, "app.new-message"},
        {a::kDockGetNewMail, "app.get-new-mail"},
        {a::kCheckForUpdates, "app.check-for-updates"},
        {a::kOpenPrivacyPolicy, "app.privacy-policy"},
        {a::kContactSupport, "app.contact-support"},
        {a::kHideApp, "app.hide"},
        {a::kHideOtherApps, "app.hide-others"},
        {a::kShowAllApps, "app.show-all"},
        {a::kUndo, "text.undo"},
        {a::kRedo, "text.redo"},
        {a::kCut, "clipboard.cut"},
        {a::kCopy, "clipboard.copy"},
        {a::kPaste, "clipboard.paste"},
        {a::kSelectAll, "selection.select-all"},
    };
    for (const auto& k : kKnown) {
        if (k.name == name)
            return std::string(k.gio);
    }
    return "win." + window_action_name(name);
}

// The Format menu's items send their command to the composer's body through the window's
// "format-<command>" actions.
constexpr std::string_view kFormatPrefix = "parvex_format::format-";

std::vector<app::actions::MenuItem> format_items() {
    std::vector<app::actions::MenuItem> items;
    for (const auto& item : composer::format_menu()) {
        if (item.title.empty())
            items.push_back({});
        else
            items.push_back(
                {std::string(item.title), std::string(kFormatPrefix) + std::string(item.command)});
    }
    return items;
}

// The commands whose item carries a check mark that follows the formatting at the caret.
bool checkable(std::string_view command) {
    composer::Format all;
    all.bold = all.italic = all.underline = all.strike = all.bullet_list = all.ordered_list = true;
    return composer::format_checked(all, command);
}

}  // namespace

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
    // The Format menu's actions by command, and what they last showed.
    std::vector<std::pair<std::string, Glib::RefPtr<Gio::SimpleAction>>> format_actions;
    std::optional<bool> format_enabled;
    std::optional<std::pair<std::uint64_t, bool>> format_marks;  // updates, a composer open
    int rebuilds = 0;

    State(Gtk::Application& a, Gtk::ApplicationWindow& w, app::MailApp& m, bool b)
        : app(a), window(w), mail(m), background(b) {}

    void rebuild() {
        ++rebuilds;
        if (!model)
            model = Gio::Menu::create();
        model->remove_all();
        app::actions::MenuBarFacts facts;
        facts.sidebar_shown = sidebar_shown.value_or(true);
        facts.updater_available = platform::updater::available();
        facts.format = format_items();
        for (const auto& menu : app::actions::menu_bar(facts)) {
            auto submenu = Gio::Menu::create();
            auto section = Gio::Menu::create();
            for (const auto& item : menu.items) {
                if (item.separator()) {
                    submenu->append_section(section);
                    section = Gio::Menu::create();
                } else {
                    section->append(item.label, detailed_action(item.action));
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
        for (const auto& item : composer::format_menu()) {
            if (item.command.empty())
                continue;
            const std::string command(item.command);
            const std::string gio = "format-" + command;
            const auto run = [this, command] {
                mail.format_action(command);
                mail.redraw();
            };
            // A checked item's state is the body's; activating it only sends the command.
            auto action = checkable(command) ? Gio::SimpleAction::create_bool(gio, false)
                                             : Gio::SimpleAction::create(gio);
            action->signal_activate().connect([run](const Glib::VariantBase&) { run(); });
            action->set_enabled(false);
            window.add_action(action);
            format_actions.emplace_back(command, action);
        }
        // The actions MailApp answers are the window's, dispatched as the keys dispatch them.
        for (const auto& info : app::actions::registered_actions()) {
            if (info.handler != app::actions::Handler::MailApp || !info.unit)
                continue;
            const std::string name(info.name);
            const std::string gio = window_action_name(name);
            window.add_action(gio, [this, name] {
                auto action = app::actions::build_action(name, nlohmann::json());
                if (action.ok())
                    (void)mail.handle_mailbox_action(action.value(), mail.window_facts);
            });
        }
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
    if (s.popover) {
        // A shown menu holds the display's keyboard and pointer grab: give it back first.
        s.popover->popdown();
        s.popover->unparent();
    }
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

void Menus::show_format_state() {
    auto& s = *state_;
    const bool enabled = s.mail.composer.has_value() && s.mail.composer_editable();
    if (s.format_enabled != enabled) {
        s.format_enabled = enabled;
        for (auto& [command, action] : s.format_actions)
            action->set_enabled(enabled);
    }
    const std::pair<std::uint64_t, bool> marks{s.mail.format_menu_updates,
                                               s.mail.composer.has_value()};
    if (s.format_marks == marks)
        return;
    s.format_marks = marks;
    for (auto& [command, action] : s.format_actions) {
        if (!checkable(command))
            continue;
        const bool on =
            s.mail.composer && composer::format_checked(s.mail.composer->body.format, command);
        action->set_state(Glib::Variant<bool>::create(on));
    }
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
