// The main window's own events told to MailApp: its activation, the desktop's light or dark
// appearance, the keyboard focus entering the split tabs, and the window's focus lost (no widget
// holds it any more). Main thread only; the host and MailApp outlive it.
#pragma once

#include <memory>

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {
class WindowHost;
}

namespace parvex_client::shell {

class WindowSignals {
  public:
    WindowSignals(ui::WindowHost& host, app::MailApp& mail);
    ~WindowSignals();
    WindowSignals(const WindowSignals&) = delete;
    WindowSignals& operator=(const WindowSignals&) = delete;

    // What the desktop's appearance change does (also called by the desktop's own signals).
    void appearance_changed();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::shell
