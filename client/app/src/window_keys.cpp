#include "window_keys.hpp"

#include <gtkmm/window.h>

#include <string>
#include <vector>

#include "parvex_client/app/actions.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/actions.hpp"
#include "parvex_client/ui/key_dispatcher.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_diagnostics/log.hpp"

namespace parvex_client::shell {
namespace {

constexpr parvex_diagnostics::Logger kWindowKeysLog{"parvex_client::app::keys"};

// MailApp's bindings, then the menus' (cmd-h, cmd-m, cmd-w … which later bindings may not hide):
// one keymap, which MailApp also reads for the keys it shows.
std::shared_ptr<const keys::Keymap> window_keymap(const keys::Keymap* mail) {
    auto keymap = mail ? std::make_shared<keys::Keymap>(*mail) : std::make_shared<keys::Keymap>();
    if (auto added = keymap->add_all(app::actions::menu_bindings()); !added.ok())
        kWindowKeysLog.error("menu_binding_refused", {{"error", added.error().message}});
    return keymap;
}

}  // namespace

struct WindowKeys::State {
    ui::WindowHost& host;
    app::MailApp& mail;
    std::vector<ui::Subscription> listeners;

    State(ui::WindowHost& h, app::MailApp& m) : host(h), mail(m) {}

    // A window action answered on the window itself, the last stop of every dispatch: it works
    // whatever screen is shown, once nothing nearer the focus took it.
    void on_window(std::string_view name, std::function<void()> run) {
        listeners.push_back(ui::on_action(host.window(), std::string(name), ui::Phase::kBubble,
                                          [this, run = std::move(run)](const keys::Action&) {
                                              mail.window_facts = host.collect_facts();
                                              run();
                                              return true;
                                          }));
    }
};

WindowKeys::WindowKeys(ui::WindowHost& host, app::MailApp& mail)
    : state_(std::make_unique<State>(host, mail)) {
    namespace a = app::actions;
    auto& s = *state_;
    mail.keymap = window_keymap(mail.keymap.get());
    host.keys().set_keymap(mail.keymap);
    host.keys().on_preedit_changed([&mail](bool on) { mail.input_preedit = on; });

    s.on_window(a::kMinimizeWindow, [&mail] { mail.minimize_window(); });
    s.on_window(a::kZoomWindow, [&mail] { mail.zoom_window(); });
    s.on_window(a::kCloseWindow, [&mail] { mail.close_window(); });
    s.on_window(a::kMenuSearch, [&mail] { mail.menu_search(); });
    s.on_window(a::kMenuRefresh, [&mail] { mail.menu_refresh(); });
    s.on_window(a::kMenuShortcuts, [&mail] { mail.menu_shortcuts(); });
    s.on_window(a::kMenuMailboxes, [&mail] { mail.menu_mailboxes(); });
    s.on_window(a::kToggleSidebar, [&mail] { mail.menu_toggle_sidebar(); });
    // The application's: hiding it hides its one window. Hiding the other applications and
    // showing them all again have no counterpart on this desktop, so their keys go on.
    s.on_window(a::kHideApp, [&host] { host.window().set_visible(false); });
}

WindowKeys::~WindowKeys() {
    auto& s = *state_;
    s.host.keys().on_preedit_changed(nullptr);
    s.host.keys().set_keymap(nullptr);
    s.listeners.clear();
}

}  // namespace parvex_client::shell
