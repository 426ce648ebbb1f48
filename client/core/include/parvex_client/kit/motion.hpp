// The client's motion: one easing curve, cubic-bezier(0.23, 1, 0.32, 1), for everything the
// client animates by itself; the motion tokens (durations, curves and springs) the kit's own
// animated controls read; and the entrance of an element (fade in, slide from an offset to its
// place, for popovers also a shadow fade), decided and advanced once per frame from the frame
// clock's time. With motion reduced every entrance shows its element at rest at once.
//
// Pure: the toolkit layer keeps one `EntranceState` per element id and applies the frame's
// opacity, offset and shadow factor to the widget.
#pragma once

#include <array>
#include <chrono>
#include <optional>

namespace parvex_client::kit {

using Millis = std::chrono::duration<double, std::milli>;
using TimePoint = std::chrono::steady_clock::time_point;

// cubic-bezier(0.23, 1, 0.32, 1) at u, clamped to [0, 1].
double ease(double u) noexcept;

struct SpringToken {
    Millis duration;
    double damping = 1.0;
    double epsilon = 0.001;
    bool spring = true;
};
struct MotionTokens {
    std::array<Millis, 3> durations{Millis(120), Millis(160), Millis(200)};
    // Each of the three curves is the one easing above.
    std::array<SpringToken, 2> springs{SpringToken{Millis(160), 1.0, 0.001, true},
                                       SpringToken{Millis(200), 1.0, 0.1, true}};
};
// The tokens the client's controls move by; written again on every theme change.
MotionTokens motion_tokens() noexcept;

// A critically damped spring towards a target over a token's duration; settles within epsilon.
struct Spring {
    double value = 0;
    double velocity = 0;  // per second
    // Advances by `dt` towards `target`; true while still moving.
    bool step(double target, Millis dt, const SpringToken& token) noexcept;
};

struct EntranceSpec {
    Millis duration{0};
    double dx = 0;
    double dy = 0;
    double from_opacity = 0;   // in [0, 1]
    bool decide_once = false;  // the play flag is read on the first frame only
    bool fade_shadows = false;
    bool release_web_focus = false;
};

// The three presets. `reveal` clamps its from-opacity into [0, 1].
EntranceSpec entrance(Millis duration, double dx, double dy) noexcept;
EntranceSpec reveal(Millis duration, double dx, double dy, double from_opacity) noexcept;
EntranceSpec popover_entrance(double dx, double dy) noexcept;

enum class Decision { kUndecided, kPlay, kSkip };

// Kept per element id while the element is drawn in consecutive frames.
struct EntranceState {
    std::optional<TimePoint> start;
    Decision decision = Decision::kUndecided;
};

struct EntranceFrame {
    double progress = 1;  // eased, 1 at rest
    bool animating = false;
    // What to apply to the element this frame.
    double opacity_factor(double own_opacity, double from_opacity) const noexcept;
    double shadow_factor() const noexcept;  // progress³
    double offset_x(double dx) const noexcept { return dx * (1 - progress); }
    double offset_y(double dy) const noexcept { return dy * (1 - progress); }
};

// One frame of an entrance: decides whether it runs (see `EntranceSpec::decide_once`), starts it
// on its first running frame and eases its progress; a frame that does not run clears the start
// (so a later running frame plays it again from the beginning).
EntranceFrame step_entrance(EntranceState& state, const EntranceSpec& spec, bool play,
                            bool reduce_motion, TimePoint now) noexcept;

}  // namespace parvex_client::kit
