// One running client: the main window (client-side decorations, solid background, 1380 × 900 by
// default, never smaller than 640 × 560), the engine bridge and its event pump, MailApp wired to
// the window and the desktop, and the window's views. Closing the window hides it; `reopen`
// brings it back. Releasing the client releases the bridge, which stops the engine.
//
// The program (`run_program`) makes one per application; tests, the screenshot tool and the
// benchmarks make their own in-process. Main thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "parvex_base/result.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/bridge.hpp"
#include "parvex_client/shell/launch.hpp"

namespace Gtk {
class Application;
class ApplicationWindow;
}  // namespace Gtk

namespace parvex_client::ui {
class MainView;
class ComposerView;
class SettingsWindow;
class WindowHost;
}  // namespace parvex_client::ui

namespace parvex_client::shell {

class Menus;

struct ClientOptions {
    rpc::EngineLaunch launch;
    rpc::BridgeOptions bridge;
    bool background = false;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    std::string title = "Parvex";
    app::MailAppOptions mail;
    // Tests and tools only: the engine's events wait until `release_engine_events`, so the
    // start-up screen can be looked at before the first snapshot arrives.
    bool hold_engine_events = false;
};

class Client {
  public:
    // Opens the main window and starts everything behind it; the error's text when the bridge
    // cannot start.
    static parvex_base::Result<std::unique_ptr<Client>, std::string> open(Gtk::Application& app,
                                                                          ClientOptions options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Gtk::ApplicationWindow& window();
    ui::WindowHost& host();
    ui::MainView& view();
    // The composer on its page; the reader gives it its inline slot.
    ui::ComposerView& composer();
    app::MailApp& mail();
    LinkChannel& links();
    ui::SettingsWindow& settings();
    Menus& menus();

    // Shows the hidden window again; brings it to the front unless this is a background launch.
    void reopen();
    // Applies the engine's events held since the start (see ClientOptions), and later ones.
    void release_engine_events();
    // A request to end the program (the Quit action, a signal, the session): held back by the
    // quit guard until MailApp has finished its sends, saves and discards.
    void request_quit();
    // Lets the next close request close the window (the application is quitting).
    void allow_close();
    // Releases MailApp and the bridge, then waits at most `limit` for the engine to stop.
    bool shut_down(std::chrono::milliseconds limit);

  private:
    struct State;
    explicit Client(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The program: logging, launch settings, the single-instance application and its window.
// Returns the process's exit status.
int run_program(int argc, char** argv);

}  // namespace parvex_client::shell
