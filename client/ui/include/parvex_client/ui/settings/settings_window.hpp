// The settings window: a second toplevel window that shows MailApp's one settings panel. Its root
// carries the key context "SettingsWindow"; the navigation column holds one tab per page and the
// content card the open page, drawn from the panel's state and rebuilt only when that state
// changed. Every choice goes through the panel and MailApp (edited, marked changed, saved over the
// engine); closing the window keeps the panel, its edits and its error.
//
// Main thread only; MailApp outlives the view.
#pragma once

#include <memory>

namespace Gtk {
class Window;
}

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {

class SettingsWindow {
  public:
    explicit SettingsWindow(app::MailApp& app);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // Opens the window on the panel's page, or brings the open one forward; a background launch
    // shows it without taking the focus.
    void present(bool take_focus = true);
    // Closes the window; the panel lives on.
    void close();
    // The open window, or null.
    Gtk::Window* window();
    // Brings the widgets up to date with the panel; touches nothing when nothing changed.
    void sync();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
