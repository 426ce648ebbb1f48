// What a label picker's dialog shows in one frame, read from MailApp: its title and mode switcher,
// the query, the label rows with how many of the conversations acted on carry each label, the
// empty text, the footer's hint, progress and error, and the dialog's place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/commands/picker.hpp"
#include "parvex_client/icons/icon_name.hpp"

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::commands {

struct LabelRowModel {
    std::string id;    // "label:<id>" or "create"
    std::string text;  // the label's name, or the create row's words
    icons::IconName icon = icons::IconName::kLabel;
    bool emphasised = false;  // carried by some targets, or the create row
    std::string hint;         // "Applied", "2 of 3" or nothing
    bool highlighted = false;
    bool disabled = false;  // while a label is being created
    friend bool operator==(const LabelRowModel&, const LabelRowModel&) = default;
};

struct LabelPickerModel {
    bool open = false;
    Picker::Mode mode = Picker::Mode::Label;
    std::string title;
    std::string hint;
    std::string query;
    std::string selected_text;  // "3 selected"; empty without targets
    std::vector<LabelRowModel> rows;
    std::string empty_text;
    bool loading = false;
    bool creating = false;
    std::optional<std::string> error;
    double top = 0;
    double width = 0;
    friend bool operator==(const LabelPickerModel&, const LabelPickerModel&) = default;
};

// The switcher's modes in order, with their keys and button texts.
struct LabelModeButton {
    Picker::Mode mode;
    const char* key;
    const char* text;
};
inline constexpr LabelModeButton kLabelModeButtons[] = {
    {Picker::Mode::Label, "apply", "Apply Label"},
    {Picker::Mode::Move, "move", "Move To"},
    {Picker::Mode::GoTo, "browse", "Browse"},
};

LabelPickerModel label_picker_model(const app::MailApp& app, double width, double height);

}  // namespace parvex_client::commands
