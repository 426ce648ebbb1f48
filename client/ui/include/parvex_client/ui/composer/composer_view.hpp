// The composer on screen: the full-page composer's title-bar row of actions and its card (address
// rows with chips and suggestions, the From picker, the subject, the format toolbar, the body
// surface that hosts the editor's web view, the attachments and the conflict row).
//
// Once per frame it derives the card's model from MailApp (`MailApp::composer_view`) and touches
// its widgets only where the model changed; every control acts through a MailApp method. Keys
// typed in the card are offered to the composer first (capture phase): Escape, suggestion moves,
// chip editing in the recipient fields, the body's formatting keys and Ctrl+Return, which sends
// and never reaches the page. Main thread only; the host and MailApp outlive it.
#pragma once

#include <functional>
#include <memory>

namespace Gtk {
class Box;
class Widget;
}

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {

class WindowHost;

class ComposerView {
  public:
    // `editor_view` names the web view of the newest editor (none before one is made); the view
    // places it in its body surface.
    ComposerView(WindowHost& host, app::MailApp& app, std::function<Gtk::Widget*()> editor_view);
    ~ComposerView();
    ComposerView(const ComposerView&) = delete;
    ComposerView& operator=(const ComposerView&) = delete;

    // The page: put it in the main view's composer area.
    Gtk::Widget& widget();
    // Where the card goes while the composer answers the open conversation inline (the reader's
    // slot under the conversation); none keeps it on the composer page.
    void set_inline_slot(Gtk::Box* slot);
    // Frames whose model differed from the one before.
    unsigned long long changes() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
