// The popover menu: a trigger button and a panel that opens beside it as an in-window layer. The
// owner keeps the open flag and hears every requested change: a press on the trigger asks to
// open (or close); a press outside the panel asks to close, once. While open, the trigger is drawn
// selected. The panel enters from 5 px towards its trigger, at once after keyboard input, and
// left and right swap in a right-to-left layout. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "parvex_client/kit/popover.hpp"

namespace Gtk {
class Box;
class Widget;
}  // namespace Gtk

namespace parvex_client::ui {
class LayerHost;
}

namespace parvex_client::ui::kit {

class ButtonFrame;

// The bare panel look: a column, 4 px padding, 18 px corners, the popover colours.
Gtk::Box* make_panel();

class PopoverMenu {
  public:
    // The trigger stays the owner's; the menu only handles its clicks and selected look.
    PopoverMenu(std::string id, ButtonFrame& trigger, LayerHost& layers);
    ~PopoverMenu();
    PopoverMenu(const PopoverMenu&) = delete;
    PopoverMenu& operator=(const PopoverMenu&) = delete;

    // The panel (named "<id>"); its content goes in here.
    Gtk::Box& panel();
    void set_anchor(parvex_client::kit::PopoverAnchor anchor);
    void set_entrance_override(std::optional<bool> play);
    void set_on_open_change(std::function<void(bool)> callback);
    // The owner's open flag, each time it changes.
    void set_open(bool open);
    bool is_open() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui::kit
