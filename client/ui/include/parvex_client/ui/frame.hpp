// The frame scheduler: the window's state is turned into widgets once per frame of the window's
// frame clock, never per event.
//
// `notify()` asks for one frame; many notifies before it give one frame. In that frame, in the
// clock's update phase, the scheduler collects the window's `WindowFacts`, runs the upkeep
// callbacks (the state's per-frame upkeep and its effects), then the sync callbacks (views
// compare their models and touch widgets only where something changed), then the frame-end
// callbacks; GTK lays out and paints in the same frame. A callback that animates calls
// `request_animation_frame()` during the frame: the clock then keeps ticking; once a frame passes
// without such a request the clock stops, so an idle window asks for no frames at all.
// Work queued with `after_frame` runs once the frame has been painted.
//
// Main thread only. The scheduler holds the root widget by reference: the root outlives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "parvex_client/ui/subscription.hpp"
#include "parvex_client/window.hpp"

namespace Gtk {
class Widget;
}

namespace parvex_client::ui {

class FrameScheduler {
  public:
    using Step = std::function<void(const WindowFacts&)>;

    explicit FrameScheduler(Gtk::Widget& root);
    ~FrameScheduler();
    FrameScheduler(const FrameScheduler&) = delete;
    FrameScheduler& operator=(const FrameScheduler&) = delete;

    // One frame soon. Called during a frame, it asks for the next one.
    void notify();
    // Keeps the clock ticking for the next frame; call it from a frame's callbacks.
    void request_animation_frame();
    // Runs `work` once, after the next frame has been painted.
    void after_frame(std::function<void()> work);

    [[nodiscard]] Subscription on_upkeep(Step step);
    [[nodiscard]] Subscription on_sync(Step step);
    [[nodiscard]] Subscription on_frame_end(Step step);

    // Where the facts of a frame come from (the window host sets it); without one a frame sees
    // default facts with only `now` set.
    void set_facts_source(std::function<WindowFacts()> source);
    // The time frames see: the clock's when one is set (tests inject one), else the frame clock's
    // frame time.
    void set_clock(const Clock* clock);
    std::chrono::steady_clock::time_point now() const;

    // Frames in which the callbacks ran, since construction.
    std::uint64_t frames() const;
    // Whether the frame clock is being kept ticking for an animation.
    bool animating() const;
    bool in_frame() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
