// The bridge between the client's drawing colour (HSLA: hue, saturation, lightness and alpha, each
// 0..1 as 32-bit floats) and the theme engine's 8-bit measurements: mixing, snapping to 8 bits,
// the weakest contrast against a set of backgrounds, pushing a colour until it reads, compositing
// translucent layers, and turning a colour difference into a translucent wash. Also the kept
// resolved built-in themes and `PaletteSetting`, the application-wide light and dark theme choice
// with the resolved colours used for each.
//
// The helpers are pure and never fail. Resolved themes are shared, read-only and never freed
// while referred to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "parvex_theme/choice.hpp"
#include "parvex_theme/color.hpp"
#include "parvex_theme/resolve.hpp"

namespace parvex_theme::colors {

struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 0;

    friend bool operator==(const Hsla&, const Hsla&) = default;
};

struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

// The drawing colour's own conversion to RGB (each channel 0..1).
Rgba to_rgba(Hsla c) noexcept;
// Back to HSLA.
Hsla from_rgba(Rgba c) noexcept;
// From 0xRRGGBBAA, each byte divided by 255.
Hsla from_rgba_hex(std::uint32_t rgba) noexcept;
// From 0xRRGGBB, opaque.
Hsla from_packed(color::Packed c) noexcept;
// The alpha multiplied by `factor` clamped to 0..1 (a factor that is not a number counts as 0).
Hsla opacity(Hsla c, float factor) noexcept;
// Each RGB channel times 255, rounded half away from zero: what contrasts are measured on.
color::Packed eight_bit(Hsla c) noexcept;

// What from_rgba_hex gives for 0x000000FF and 0xFFFFFFFF.
inline constexpr Hsla kBlack{0, 0, 0, 1};
inline constexpr Hsla kWhite{0, 0, 1, 1};
inline constexpr Hsla kTransparent{0, 0, 0, 0};

// A background with the contrast ratio a colour must reach against it.
struct Need {
    Hsla background;
    float ratio = 0;
};

// Per RGB channel a + t (b - a); opaque. The inputs' alphas are ignored.
Hsla mix(Hsla a, Hsla b, float t) noexcept;
// Opaque, each channel snapped to the nearest 1/255.
Hsla drawn(Hsla c) noexcept;
// The smallest contrast of `c` against `others`; +infinity for none.
float weakest(Hsla c, std::span<const Hsla> others) noexcept;
// `c` when it reads at `need` on every background, else the first 1% step toward black or white
// (whichever reads better) that does, else that extreme.
Hsla legible(Hsla c, std::span<const Hsla> backgrounds, float need) noexcept;
// As `legible`, with a needed ratio per background.
Hsla lift(Hsla c, std::span<const Need> against) noexcept;
// The opaque colour seen when translucent `layers` (lowest first) lie over an opaque `base`,
// computed at 8-bit precision throughout.
Hsla as_drawn(Hsla base, std::span<const Hsla> layers) noexcept;
// The difference between `target` and `base` as translucent black or white over `base`.
Hsla row_wash(Hsla base, Hsla target) noexcept;
// The two layers of the window frame's colour: the opaque backdrop behind the glass and `fill`
// at the window tint.
std::pair<Hsla, Hsla> frame_under(bool dark, Hsla fill, float opacity) noexcept;

// The kept resolved form of built-in theme `theme` (position in the built-in order) in one
// appearance; computed on first use, then the same reference for the life of the process.
std::shared_ptr<const Resolved> resolved(std::size_t theme, bool dark);

// A theme's two resolved appearances, light first.
struct Variants {
    std::shared_ptr<const Resolved> light;
    std::shared_ptr<const Resolved> dark;
};

// One side of the theme setting: the choice and, when it could be resolved, its variants.
struct SideChoice {
    ThemeChoice choice;
    std::optional<Variants> variants;
};

// The application-wide light and dark theme choices with the resolved colours used for each. A
// side whose choice cannot give that appearance uses the built-in default theme instead.
struct PaletteSetting {
    ThemeChoice light;
    ThemeChoice dark;
    std::shared_ptr<const Resolved> light_resolved;
    std::shared_ptr<const Resolved> dark_resolved;
    bool light_used = false;  // the light choice's own colours are used
    bool dark_used = false;

    static PaletteSetting make(SideChoice light, SideChoice dark);
};

// The twelve swatches of a theme in the gallery: canvas, sidebar, line, text, secondary, muted
// and faint text, accent, info, success, warning, danger.
using ThemePreview = std::array<Hsla, 12>;
ThemePreview theme_preview(const Resolved& resolved);

}  // namespace parvex_theme::colors
