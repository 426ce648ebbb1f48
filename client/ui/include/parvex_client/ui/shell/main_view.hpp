// The main window's view of MailApp: the start-up screen or the mailbox screen (columns, card,
// floating controls, drawer), the connection overlay and the toast as layers above them, and the
// palette stylesheet of MailApp's colours.
//
// Once per frame, in the frame's upkeep, it runs MailApp's frame (`MailApp::frame`) with the
// window's facts; in the sync step it hands the resulting view-model to the views, which touch
// only what changed, and keeps the frame clock ticking while something moves. The areas later
// views draw (thread list, reader, composer, sidebar, context panel, settings) are empty,
// named boxes in their places (`area`): a view fills one by appending its widget. It also makes
// the window's tooltip host. Main thread only; the host and MailApp outlive it.
#pragma once

#include <cstdint>
#include <memory>

namespace Gtk {
class Box;
class Widget;
}  // namespace Gtk

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::layout {
struct WindowView;
}

namespace parvex_client::ui {

class ThreadListView;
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

    // The empty boxes later views fill, by the element id they carry.
    enum class Area {
        ThreadList,       // "inbox-view", in the content card
        Reader,           // "reader", in the content card
        Composer,         // "composer-page", the full-page composer in the content card
        Sidebar,          // "navigation-sidebar", the docked sidebar's column
        DrawerSidebar,    // "navigation-drawer", the narrow window's drawer
        ContextPanel,     // "context-panel", in the context card
        WelcomeSettings,  // "settings-panel", the start-up screen's welcome page
    };
    Gtk::Box& area(Area which);
    // The thread list column in its area.
    ThreadListView& thread_list();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
