#include "parvex_client/layout/motion.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace parvex_client::layout {

double cubic_bezier(double x1, double y1, double x2, double y2, double u) {
    if (!(u > 0))
        return 0;
    if (u >= 1)
        return 1;
    // B(t) = 3(1-t)²t·p1 + 3(1-t)t²·p2 + t³ for each axis; x(t) increases on [0, 1] for the
    // curves CSS allows (x1, x2 in [0, 1]), so bisection finds t for x = u.
    auto axis = [](double p1, double p2, double t) {
        const double s = 1 - t;
        return 3 * s * s * t * p1 + 3 * s * t * t * p2 + t * t * t;
    };
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 48; ++i) {
        const double mid = (lo + hi) / 2;
        (axis(x1, x2, mid) < u ? lo : hi) = mid;
    }
    return axis(y1, y2, (lo + hi) / 2);
}

double ease_slide(double u) {
    return cubic_bezier(0.32, 0.72, 0, 1, u);
}

double ease_out_quint(double u) {
    return cubic_bezier(0.23, 1, 0.32, 1, u);
}

Slide::Now Slide::at(Instant now) const {
    const double distance = std::abs(target - from);
    const double duration = distance * per_unit.count();
    const double elapsed = std::chrono::duration<double>(now - started).count();
    const double progress = duration > 0 ? std::clamp(elapsed / duration, 0.0, 1.0) : 1.0;
    return {from + (target - from) * ease_slide(progress), progress < 1};
}

Slide Slide::to(double current, double target, Instant now, std::chrono::duration<double> per) {
    return Slide{now, std::clamp(current, 0.0, 1.0), target, per};
}

ContextSlide::Now ContextSlide::openness(double target, Instant now) const {
    const double distance = std::abs(target - from);
    const double per_unit = target > 0 ? 0.16 : 0.12;
    const double duration = distance * per_unit;
    const double elapsed = std::chrono::duration<double>(now - started).count();
    const double progress = duration > 0 ? std::min(std::max(elapsed, 0.0) / duration, 1.0) : 1.0;
    return {from + (target - from) * ease_out_quint(progress), progress >= 1};
}

double Motion::context_openness(Instant now) const {
    const double target = context_shown ? 1 : 0;
    if (!context_slide)
        return target;
    return context_slide->openness(target, now).openness;
}

bool Motion::reader_entering(Instant now) const {
    return reader_entered && now - *reader_entered < kTransition;
}

bool Motion::opening_now(const std::string& name, Instant now) const {
    const auto found = opening.find(name);
    return found != opening.end() && now - found->second < kTransition;
}

bool Motion::holds_html(const std::string& name, Instant now) const {
    if (html_hold_until && now < *html_hold_until)
        return true;
    return opening_now(name, now);
}

void Motion::arm_message_expand(const std::string& message_id, bool armed) {
    if (armed)
        expand_marks.insert(message_id);
    else
        expand_marks.erase(message_id);
}

namespace {

void reset_reader_motion(Motion& m) {
    m.opening_generation.reset();
    m.reader_entered.reset();
    m.html_hold_until.reset();
    m.opening.clear();
    m.expand_marks.clear();
}

}  // namespace

bool sync_motion(Motion& m, const MotionPhaseInputs& in) {
    static const std::set<std::string> kNone;
    const auto& expanded = in.expanded ? *in.expanded : kNone;
    bool started = false;

    // The phase.
    if (in.phase != ContentPhase::Reader) {
        if (m.seen_phase != in.phase) {
            reset_reader_motion(m);
            m.seen_phase = in.phase;
        }
    } else if (m.seen_phase != ContentPhase::Reader || m.seen_generation != in.reader_generation ||
               m.seen_loaded != in.loaded) {
        if (m.seen_phase != ContentPhase::Reader || m.seen_generation != in.reader_generation) {
            m.reader_entered.reset();
            m.html_hold_until.reset();
        }
        const bool armed = m.opening_generation == in.reader_generation;
        if (armed && in.loaded && !in.reduce_motion) {
            ++m.entrances;
            m.reader_entered = in.now;
            m.html_hold_until = in.now + kTransition;
            started = true;
        }
        // An opening armed for this conversation waits for its content.
        if (!(armed && !in.loaded))
            m.opening_generation.reset();
        m.seen_expanded = expanded;
        m.opening.clear();
        m.expand_marks.clear();
        m.seen_phase = ContentPhase::Reader;
        m.seen_generation = in.reader_generation;
        m.seen_loaded = in.loaded;
    }

    // Expand marks count only in the first frame after they were armed.
    const auto marks = std::exchange(m.expand_marks, {});

    if (in.phase == ContentPhase::Reader) {
        const bool changed =
            expanded.size() != m.seen_expanded.size() ||
            std::any_of(m.seen_expanded.begin(), m.seen_expanded.end(),
                        [&](const std::string& id) { return !expanded.contains(id); });
        if (changed) {
            if (!in.reduce_motion) {
                for (const auto& id : expanded) {
                    if (!m.seen_expanded.contains(id) && marks.contains(id)) {
                        m.opening[id] = in.now;
                        started = true;
                    }
                }
            }
            m.seen_expanded = expanded;
        }
    }

    std::erase_if(m.opening, [&](const auto& e) { return in.now - e.second >= kTransition; });
    return started;
}

}  // namespace parvex_client::layout
