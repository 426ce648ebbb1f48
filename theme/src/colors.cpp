#include "parvex_theme/colors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "parvex_theme/builtin.hpp"

namespace parvex_theme::colors {
namespace {

constexpr float kNoBackground = std::numeric_limits<float>::infinity();

float hue_channel(float p, float q, float t) noexcept {
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    if (t < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

float snap(float x) noexcept {
    return std::round(x * 255.0f) / 255.0f;
}

std::uint8_t byte_of(float x) noexcept {
    if (!(x > 0.0f))
        return 0;
    if (x >= 1.0f)
        return 255;
    return static_cast<std::uint8_t>(std::round(x * 255.0f));
}

float clamp_factor(float factor) noexcept {
    return std::isnan(factor) ? 0.0f : std::clamp(factor, 0.0f, 1.0f);
}

float score_of(Hsla c, std::span<const Need> against) noexcept {
    const color::Packed p = eight_bit(c);
    float score = kNoBackground;
    for (const auto& n : against)
        score = std::min(score, color::contrast(p, eight_bit(n.background)) / n.ratio);
    return score;
}

}  // namespace

Rgba to_rgba(Hsla c) noexcept {
    if (c.s == 0.0f)
        return {c.l, c.l, c.l, c.a};
    const float q = c.l < 0.5f ? c.l * (1.0f + c.s) : c.l + c.s - c.l * c.s;
    const float p = 2.0f * c.l - q;
    return {hue_channel(p, q, c.h + 1.0f / 3.0f), hue_channel(p, q, c.h),
            hue_channel(p, q, c.h - 1.0f / 3.0f), c.a};
}

Hsla from_rgba(Rgba c) noexcept {
    const float max = std::max({c.r, c.g, c.b});
    const float min = std::min({c.r, c.g, c.b});
    const float d = max - min;
    const float l = (max + min) / 2.0f;
    float s = 0.0f;
    if (l != 0.0f && l != 1.0f)
        s = l < 0.5f ? d / (2.0f * l) : d / (2.0f - 2.0f * l);
    float h = 0.0f;
    if (d != 0.0f) {
        if (max == c.r) {
            float x = std::fmod((c.g - c.b) / d, 6.0f);
            if (x < 0.0f)
                x += 6.0f;
            h = x / 6.0f;
        } else if (max == c.g) {
            h = ((c.b - c.r) / d + 2.0f) / 6.0f;
        } else {
            h = ((c.r - c.g) / d + 4.0f) / 6.0f;
        }
    }
    return {h, s, l, c.a};
}

Hsla from_rgba_hex(std::uint32_t rgba) noexcept {
    const auto byte = [&](int shift) {
        return static_cast<float>((rgba >> shift) & 0xFF) / 255.0f;
    };
    return from_rgba({byte(24), byte(16), byte(8), byte(0)});
}

Hsla from_packed(color::Packed c) noexcept {
    return from_rgba_hex((c << 8) | 0xFF);
}

Hsla opacity(Hsla c, float factor) noexcept {
    c.a *= clamp_factor(factor);
    return c;
}

color::Packed eight_bit(Hsla c) noexcept {
    const Rgba r = to_rgba(c);
    return color::pack(byte_of(r.r), byte_of(r.g), byte_of(r.b));
}

Hsla mix(Hsla a, Hsla b, float t) noexcept {
    const Rgba x = to_rgba(a);
    const Rgba y = to_rgba(b);
    return from_rgba({x.r + t * (y.r - x.r), x.g + t * (y.g - x.g), x.b + t * (y.b - x.b), 1.0f});
}

Hsla drawn(Hsla c) noexcept {
    const Rgba r = to_rgba(c);
    return from_rgba({snap(r.r), snap(r.g), snap(r.b), 1.0f});
}

float weakest(Hsla c, std::span<const Hsla> others) noexcept {
    const color::Packed p = eight_bit(c);
    float least = kNoBackground;
    for (const Hsla& o : others)
        least = std::min(least, color::contrast(p, eight_bit(o)));
    return least;
}

Hsla legible(Hsla c, std::span<const Hsla> backgrounds, float need) noexcept {
    if (weakest(c, backgrounds) >= need)
        return c;
    const Hsla target =
        weakest(kBlack, backgrounds) > weakest(kWhite, backgrounds) ? kBlack : kWhite;
    for (int i = 0; i < 100; ++i) {
        const Hsla candidate = mix(c, target, static_cast<float>(i) / 100.0f);
        if (weakest(candidate, backgrounds) >= need)
            return candidate;
    }
    return target;
}

Hsla lift(Hsla c, std::span<const Need> against) noexcept {
    if (score_of(c, against) >= 1.0f)
        return c;
    const Hsla target = score_of(kBlack, against) > score_of(kWhite, against) ? kBlack : kWhite;
    for (int i = 0; i < 100; ++i) {
        const Hsla candidate = mix(c, target, static_cast<float>(i) / 100.0f);
        if (score_of(candidate, against) >= 1.0f)
            return candidate;
    }
    return target;
}

Hsla as_drawn(Hsla base, std::span<const Hsla> layers) noexcept {
    Rgba acc{0, 0, 0, 0};
    for (const Hsla& layer : layers) {
        const Rgba l = to_rgba(layer);
        const float alpha = snap(layer.a);
        const float keep = 1.0f - alpha;
        acc = {snap(l.r * alpha + keep * acc.r), snap(l.g * alpha + keep * acc.g),
               snap(l.b * alpha + keep * acc.b), snap(alpha + keep * acc.a)};
    }
    const Rgba b = to_rgba(base);
    const float rest = 1.0f - acc.a;
    return from_rgba(
        {snap(acc.r + rest * b.r), snap(acc.g + rest * b.g), snap(acc.b + rest * b.b), 1.0f});
}

Hsla row_wash(Hsla base, Hsla target) noexcept {
    const color::Packed base8 = eight_bit(base);
    const color::Packed target8 = eight_bit(target);
    const Hsla extreme = color::luminance(target8) >= color::luminance(base8) ? kWhite : kBlack;
    const float goal = color::contrast(target8, base8);
    float t = 1.0f;
    for (int i = 0; i < 1000; ++i) {
        const float candidate = static_cast<float>(i) / 1000.0f;
        if (color::contrast(eight_bit(mix(base, extreme, candidate)), base8) >= goal) {
            t = candidate;
            break;
        }
    }
    return opacity(extreme, t);
}

std::pair<Hsla, Hsla> frame_under(bool dark, Hsla fill, float opacity_factor) noexcept {
    const Hsla backdrop = drawn(from_rgba_hex(dark ? 0x575656FF : 0xCDCCCCFF));
    return {backdrop, opacity(fill, opacity_factor)};
}

std::shared_ptr<const Resolved> resolved(std::size_t theme, bool dark) {
    static std::array<std::once_flag, 2 * builtin::kThemeCount> once;
    static std::array<std::shared_ptr<const Resolved>, 2 * builtin::kThemeCount> cells;
    if (theme >= builtin::kThemeCount) {
        std::fprintf(stderr, "parvex_theme: no built-in theme %zu\n", theme);
        std::abort();
    }
    const std::size_t cell = 2 * theme + (dark ? 1 : 0);
    std::call_once(once[cell], [&] {
        const format::Theme* t = builtin::get(theme);
        if (t == nullptr) {
            std::fprintf(stderr, "parvex_theme: every built-in theme parses (%zu did not)\n",
                         theme);
            std::abort();
        }
        cells[cell] = std::make_shared<const Resolved>(resolve::resolve(*t, dark));
    });
    return cells[cell];
}

PaletteSetting PaletteSetting::make(SideChoice light, SideChoice dark) {
    PaletteSetting out;
    if (light.variants && light.variants->light && !light.variants->light->dark) {
        out.light_resolved = light.variants->light;
        out.light_used = true;
    } else {
        out.light_resolved = resolved(0, false);
    }
    if (dark.variants && dark.variants->dark && dark.variants->dark->dark) {
        out.dark_resolved = dark.variants->dark;
        out.dark_used = true;
    } else {
        out.dark_resolved = resolved(0, true);
    }
    out.light = std::move(light.choice);
    out.dark = std::move(dark.choice);
    return out;
}

ThemePreview theme_preview(const Resolved& r) {
    return {from_packed(r.canvas),     from_packed(r.sidebar),        from_packed(r.line),
            from_packed(r.text),       from_packed(r.text_secondary), from_packed(r.text_muted),
            from_packed(r.text_faint), from_packed(r.accent),         from_packed(r.info),
            from_packed(r.success),    from_packed(r.warning),        from_packed(r.danger)};
}

}  // namespace parvex_theme::colors
