// A minimal reader around the message bodies, for tests and benchmarks until the reader pane is
// built, and the client's state on the real engine's demo mailbox to drive it.
//
// `ReaderMount` lays the open conversation out in a scrolled column: a header line per message,
// then for an open message its body slot (`BodySlot`, named "message-body"), or its plain text
// with the failure notice and a Retry button ("retry-<message id>") when its formatted body
// failed. The body surface lies over the scrolled window. `sync` is one frame: it hands the
// bodies their visibility, tells the reader its column width and scroll offset, rebuilds the
// column when the conversation's shape changed and syncs every slot.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Gtk {
class Button;
class ScrolledWindow;
class Widget;
class Window;
}  // namespace Gtk

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::web {
class BodySlot;
class WebBodyHost;
}  // namespace parvex_client::web

namespace parvex_client::web::testing {

class ReaderMount {
  public:
    ReaderMount(app::MailApp& app, WebBodyHost& host);
    ~ReaderMount();
    ReaderMount(const ReaderMount&) = delete;
    ReaderMount& operator=(const ReaderMount&) = delete;

    Gtk::Widget& widget();
    Gtk::ScrolledWindow& scroll();
    void sync();
    // The slot of an open message shown as HTML, or null.
    BodySlot* slot(const std::string& message_id);
    // The Retry button of an open message whose formatted body failed, or null.
    Gtk::Button* retry(const std::string& message_id);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The client's state on a fresh demo mailbox of the real engine, its bodies on WebKit and the
// mount in a window of its own.
class DemoReader {
  public:
    struct Options {
        std::string engine_path;
        std::function<void(const std::string&)> open_link;
        int width = 900;
        int height = 700;
    };
    // Starts the engine and shows the window; none when either fails.
    static std::unique_ptr<DemoReader> start(Options options);
    ~DemoReader();
    DemoReader(const DemoReader&) = delete;
    DemoReader& operator=(const DemoReader&) = delete;

    app::MailApp& app();
    WebBodyHost& host();
    ReaderMount& mount();
    Gtk::Window& window();
    // Runs the main loop, applying the engine's events and syncing the mount every turn, until
    // `done` holds; false when `limit` passed first.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60));
    // One turn of the loop without waiting.
    void turn();

    struct Impl;

  private:
    explicit DemoReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvex_client::web::testing
