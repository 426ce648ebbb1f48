// What the time picker's dialog shows in one frame, read from MailApp: the texts that go with the
// picker's purpose, the reading of the typed text, the presets, which controls refuse, and the
// dialog's place in a window of a given size.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_protocol/schedule.hpp"

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::search {

struct TimeTarget;

struct TimeTexts {
    std::string_view title;    // the header and the picker's accessible name
    std::string_view confirm;  // the confirm button
    std::string_view hint;     // the line above the button
};
TimeTexts time_texts(const TimeTarget& target);

// The reminder conditions in the order they are offered, with their button labels.
struct TimeCondition {
    parvex_protocol::snapshot::ReminderRule rule;
    std::string_view key;
    std::string_view label;
};
inline constexpr TimeCondition kTimeConditions[] = {
    {parvex_protocol::snapshot::ReminderRule::Always, "always", "Always Remind Me"},
    {parvex_protocol::snapshot::ReminderRule::IfNoReply, "if-no-reply", "If No Reply"},
};

struct TimePresetRow {
    std::string label;
    std::string formatted;
    bool selected = false;
    friend bool operator==(const TimePresetRow&, const TimePresetRow&) = default;
};

struct TimePickerModel {
    bool shown = false;
    std::string title;
    std::string confirm;
    std::string hint;
    bool composer = false;    // the form carries the composer's key context
    bool conditions = false;  // the condition row and its description
    parvex_protocol::snapshot::ReminderRule rule = parvex_protocol::snapshot::ReminderRule::Always;
    std::string description;  // of the condition
    std::string interpreted;
    bool interpreted_error = true;  // nothing chosen yet: the error colour
    std::vector<TimePresetRow> presets;
    std::optional<std::string> error;
    std::string field;  // the typed text the picker holds
    bool disabled = false;
    bool confirm_disabled = true;
    // The dialog: its width, its distance from the window's top, the form's greatest height.
    double width = 0;
    double top = 0;
    double form_max_height = 0;
    friend bool operator==(const TimePickerModel&, const TimePickerModel&) = default;
};

TimePickerModel time_picker_model(const app::MailApp& app, double width, double height);

}  // namespace parvex_client::search
