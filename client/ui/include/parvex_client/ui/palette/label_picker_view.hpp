// The label pickers (Apply Label, Move To, Browse Labels) as a modal dialog layer of the main
// window: while MailApp holds a label picker it shows its title, mode switcher, query field, label
// rows and footer, and hands typing, the arrows, Return, Escape and clicks to MailApp's label
// picker operations. Rows are a small pool of widgets reused by position. Main thread only; the
// host and MailApp outlive it.
#pragma once

#include <memory>

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::commands {
struct LabelPickerModel;
}

namespace parvex_client::ui {

class WindowHost;

class LabelPickerView {
  public:
    LabelPickerView(WindowHost& host, app::MailApp& app);
    ~LabelPickerView();
    LabelPickerView(const LabelPickerView&) = delete;
    LabelPickerView& operator=(const LabelPickerView&) = delete;

    // The model of the last frame.
    const commands::LabelPickerModel& model() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
