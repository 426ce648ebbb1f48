// The application's menus on Linux: the menu bar's model as the application's menu (shown from
// F10 as a popover at the window's top-left, and to desktops that show application menus), the
// application-wide actions ("app.") and the main window's actions ("win.") behind its items, and
// the launcher's actions (New Message, Get New Mail), enabled while the mailbox is usable.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace Gtk {
class Application;
class ApplicationWindow;
}  // namespace Gtk

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::shell {

class Menus {
  public:
    Menus(Gtk::Application& app, Gtk::ApplicationWindow& window, app::MailApp& mail,
          bool background);
    ~Menus();
    Menus(const Menus&) = delete;
    Menus& operator=(const Menus&) = delete;

    // The sidebar's state as last drawn: the menu bar is rebuilt once per change.
    void show_sidebar_state(bool shown);
    // The Format menu follows the composer: its items work while a body can be edited, and the
    // check marks follow the formatting at the body's caret.
    void show_format_state();
    // The launcher's actions follow the mailbox's usability.
    void set_launcher_actions(bool usable);
    // Opens the menu as a popover at the window's top-left.
    void popup();
    // Rebuilds so far (tests).
    int rebuilds() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::shell
