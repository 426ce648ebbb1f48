// The reader pane: the open conversation in the mailbox's reader area. The title bar row (back,
// previous and next, the conversation's actions and More), the subject row, and a scrolled
// column of the folded history and the open messages, each with its header, body, attachment
// cards and invitation card; the reader's popup menu as a window layer.
//
// It syncs from `MailApp::reader_pane_view` once per frame and rebuilds only the items whose
// model changed. Message bodies are web views the view does not know: for each HTML body it asks
// its owner for a slot (`BodySlotFactory`) that reserves the body's height in the column, and the
// owner lays the views' surface over `scroll()` (see `overlay()`). Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace Gtk {
class Box;
class Overlay;
class ScrolledWindow;
class Widget;
}  // namespace Gtk

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::reader {
class HtmlBody;
}

namespace parvex_client::ui {

class WindowHost;

// One message body's place in the column.
class BodySlotPort {
  public:
    virtual ~BodySlotPort() = default;
    virtual Gtk::Widget& widget() = 0;
    virtual void set_body(std::shared_ptr<reader::HtmlBody> body) = 0;
    // Each frame: the body's width, then its layout for the frame.
    virtual void sync(int width) = 0;
};
using BodySlotFactory = std::function<std::unique_ptr<BodySlotPort>()>;

class ReaderView {
  public:
    // Fills `area` (the mailbox's reader area).
    ReaderView(WindowHost& host, app::MailApp& app, Gtk::Box& area, BodySlotFactory slots);
    ~ReaderView();
    ReaderView(const ReaderView&) = delete;
    ReaderView& operator=(const ReaderView&) = delete;

    // The scrolled window of the conversation column.
    Gtk::ScrolledWindow& scroll();
    // The overlay over the scrolled window: the bodies' surface goes here, above the column.
    Gtk::Overlay& overlay();
    // The box at the end of the column, under the conversation: the inline composer's card and
    // the quick reply go here.
    Gtk::Box& reply_slot();
    // Items of the column rebuilt since the view was made (for tests and benchmarks).
    std::uint64_t rebuilt_items() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
