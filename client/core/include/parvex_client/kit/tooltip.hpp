// The tooltip host of a window: which trigger owns the tooltip, when it shows (500 ms after the
// pointer comes to rest on a trigger, at once when it replaces a visible one), when it hides (300
// ms after the pointer leaves, which is also the grace period in which moving to another trigger
// replaces the tooltip at once), and every dismissal: a press on the trigger (which also keeps it
// from showing again until the pointer leaves the trigger's rectangle), any mouse press, a scroll,
// a key, the pointer leaving the window, the window losing activation, keyboard navigation, and
// the trigger moving away or no longer being drawn.
//
// Pure: the toolkit layer reports events with the frame clock's time, calls `tick` at
// `next_deadline`, and shows `visible()` as a layer beside its anchor.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace parvex_client::kit {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool contains(double px, double py) const noexcept {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What a trigger records each frame it is drawn with a non-empty size.
struct TooltipTrigger {
    std::weak_ptr<void> lifetime;  // dies when the trigger stops being drawn
    std::optional<std::string> id;
    Rect bounds;
};

class TooltipHostState {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kShowDelay{500};
    static constexpr std::chrono::milliseconds kHideDelay{300};
    static constexpr std::chrono::milliseconds kFadeIn{120};

    struct Shown {
        std::string id;
        Rect anchor;
        std::uint64_t counter = 0;  // raised for every fresh tooltip
        bool replacement = false;   // took a visible tooltip's place: no fade
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    // The pointer entered (or left) a trigger's hit area.
    void hover(const TooltipTrigger& trigger, bool hovered, bool window_active,
               Clock::time_point now);
    // A left press inside a trigger.
    void press_trigger(const Rect& bounds);
    void dismiss();

    void pointer_moved(double x, double y);
    void pointer_left_window();
    void mouse_down();
    void scrolled();
    void key_pressed();
    void window_deactivated();

    // At the start of a frame: the active trigger's id to check after the frame (none when
    // nothing needs checking).
    struct FrameCheck {
        std::optional<std::string> id;
        bool needed = false;
    };
    FrameCheck frame_started(bool keyboard_mode) const;
    // After the frame was drawn.
    void frame_drawn(const FrameCheck& check, bool keyboard_mode);
    // The active trigger was drawn at other bounds.
    void trigger_moved(const std::string& id, const Rect& bounds, bool window_active);

    // Runs what is due; true when `visible()` changed.
    bool tick(Clock::time_point now);
    std::optional<Clock::time_point> next_deadline() const;

    const std::optional<Shown>& visible() const noexcept { return visible_; }
    const std::optional<std::string>& hovered() const noexcept { return hovered_; }
    std::optional<std::string> active_id() const;
    const std::optional<Rect>& pressed() const noexcept { return pressed_; }

  private:
    struct Active {
        std::string id;
        std::weak_ptr<void> lifetime;
        Rect bounds;
    };
    struct PendingShow {
        std::string id;
        Rect anchor;
        Clock::time_point at;
    };
    struct Grace {
        std::string id;
        Clock::time_point at;
    };

    void request_show(const std::string& id, const Rect& anchor, Clock::time_point now);
    void request_hide(Clock::time_point now);
    void hide_now();

    std::optional<std::string> hovered_;
    std::optional<Active> active_;
    std::optional<Rect> pressed_;
    std::optional<Grace> grace_;
    // The overlay.
    std::optional<Shown> visible_;
    std::optional<PendingShow> pending_show_;
    std::optional<Clock::time_point> pending_hide_;
    std::uint64_t counter_ = 0;
};

}  // namespace parvex_client::kit
