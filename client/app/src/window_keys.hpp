// The main window's keys: the keymap the window's key dispatcher offers every press to (MailApp's
// bindings with the menus' own), the window actions answered wherever the window has the focus
// (minimise, zoom, close, the menu commands, hiding the application), and the input method's
// preedit followed into MailApp. The mailbox's own actions are listened for by the mailbox screen
// (its root carries the key context "Mailbox"). Main thread only; the host and MailApp outlive it.
#pragma once

#include <memory>

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {
class WindowHost;
}

namespace parvex_client::shell {

class WindowKeys {
  public:
    WindowKeys(ui::WindowHost& host, app::MailApp& mail);
    ~WindowKeys();
    WindowKeys(const WindowKeys&) = delete;
    WindowKeys& operator=(const WindowKeys&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::shell
