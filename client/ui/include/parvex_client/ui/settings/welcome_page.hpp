// The welcome page: the sign-in screen the main window shows while the open mailbox is the demo
// mailbox of a build that can connect Gmail. It offers Google sign-in, reports a sign-in problem
// (the panel's error, else the engine's notice), and lists the Gmail accounts the engine still
// knows, each opened with one click. Drawn from MailApp's snapshot and settings panel; keeps no
// state of its own.
//
// Main thread only; MailApp outlives the view.
#pragma once

#include <memory>

namespace Gtk {
class Box;
}

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {

class WelcomePage {
  public:
    // Mounts the page into `area` (the main window's welcome slot).
    WelcomePage(app::MailApp& app, Gtk::Box& area);
    ~WelcomePage();
    WelcomePage(const WelcomePage&) = delete;
    WelcomePage& operator=(const WelcomePage&) = delete;

    // Brings the widgets up to date; touches nothing when nothing it shows changed.
    void sync();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
