#include "parvex_theme/generate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace parvex_theme::generate {
namespace {

using color::Packed;
using format::Role;

// OKLCH hues of the status roles, in radians.
constexpr double kInfoHue = 4.276056667386108;      // 245 degrees
constexpr double kSuccessHue = 2.6179938779914944;  // 150 degrees
constexpr double kWarningHue = 1.3089969389957472;  // 75 degrees
constexpr double kDangerHue = 0.4363323129985824;   // 25 degrees
constexpr double kStatusChroma = 0.15;
// Text keeps the canvas's hue with at most a faint tint.
constexpr double kTextChromaMax = 0.03;

}  // namespace

format::Palette fill(format::Palette p, bool dark) {
    if (!p.has(Role::Canvas))
        return p;
    const Packed canvas = *p[Role::Canvas];
    const color::Oklch base = color::oklch(canvas);
    const std::array<Packed, 1> on_canvas{canvas};
    const auto solve = [&](std::span<const Packed> targets, bool lighter, double chroma, double hue,
                           float need) {
        return color::solve_lightness(targets, lighter, base.l, chroma, hue, need);
    };

    if (!p.has(Role::Sidebar)) {
        // A near-black dark canvas leaves no room below it: its sidebar goes lighter.
        const bool lighter = dark && color::contrast(canvas, 0x000000) < 1.0504f;
        p[Role::Sidebar] = solve(on_canvas, lighter, base.c, base.h, dark ? 1.04f : 1.07f);
    }
    if (!p.has(Role::Line))
        p[Role::Line] = solve(on_canvas, dark, base.c, base.h, dark ? 1.25f : 1.18f);

    const Packed ink = solve(on_canvas, dark, 0.0, 0.0, std::numeric_limits<float>::infinity());
    const float strong = std::min(color::contrast(ink, canvas), 15.0f);
    const float soft = std::pow(strong, 0.79f);
    const double text_chroma = std::min(base.c, kTextChromaMax);

    if (!p.has(Role::Text))
        p[Role::Text] = solve(on_canvas, dark, text_chroma, base.h, strong);
    if (!p.has(Role::TextSecondary))
        p[Role::TextSecondary] = solve(on_canvas, dark, text_chroma, base.h, std::max(soft, 4.6f));
    if (!p.has(Role::TextMuted)) {
        const Packed third = p.has(Role::Raised) ? *p[Role::Raised]
                             : dark              ? color::mix_percent(canvas, 80, *p[Role::Line])
                                                 : canvas;
        const std::array<Packed, 3> targets{canvas, *p[Role::Sidebar], third};
        p[Role::TextMuted] = solve(targets, dark, text_chroma, base.h, 4.6f);
    }
    if (!p.has(Role::TextFaint))
        p[Role::TextFaint] = solve(on_canvas, dark, text_chroma, base.h, 2.4f);

    const float status_need = dark ? 7.0f : 3.5f;
    const std::array<std::pair<Role, double>, 4> statuses{{{Role::Info, kInfoHue},
                                                           {Role::Success, kSuccessHue},
                                                           {Role::Warning, kWarningHue},
                                                           {Role::Danger, kDangerHue}}};
    for (const auto& [role, hue] : statuses) {
        if (!p.has(role))
            p[role] = solve(on_canvas, dark, kStatusChroma, hue, status_need);
    }
    return p;
}

}  // namespace parvex_theme::generate
