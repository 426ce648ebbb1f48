// Hover reveal on a widget: its secondary controls show while the pointer rests on it, robustly
// (see `parvex_client::kit::Armed`). The tracker watches the window's pointer, presses and
// activation, keeps the reveal's state, and calls back when the reveal turns on or off.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "parvex_client/kit/reveal.hpp"

namespace Gtk {
class Widget;
}

namespace parvex_client::ui::kit {

// The native-menu count and flag of the process: a menu opened since arming disarms.
std::uint64_t native_menus_opened();
bool native_menu_open();
void note_native_menu(bool open);

class HoverReveal {
  public:
    HoverReveal(Gtk::Widget& tracked, std::function<void(bool)> on_change);
    ~HoverReveal();
    HoverReveal(const HoverReveal&) = delete;
    HoverReveal& operator=(const HoverReveal&) = delete;

    bool shown() const;
    void set_suppressed(bool suppressed);
    // Each build of the tracked element: applies the disarm rule.
    void rebuild();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui::kit
