// The colour arithmetic every legibility decision of the theme engine goes through: relative
// luminance and contrast ratios (WCAG 2.x on 8-bit sRGB), OKLCH with chroma reduction into the
// sRGB gamut, solving for the lightness that reaches a contrast target, and searches that move a
// colour in small bounded steps until it reads against a set of backgrounds.
//
// Every function is pure and never fails; lists may be empty. The only shared state is the
// 256-entry linearisation table, built once on first use (thread-safe).
#pragma once

#include <cstdint>
#include <span>

namespace parvex_theme::color {

// 0xRRGGBB: 8-bit sRGB channels, top byte zero. Palette roles, resolved colours and theme file
// values all have this form.
using Packed = std::uint32_t;

// sRGB-encoded channels, nominally 0..1. Intermediate values may leave that range; they are
// clamped only when the colour is quantised.
struct Rgb {
    float r = 0;
    float g = 0;
    float b = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{1, 1, 1};

// Lightness 0..1, chroma >= 0, hue in radians as atan2 returns it.
struct Oklch {
    double l = 0;
    double c = 0;
    double h = 0;
};

// A background with the contrast ratio a colour must reach against it.
struct Against {
    Rgb background;
    float need = 0;
};

constexpr std::uint8_t red(Packed c) noexcept {
    return static_cast<std::uint8_t>(c >> 16);
}
constexpr std::uint8_t green(Packed c) noexcept {
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t blue(Packed c) noexcept {
    return static_cast<std::uint8_t>(c);
}
constexpr Packed pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    return (Packed{r} << 16) | (Packed{g} << 8) | Packed{b};
}

// Each channel divided by 255.
Rgb to_rgb(Packed c) noexcept;
// Each channel clamped to 0..1, times 255, rounded half away from zero.
Packed quantise(Rgb c) noexcept;
// a + (b - a) * t per channel, unclamped.
Rgb mix(Rgb a, Rgb b, float t) noexcept;
// `share` percent of x and the rest of y, per 8-bit channel in integers, rounding halves up:
// (share * x + (100 - share) * y + 50) / 100.
Packed mix_percent(Packed x, int share, Packed y) noexcept;

// The sRGB-decoded value of i/255 for i = 0..255, in 32-bit arithmetic.
float linear(std::uint8_t channel) noexcept;

float luminance(Packed c) noexcept;
// 1 to 21; the order of the arguments does not matter.
float contrast(Packed a, Packed b) noexcept;
// `contrast` of the two quantised colours.
float ratio(Rgb a, Rgb b) noexcept;

Oklch oklch(Packed c) noexcept;
// Lightness clamped to 0..1; the chroma lowered in steps of 0.002 until the colour fits the sRGB
// gamut (each linear channel within -0.0001..1.0001).
Packed from_oklch(double l, double c, double h) noexcept;
inline Packed from_oklch(Oklch v) noexcept {
    return from_oklch(v.l, v.c, v.h);
}

// The lightness between `start` and the extreme of the direction (white-most when `lighter`)
// that reaches `need` against every target, closest to `start` after 24 bisection rounds; the
// extreme itself when even that does not reach it.
Packed solve_lightness(std::span<const Packed> targets, bool lighter, double start, double c,
                       double h, float need) noexcept;

// The colour nearest to `colour`, moving toward black or white in 1% steps, that reads against
// every background at its needed ratio.
Rgb reads(Rgb colour, std::span<const Against> against) noexcept;
// The first of 100 mixes from `colour` toward `toward` that reads against every background.
Rgb reads_toward(Rgb colour, std::span<const Against> against, Rgb toward) noexcept;
// `colour` moved toward white or black in 0.1% steps until (L(c) + 0.05) / (L(over) + 0.05)
// reaches `x` from its side.
Rgb lifted(Rgb colour, Rgb over, float x) noexcept;
// A hover fill for `base` under text of colour `text` that differs from the base and keeps the
// text at 4.5:1, first moving away from the text's lightness.
Rgb hover_of(Rgb base, Packed text, float amount) noexcept;
// `base` moved toward `toward` until every colour of `others` reads on it at `need` from the
// same side.
Rgb room_for(Rgb base, Rgb toward, std::span<const Rgb> others, float need) noexcept;

}  // namespace parvex_theme::color
