#include <algorithm>
#include <cmath>

#include "parvex_theme/resolve.hpp"

namespace parvex_theme::resolve {
namespace {

using color::Rgb;

struct RowConstants {
    float first;         // smallest step when the text has little room
    float span;          // largest step (checked with cursor)
    float hover_base;    // cursor step at full room
    float checked_base;  // checked step at full room
    int sign;            // direction of the brightness factors: away from the paper
};

constexpr RowConstants kDarkRows{1.28f, 1.65f, 1.28f, 1.46f, +1};
constexpr RowConstants kLightRows{1.20f, 1.33f, 1.13f, 1.22f, -1};

// Least separations of a hover fill: from the surface, and from the cursor step.
constexpr float kHoverFromSurface = 1.015f;
constexpr float kHoverFromCursor = 1.045f;

}  // namespace

std::array<Rgb, 4> row_fills(Rgb surface, Rgb hover, Rgb text, Rgb secondary, bool dark) {
    const RowConstants& k = dark ? kDarkRows : kLightRows;
    const Rgb paper = dark ? color::kBlack : color::kWhite;

    const float a = color::ratio(text, surface) / 4.6f;
    const float b = color::ratio(secondary, surface) / 4.6f;
    float limit = std::min({a, std::max(b, k.first), k.span});
    const float paper_ratio = color::ratio(paper, surface);
    if (limit < k.first) {
        // Too close to the paper to go the other way: take the smallest step regardless.
        limit = paper_ratio < k.first ? k.first : std::max(1.0f / paper_ratio, 1.0f / k.span);
    }

    const float t = std::log(limit) / std::log(k.span);
    const float h = std::pow(k.hover_base, t);
    const float c = std::pow(k.checked_base, t);
    const float s = std::pow(k.span, t);
    const auto step = [&](float x) {
        return color::lifted(surface, surface, k.sign > 0 ? x : 1.0f / x);
    };
    const Rgb cursor = step(h);

    const float q_raw = color::ratio(hover, color::kBlack) / color::ratio(surface, color::kBlack);
    const float q = k.sign > 0 ? q_raw : 1.0f / q_raw;
    const bool hover_stays = ((h > 1.0f) == (q > 1.0f)) &&
                             std::abs(std::log(q)) < std::abs(std::log(h)) &&
                             color::ratio(hover, surface) >= kHoverFromSurface &&
                             color::ratio(cursor, hover) >= kHoverFromCursor;
    Rgb kept_hover = hover;
    if (!hover_stays) {
        const float p = h > 1.0f && paper_ratio >= 1.025f && limit < k.span
                            ? std::max(1.0f / paper_ratio, 1.0f / 1.04f)
                            : std::cbrt(h);
        const auto fits = [&](Rgb candidate) {
            return color::ratio(candidate, surface) >= kHoverFromSurface &&
                   color::ratio(cursor, candidate) >= kHoverFromCursor;
        };
        bool found = false;
        for (int i = 0; i < 30 && !found; ++i) {
            const Rgb candidate = step(std::pow(p, 1.0f - static_cast<float>(i) / 40.0f));
            if (fits(candidate)) {
                kept_hover = candidate;
                found = true;
            }
        }
        if (!found) {
            const Rgb candidate = step(std::pow(p, 0.25f));
            kept_hover = fits(candidate) ? candidate : step(p);
        }
    }
    return {kept_hover, cursor, step(c), step(s)};
}

Rgb drawn_over(Rgb base, Rgb top, std::uint8_t alpha) {
    const Rgb b = color::to_rgb(color::quantise(base));
    const Rgb t = color::to_rgb(color::quantise(top));
    const float a = static_cast<float>(alpha) / 255.0f;
    const Rgb over{b.r + (t.r - b.r) * a, b.g + (t.g - b.g) * a, b.b + (t.b - b.b) * a};
    return color::to_rgb(color::quantise(over));
}

Rgb wash(Rgb start, Rgb toward, std::span<const Rgb> surfaces, Rgb ink, std::uint8_t alpha) {
    for (int i = 0; i <= 100; ++i) {
        const Rgb candidate = color::mix(start, toward, static_cast<float>(i) / 100.0f);
        bool ok = true;
        for (const Rgb& s : surfaces) {
            if (color::ratio(ink, drawn_over(s, candidate, alpha)) < 4.5f) {
                ok = false;
                break;
            }
        }
        if (ok)
            return candidate;
    }
    return toward;
}

}  // namespace parvex_theme::resolve
