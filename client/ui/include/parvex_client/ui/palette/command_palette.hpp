// The command palette and the keyboard help as layers of the main window.
//
// Each frame they read MailApp: while MailApp holds the command palette they show it as a layer
// (a query field, the rows grouped by section, the highlighted row, a footer) and hand typing,
// arrows, Return, Escape and clicks to MailApp's palette operations; while MailApp's keyboard
// help is open they show the help dialog. Rows are a small pool of widgets reused by position, so
// a keystroke updates texts and icons rather than building widgets. Main thread only; the host
// and MailApp outlive them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "parvex_client/icons/icon_name.hpp"

namespace Gtk {
class Widget;
}

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {

class WindowHost;

// What the palette layer shows in one frame.
struct PaletteRowModel {
    std::string id;
    std::string title;
    std::string shortcut;
    std::string header;  // the section's name when this row starts a group, else empty
    icons::IconName icon = icons::IconName::kCommand;
    bool destructive = false;
    bool highlighted = false;
    friend bool operator==(const PaletteRowModel&, const PaletteRowModel&) = default;
};

struct PaletteModel {
    bool open = false;
    std::string query;
    std::string context_label;
    std::string empty_text;  // shown when no row matches
    std::vector<PaletteRowModel> rows;
    double top = 0;
    double width = 0;
    double max_height = 0;
    friend bool operator==(const PaletteModel&, const PaletteModel&) = default;
};

// The palette's model for MailApp's state in a window of that size.
PaletteModel palette_model(const app::MailApp& app, double width, double height);
// The rows' greatest height in a window of `height`: min(height - 135, 720) - 85, within 0-360.
double palette_list_max_height(double height);

class CommandPaletteView {
  public:
    CommandPaletteView(WindowHost& host, app::MailApp& app);
    ~CommandPaletteView();
    CommandPaletteView(const CommandPaletteView&) = delete;
    CommandPaletteView& operator=(const CommandPaletteView&) = delete;

    // The model of the last frame.
    const PaletteModel& model() const;
    // Widgets refreshed so far (rows whose text, icon or highlight changed); for tests.
    std::uint64_t row_updates() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

class KeyboardHelpView {
  public:
    KeyboardHelpView(WindowHost& host, app::MailApp& app);
    ~KeyboardHelpView();
    KeyboardHelpView(const KeyboardHelpView&) = delete;
    KeyboardHelpView& operator=(const KeyboardHelpView&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
