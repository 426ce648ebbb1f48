// The thread list column: the title bar (navigation row with split tabs, bulk bar or search
// toolbar), the reading-session banner, the list body (the virtual list of conversations, the
// draft rows, an empty state, or the previous list dimmed while a new one loads), the draft views'
// paging footer and the sync-problem strip.
//
// A retained view: `sync` runs once per frame, derives the column's model from its `ListSource`
// (MailApp, or a stand-in in tests) and touches widgets only where the model changed. The list is
// the `VirtualList`: a handful of row widgets serve any length, rows that leave collapse on the
// frame clock, and the row at the top of the view stays put while rows above it change. What the
// user does goes back to the source as `ListEvent`s. Main thread only.
#pragma once

#include <cstddef>
#include <memory>

#include "parvex_client/inbox/thread_list.hpp"
#include "parvex_client/window.hpp"

namespace Gtk {
class Widget;
}
namespace parvex_theme::colors {
struct MailColors;
}
namespace parvex_client {
class Clock;
}

namespace parvex_client::ui {

class VirtualList;
class WindowHost;

class ThreadListView {
  public:
    // `search_focus`: the focus handle the search field's input answers to.
    // `search_focus` names the search field, `split_tabs_focus` the split tabs.
    ThreadListView(inbox::ListSource& source, WindowHost& host, FocusHandle search_focus = {},
                   FocusHandle split_tabs_focus = {});
    ~ThreadListView();
    ThreadListView(const ThreadListView&) = delete;
    ThreadListView& operator=(const ThreadListView&) = delete;

    // The column ("inbox-view"); put it in a container.
    Gtk::Widget& widget();
    // The colours the list needs as values (search matches, label chips, split tabs).
    void set_colors(const parvex_theme::colors::MailColors& colors);
    // Once per frame.
    void sync(const inbox::ColumnFacts& facts);
    // Whether something still moves (the split pill): ask for another frame then.
    bool animating() const;
    // Advances what moves by `dt` seconds (the frame's time step).
    void animate(double dt_seconds);

    const inbox::ThreadListModel& model() const;
    VirtualList& list();
    // The search field's input, for focus.
    Gtk::Widget& search_input();

    // Where exits read the time (tests inject one); the frame clock's otherwise.
    void set_clock(const Clock* clock);
    void set_reduced_motion(bool reduced);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
