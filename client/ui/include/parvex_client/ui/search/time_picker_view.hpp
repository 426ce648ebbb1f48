// The time picker's dialog: while MailApp holds an open time picker (snooze, a reminder, the
// composer's Send Later or Remind Me) it shows it as a modal dialog layer and hands typing, the
// arrows, Return, clicks and the dismissal to MailApp's time picker operations. Built once per
// opened picker; each frame touches only what changed. Main thread only; the host and MailApp
// outlive it.
#pragma once

#include <memory>

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::search {
struct TimePickerModel;
}

namespace parvex_client::ui {

class WindowHost;

class TimePickerView {
  public:
    TimePickerView(WindowHost& host, app::MailApp& app);
    ~TimePickerView();
    TimePickerView(const TimePickerView&) = delete;
    TimePickerView& operator=(const TimePickerView&) = delete;

    // The model of the last frame.
    const search::TimePickerModel& model() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
