// The slider's value: one horizontal thumb over [min, max] with an optional step, moved by the
// pointer, by keys and by the accessibility actions, and set from outside without telling anyone.
// Every change made by the user sends a change event; a key or accessibility step also sends a
// release event right after it, a drag sends one when it ends. A step that changes nothing sends
// neither.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace parvex_client::kit {

// The keys a slider reads, with what is held.
struct SliderKey {
    std::string_view name;  // "up", "down", "left", "right", "pageup", "pagedown", "home", "end"
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool command = false;
    bool function = false;
};

// The value change of a key press, none for keys the slider leaves to its ancestors (any
// modifier held, or another key). Left and right swap in a right-to-left layout.
std::optional<float> slider_key_delta(const SliderKey& key, bool rtl, float step, float span);

// The step keys and actions use: `step` when positive and finite, else (max − min) / 100.
float effective_step(float step, float min, float max) noexcept;

// A set-value request's number: blanks, then trailing "%" signs, then blanks again are trimmed and
// the rest is read as a number; none when it does not parse or is not finite.
std::optional<float> parse_slider_text(std::string_view text);

struct SliderEvent {
    float value = 0;
    bool release = false;
};

class SliderModel {
  public:
    using Listener = std::function<void(const SliderEvent&)>;

    // The value is stored as given (neither clamped nor snapped).
    SliderModel(float min, float max, float step, float value);

    float min() const noexcept { return min_; }
    float max() const noexcept { return max_; }
    float step() const noexcept { return step_; }
    float value() const noexcept { return value_; }
    bool dragging() const noexcept { return dragging_; }
    // Where the thumb stands along the track, 0 to 1.
    float fraction() const noexcept;

    // Listeners hear events while the returned token lives.
    [[nodiscard]] std::shared_ptr<void> subscribe(Listener listener);

    // From outside: stored as given, no event.
    void set_value(float value) noexcept;
    // A key or an increment/decrement action: adds `delta`, snaps to the step (halves away from
    // zero), clamps; true (and a change then a release event) when the value changed.
    bool step_by(float delta);
    // The accessibility set-value action.
    bool set_from_request(float requested);
    // A point of the track, as a fraction of its width (0 at the logical start): snapped,
    // clamped, stored; starts a drag and sends a change event even when the value is the same.
    void drag_to(float fraction);
    // Ends a drag with a release event; nothing when no drag runs.
    void release();

  private:
    float snapped(float v) const noexcept;
    void store_and_announce(float v);
    void emit(const SliderEvent& event);

    float min_;
    float max_;
    float step_;
    float value_;
    bool dragging_ = false;
    std::vector<std::weak_ptr<Listener>> listeners_;
};

}  // namespace parvex_client::kit
