// The window's tooltip host and its triggers. Every tooltip of the kit goes through the host of
// its window: it shows 500 ms after the pointer comes to rest on a trigger (fading in over 120 ms),
// replaces a visible tooltip at once when the pointer moves to another trigger, hides 300 ms after
// the pointer leaves, and goes at once on a press, a scroll, a key, the pointer leaving the window,
// the window losing activation, keyboard navigation, or its trigger going away. Tooltips are
// in-window layers of the layer host, placed under their trigger.
//
// A window without a host still shows tooltips: its triggers fall back to the toolkit's own.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "parvex_client/kit/tooltip.hpp"

namespace Gtk {
class Widget;
}
namespace parvex_client {
class Clock;
}

namespace parvex_client::ui {
class WindowHost;
}

namespace parvex_client::ui::kit {

using TooltipBuilder = std::function<Gtk::Widget*()>;

// The layer priority of tooltips: above dialogs and sheets, under the toast.
inline constexpr int kTooltipLayerPriority = 90;

class TooltipHost {
  public:
    // One per window; the window's triggers find it from then on.
    explicit TooltipHost(WindowHost& host);
    ~TooltipHost();
    TooltipHost(const TooltipHost&) = delete;
    TooltipHost& operator=(const TooltipHost&) = delete;

    // The host of the window `widget` is in, if it has one.
    static TooltipHost* of(Gtk::Widget& widget);

    // Where the host reads the time (tests inject one); the frame clock's otherwise.
    void set_clock(const Clock* clock);
    // Runs what is due (the host's timer calls it; tests call it after moving their clock).
    void tick();
    const parvex_client::kit::TooltipHostState& state() const;
    // The content of the tooltip on screen, if any.
    Gtk::Widget* shown() const;
    // Whether the shown tooltip fades in (a fresh one) or appeared at once (a replacement).
    bool shown_fades() const;

    struct Impl;
    Impl& impl();

  private:
    std::unique_ptr<Impl> impl_;
};

// Makes `widget` a tooltip trigger named `id`.
void attach_tooltip(Gtk::Widget& widget, std::string id, TooltipBuilder builder);

}  // namespace parvex_client::ui::kit
