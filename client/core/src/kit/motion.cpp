#include "parvex_client/kit/motion.hpp"

#include <algorithm>
#include <cmath>

namespace parvex_client::kit {

double ease(double u) noexcept {
    // x(t) = 0.73t³ − 0.42t² + 0.69t is increasing on [0, 1]: solve x(t) = u by bisection, then
    // y(t) = t³ − 3t² + 3t.
    if (!(u > 0))
        return 0;
    if (u >= 1)
        return 1;
    auto bx = [](double t) { return ((0.73 * t - 0.42) * t + 0.69) * t; };
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (bx(mid) < u ? lo : hi) = mid;
    }
    const double t = (lo + hi) / 2;
    return ((t - 3) * t + 3) * t;
}

MotionTokens motion_tokens() noexcept {
    return MotionTokens{};
}

bool Spring::step(double target, Millis dt, const SpringToken& token) noexcept {
    // Critically damped: ω chosen so the spring is within 0.1 % of the way after the duration.
    const double seconds = std::max(0.0, dt.count() / 1000.0);
    const double settle = std::max(token.duration.count() / 1000.0, 1e-3);
    const double omega = 9.23 / settle;  // (1 + ωt)e^(−ωt) ≈ 0.001 at ωt ≈ 9.23
    const double x0 = value - target;
    const double v0 = velocity;
    const double e = std::exp(-omega * seconds);
    const double x = (x0 + (v0 + omega * x0) * seconds) * e;
    velocity = (v0 - omega * (v0 + omega * x0) * seconds) * e;
    value = target + x;
    if (std::abs(x) < token.epsilon && std::abs(velocity) < token.epsilon * omega) {
        value = target;
        velocity = 0;
        return false;
    }
    return true;
}

EntranceSpec entrance(Millis duration, double dx, double dy) noexcept {
    return {duration, dx, dy, 0, false, false, false};
}

EntranceSpec reveal(Millis duration, double dx, double dy, double from_opacity) noexcept {
    const double f = std::isnan(from_opacity) ? 0 : std::clamp(from_opacity, 0.0, 1.0);
    return {duration, dx, dy, f, true, false, false};
}

EntranceSpec popover_entrance(double dx, double dy) noexcept {
    return {Millis(130), dx, dy, 0, true, true, true};
}

double EntranceFrame::opacity_factor(double own_opacity, double from_opacity) const noexcept {
    if (progress >= 1)
        return own_opacity;
    return own_opacity * (from_opacity + (1 - from_opacity) * progress);
}

double EntranceFrame::shadow_factor() const noexcept {
    return progress >= 1 ? 1 : progress * progress * progress;
}

EntranceFrame step_entrance(EntranceState& state, const EntranceSpec& spec, bool play,
                            bool reduce_motion, TimePoint now) noexcept {
    bool run = play;
    if (spec.decide_once) {
        switch (state.decision) {
            case Decision::kUndecided:
                run = play && !reduce_motion;
                state.decision = run ? Decision::kPlay : Decision::kSkip;
                break;
            case Decision::kPlay:
                run = true;
                break;
            case Decision::kSkip:
                run = false;
                break;
        }
    }
    EntranceFrame frame;
    if (run && !reduce_motion && spec.duration.count() > 0) {
        if (!state.start)
            state.start = now;
        const double elapsed = std::max(0.0, Millis(now - *state.start).count());
        const double u = std::min(elapsed / spec.duration.count(), 1.0);
        frame.progress = ease(u);
        frame.animating = u < 1;
    } else {
        frame.progress = 1;
        frame.animating = false;
        state.start.reset();
        if (spec.decide_once)
            state.decision = Decision::kSkip;
    }
    return frame;
}

}  // namespace parvex_client::kit
