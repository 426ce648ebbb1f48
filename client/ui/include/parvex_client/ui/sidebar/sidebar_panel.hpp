// The sidebar's view: folder rows with counts and go-to hints, the More row and its flyout, the
// Labels section's tree with its fold toggles, New Label and Label Actions controls, and the
// footer's account button. It draws `MailApp::sidebar_view` into an area of the main view (the
// docked column or the drawer), touching widgets only when the model changed, and sends what the
// user asks of it to MailApp as sidebar events. The label dialogs are `LabelDialogView`.
// Main thread only; the host, MailApp and the area outlive it.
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

class SidebarPanel {
  public:
    // `drawer`: the narrow window's drawer rather than the docked column.
    SidebarPanel(WindowHost& host, app::MailApp& app, Gtk::Box& area, bool drawer);
    ~SidebarPanel();
    SidebarPanel(const SidebarPanel&) = delete;
    SidebarPanel& operator=(const SidebarPanel&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The New Label, Rename Label, label colour and delete dialogs, shown as a modal layer while
// `MailApp` holds a label dialog.
class LabelDialogView {
  public:
    LabelDialogView(WindowHost& host, app::MailApp& app);
    ~LabelDialogView();
    LabelDialogView(const LabelDialogView&) = delete;
    LabelDialogView& operator=(const LabelDialogView&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
