// The context panel's view: the overview, or the contact card, the people of the conversation,
// its facts and label chips, its attachments and the recent conversations with the contact; the
// search tips while a search is typed. It draws `MailApp::context_view` into the main view's
// context area, rebuilding its sections only when the model changed, and sends the controls'
// wishes to MailApp. Main thread only; the host, MailApp and the area outlive it.
#pragma once

#include <memory>

namespace Gtk {
class Box;
}

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {

class WindowHost;

class ContextPanelView {
  public:
    ContextPanelView(WindowHost& host, app::MailApp& app, Gtk::Box& area);
    ~ContextPanelView();
    ContextPanelView(const ContextPanelView&) = delete;
    ContextPanelView& operator=(const ContextPanelView&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
