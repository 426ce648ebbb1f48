// A real client on the demo mailbox, in-process, for the GUI tests, the screenshot tool and the
// benchmarks: its own temporary data folder (removed afterwards), the engine program of the build
// tree, and helpers to wait for what the window shows and to resize it on the virtual display.
// Needs a display (scripts/with-display); main thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "parvex_base/result.hpp"
#include "parvex_client/shell/client.hpp"
#include "parvex_client/ui/testing.hpp"

namespace Gtk {
class Application;
}

namespace parvex_client::shell::testing {

using namespace std::chrono_literals;

// The process's application (not unique on the bus, so tests and tools never meet a running
// client), registered on first use.
Gtk::Application& test_application();

struct DemoOptions {
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    std::string engine_path;  // empty: the build tree's engine
    std::string data_dir;     // empty: a fresh temporary folder, removed afterwards
    app::MailAppOptions mail;
    // The engine's events wait until `client().release_engine_events()`.
    bool hold_engine_events = false;
    // The state's platform port instead of the desktop's (it must outlive the client).
    PlatformPort* platform = nullptr;
};

class DemoClient {
  public:
    static parvex_base::Result<std::unique_ptr<DemoClient>, std::string> open(
        DemoOptions options = {});
    ~DemoClient();

    Client& client() { return *client_; }
    app::MailApp& mail() { return client_->mail(); }
    const std::string& data_dir() const { return data_dir_; }

    // The window has been shown, laid out and painted once.
    bool wait_shown(std::chrono::milliseconds limit = 60s);
    // The mailbox screen shows the demo's rows, and a frame has been painted since.
    bool wait_for_mailbox(std::chrono::milliseconds limit = 60s);
    // Frames of the window's clock, whoever asked for them.
    std::uint64_t painted() const;
    // Waits until `quiet` passed without a painted frame.
    bool settle(std::chrono::milliseconds quiet = 300ms, std::chrono::milliseconds limit = 20s);
    // Resizes the window on the display so that its content (what the layout calls the window)
    // is `width` × `height`, and waits until a frame has seen the new size.
    bool resize(int width, int height, std::chrono::milliseconds limit = 20s);
    // Marks the first conversation of the list done through the engine and waits until its
    // undoable notice is on screen as the toast.
    bool archive_first_row(std::chrono::milliseconds limit = 60s);
    // The window's content as it paints now.
    std::optional<ui::gui_testing::Picture> picture();

    // Stops the client and waits for its engine (the destructor does it too).
    bool close(std::chrono::milliseconds limit = 60s);

  private:
    DemoClient() = default;
    std::unique_ptr<Client> client_;
    std::string data_dir_;
    bool own_dir_ = false;
    struct Counter;
    std::shared_ptr<Counter> counter_;
};

}  // namespace parvex_client::shell::testing
