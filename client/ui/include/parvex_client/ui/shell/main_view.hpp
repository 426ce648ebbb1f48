// The main window's view of MailApp: the start-up screen or the mailbox screen (columns, card,
// floating controls, drawer), the connection overlay and the toast as layers above them, and the
// palette stylesheet of MailApp's colours.
//
// Once per frame, in the frame's upkeep, it runs MailApp's frame (`MailApp::frame`) with the
// window's facts; in the sync step it hands the resulting view-model to the views, which touch
// only what changed, and keeps the frame clock ticking while something moves. The areas later
// views draw (thread list, reader, composer, sidebar, context panel, settings) are empty,
// named placeholders in their places. Main thread only; the host and MailApp outlive it.
#pragma once

#include <cstdint>
#include <memory>

namespace Gtk {
class Widget;
}

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::layout {
struct WindowView;
}

namespace parvex_client::ui {

class WindowHost;

class MainView {
  public:
    MainView(WindowHost& host, app::MailApp& app);
    ~MainView();
    MainView(const MainView&) = delete;
    MainView& operator=(const MainView&) = delete;

    // The view-model of the last frame.
    const layout::WindowView& view() const;
    // Frames whose view-model was synced.
    std::uint64_t frames() const;
    // The widget of the screen shown now.
    Gtk::Widget& screen();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
