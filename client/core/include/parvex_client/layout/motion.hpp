// The timing of the main window's moving parts: the eased slides of the docked sidebar, the
// narrow-window drawer and the context panel, and the `Motion` record the frame upkeep keeps for
// the context panel and the reader's entrance.
//
// Everything here is a pure function of instants handed in, so a frame reads one clock and every
// slide agrees on it. An openness is a number from 0 (shut) to 1 (open).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace parvex_client::layout {

using Instant = std::chrono::steady_clock::time_point;

// The CSS timing function cubic-bezier(x1, y1, x2, y2) at progress u (clamped to 0..1).
double cubic_bezier(double x1, double y1, double x2, double y2, double u);
// cubic-bezier(0.32, 0.72, 0, 1): the sidebar's and the drawer's slides.
double ease_slide(double u);
// cubic-bezier(0.23, 1, 0.32, 1): the context panel's slide and the toast's fade.
double ease_out_quint(double u);

// A value moving from `from` to `target` with the slide easing. The time of a slide is
// proportional to the distance it covers: `per_unit` for the whole way from 0 to 1.
struct Slide {
    Instant started{};
    double from = 0;
    double target = 0;
    std::chrono::duration<double> per_unit{0.2};

    struct Now {
        double value = 0;
        bool running = false;  // the time is not over yet
    };
    Now at(Instant now) const;

    // A slide to `target` starting now from `current` (the value shown at this moment).
    static Slide to(double current, double target, Instant now, std::chrono::duration<double> per);
    friend bool operator==(const Slide&, const Slide&) = default;
};

// Sidebar: 0.2 s per full travel both ways. Drawer: 0.2 s opening, 0.16 s closing.
inline constexpr std::chrono::duration<double> kSidebarSlidePerUnit{0.2};
inline constexpr std::chrono::duration<double> kDrawerOpenPerUnit{0.2};
inline constexpr std::chrono::duration<double> kDrawerClosePerUnit{0.16};

// The context panel's slide: 0.16 s per unit opening, 0.12 s closing, ease-out-quint.
struct ContextSlide {
    Instant started{};
    double from = 0;

    struct Now {
        double openness = 0;
        bool finished = true;
    };
    Now openness(double target, Instant now) const;
    friend bool operator==(const ContextSlide&, const ContextSlide&) = default;
};

// The phase the content card shows, as the motion rules see it.
enum class ContentPhase : std::uint8_t { List, Reader, Composer };

inline constexpr std::chrono::milliseconds kTransition{160};

// The timing record of the window's transitions.
struct Motion {
    // The context panel.
    bool context_shown = false;
    bool animate_next_context = false;  // one-shot: the next change of `context_shown` slides
    std::optional<ContextSlide> context_slide;

    // The reader's entrance and messages opening.
    std::optional<Instant> reader_entered;
    std::optional<Instant> html_hold_until;
    std::map<std::string, Instant> opening;           // element name -> when it started opening
    std::set<std::string> expand_marks;               // message ids armed for the expand animation
    std::optional<std::uint64_t> opening_generation;  // armed by opening a conversation
    std::uint64_t entrances = 0;

    // What the phase rules saw last.
    std::optional<ContentPhase> seen_phase;
    std::uint64_t seen_generation = 0;
    bool seen_loaded = false;
    std::set<std::string> seen_expanded;

    // The context panel's openness now (0 or 1 without a slide).
    double context_openness(Instant now) const;
    bool reader_entering(Instant now) const;
    bool opening_now(const std::string& name, Instant now) const;
    bool holds_html(const std::string& name, Instant now) const;
    void arm_message_expand(const std::string& message_id, bool armed);
};

// The inputs of the per-frame motion rules of the reader phase.
struct MotionPhaseInputs {
    ContentPhase phase = ContentPhase::List;
    std::uint64_t reader_generation = 0;
    bool loaded = false;  // the conversation loaded in the reader is the one it shows
    const std::set<std::string>* expanded = nullptr;  // the reader's expanded messages
    bool reduce_motion = false;
    Instant now{};
};

// Runs the phase, expand-mark, opening and pruning rules of one frame; true when an entrance or
// an opening started (the caller then redraws once the transition time has passed).
bool sync_motion(Motion& motion, const MotionPhaseInputs& in);

}  // namespace parvex_client::layout
