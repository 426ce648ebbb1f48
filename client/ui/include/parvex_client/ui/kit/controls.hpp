// The kit's small form controls: the single-line text field (no chrome of its own, the palette's
// placeholder colour), the multi-line text area, the labelled switch (its focus style only after
// keyboard input), the dialog header (a title and a Close button showing the Esc keycap, whose
// click sends the cancel action to the focused widget), and the slider (one thumb over a range,
// moved by pointer, keys and accessibility actions; its ring grows in on focus, hover and press).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "parvex_client/kit/slider.hpp"

namespace Gtk {
class Box;
class Entry;
class TextView;
class Widget;
}  // namespace Gtk

namespace parvex_client::ui::kit {

Gtk::Entry* make_input();
Gtk::TextView* make_textarea();

// A switch with its label; the switch itself is named `id`.
Gtk::Box* make_switch(std::string_view id, std::string_view label, bool checked, bool disabled);

// The header strip of a dialog; its Close button is named "close".
Gtk::Box* make_dialog_header(std::string_view title);

class Slider {
  public:
    // The slider shows and moves `model` (the owner keeps it).
    Slider(parvex_client::kit::SliderModel& model, std::string label);
    ~Slider();
    Gtk::Widget& widget();
    void set_value_text(std::optional<std::string> text);
    void set_disabled(bool disabled);
    // The model changed from outside: redraw.
    void refresh();
    // The ring around the thumb (0 idle, 1 while focused, hovered or pressed).
    double ring() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui::kit
