// The quick reply under the open conversation: the bar (a one-line preview that opens the card,
// the mode button and Send) or the card (the mode button, the recipients line, "Open in
// Composer", Close, the text area, the status line and Send).
//
// It syncs from `MailApp::quick_reply_view` once per frame and touches its widgets only where the
// model changed; the text area reports every edit, focus and blur to MailApp. Main thread only;
// the host and MailApp outlive it.
#pragma once

#include <memory>

namespace Gtk {
class Widget;
}

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {

class WindowHost;

class QuickReplyView {
  public:
    QuickReplyView(WindowHost& host, app::MailApp& app);
    ~QuickReplyView();
    QuickReplyView(const QuickReplyView&) = delete;
    QuickReplyView& operator=(const QuickReplyView&) = delete;

    // The element: put it at the end of the reader's column.
    Gtk::Widget& widget();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
