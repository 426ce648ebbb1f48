#include "parvex_theme/color.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace parvex_theme::color {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

const std::array<float, 256>& linear_table() noexcept {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const float x = static_cast<float>(i) / 255.0f;
            t[static_cast<std::size_t>(i)] =
                x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

std::uint8_t quantise_channel(float x) noexcept {
    // NaN counts as 0, like a negative value.
    if (!(x > 0.0f))
        return 0;
    if (x >= 1.0f)
        return 255;
    return static_cast<std::uint8_t>(std::round(x * 255.0f));
}

double decode_srgb(std::uint8_t channel) noexcept {
    const double x = channel / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

std::uint8_t encode_srgb(double linear_value) noexcept {
    const double x = std::clamp(linear_value, 0.0, 1.0);
    const double e = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::round(e * 255.0));
}

struct Linear3 {
    double r, g, b;
};

Linear3 oklab_to_linear(double l, double a, double b) noexcept {
    const double l_ = l + 0.3963377774 * a + 0.2158037573 * b;
    const double m_ = l - 0.1055613458 * a - 0.0638541728 * b;
    const double s_ = l - 0.0894841775 * a - 1.2914855480 * b;
    const double l3 = l_ * l_ * l_;
    const double m3 = m_ * m_ * m_;
    const double s3 = s_ * s_ * s_;
    return {+4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3,
            -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3,
            -0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3};
}

bool in_gamut(const Linear3& c) noexcept {
    constexpr double lo = -0.0001;
    constexpr double hi = 1.0001;
    return c.r >= lo && c.r <= hi && c.g >= lo && c.g <= hi && c.b >= lo && c.b <= hi;
}

float contrast_of_luminances(float la, float lb) noexcept {
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// The backgrounds of a search with their luminances measured once: every candidate is compared
// with each of them, and only the candidate changes. Gives exactly what `ratio` gives.
class Backgrounds {
  public:
    explicit Backgrounds(std::span<const Against> against) {
        if (against.size() > kInline)
            heap_.resize(against.size());
        Entry* out = data();
        for (std::size_t i = 0; i < against.size(); ++i)
            out[i] = {luminance(quantise(against[i].background)), against[i].need};
        size_ = against.size();
    }

    // The smallest ratio/need over the list; +infinity for an empty list.
    float score(Rgb c) const noexcept {
        const float l = luminance(quantise(c));
        float score = kInfinity;
        for (const Entry& e : entries())
            score = std::min(score, contrast_of_luminances(l, e.luminance) / e.need);
        return score;
    }

    bool all_read(Rgb c) const noexcept {
        const float l = luminance(quantise(c));
        for (const Entry& e : entries()) {
            if (contrast_of_luminances(l, e.luminance) < e.need)
                return false;
        }
        return true;
    }

  private:
    struct Entry {
        float luminance;
        float need;
    };
    static constexpr std::size_t kInline = 24;

    Entry* data() noexcept { return heap_.empty() ? inline_.data() : heap_.data(); }
    std::span<const Entry> entries() const noexcept {
        return {heap_.empty() ? inline_.data() : heap_.data(), size_};
    }

    std::array<Entry, kInline> inline_{};
    std::vector<Entry> heap_;
    std::size_t size_ = 0;
};

struct Found {
    bool found = false;
    int step = 0;
    Rgb colour;
};

Found search_direction(Rgb colour, Rgb direction, const Backgrounds& against) noexcept {
    for (int i = 0; i < 100; ++i) {
        const Rgb candidate = mix(colour, direction, static_cast<float>(i) / 100.0f);
        if (against.score(candidate) >= 1.0f)
            return {true, i, candidate};
    }
    return {};
}

// (L(c) + 0.05) / (L(over) + 0.05), measured as ratios against black.
float brightness_factor(Rgb c, float over_against_black) noexcept {
    return ratio(c, kBlack) / over_against_black;
}

}  // namespace

Rgb to_rgb(Packed c) noexcept {
    return {static_cast<float>(red(c)) / 255.0f, static_cast<float>(green(c)) / 255.0f,
            static_cast<float>(blue(c)) / 255.0f};
}

Packed quantise(Rgb c) noexcept {
    return pack(quantise_channel(c.r), quantise_channel(c.g), quantise_channel(c.b));
}

Rgb mix(Rgb a, Rgb b, float t) noexcept {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Packed mix_percent(Packed x, int share, Packed y) noexcept {
    const auto channel = [&](std::uint8_t cx, std::uint8_t cy) {
        return static_cast<std::uint8_t>((share * cx + (100 - share) * cy + 50) / 100);
    };
    return pack(channel(red(x), red(y)), channel(green(x), green(y)), channel(blue(x), blue(y)));
}

float linear(std::uint8_t channel) noexcept {
    return linear_table()[channel];
}

float luminance(Packed c) noexcept {
    const auto& t = linear_table();
    return 0.2126f * t[red(c)] + 0.7152f * t[green(c)] + 0.0722f * t[blue(c)];
}

float contrast(Packed a, Packed b) noexcept {
    return contrast_of_luminances(luminance(a), luminance(b));
}

float ratio(Rgb a, Rgb b) noexcept {
    return contrast(quantise(a), quantise(b));
}

Oklch oklch(Packed c) noexcept {
    const double r = decode_srgb(red(c));
    const double g = decode_srgb(green(c));
    const double b = decode_srgb(blue(c));
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    const double lightness = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    return {lightness, std::hypot(a, bb), std::atan2(bb, a)};
}

Packed from_oklch(double l, double c, double h) noexcept {
    // A lightness or hue that is not a number would poison every channel; they count as 0.
    l = std::isnan(l) ? 0.0 : std::clamp(l, 0.0, 1.0);
    c = std::isnan(c) ? 0.0 : std::max(c, 0.0);
    if (!std::isfinite(h))
        h = 0.0;
    const double cos_h = std::cos(h);
    const double sin_h = std::sin(h);
    Linear3 lin = oklab_to_linear(l, c * cos_h, c * sin_h);
    while (c > 0.0 && !in_gamut(lin)) {
        c = std::max(c - 0.002, 0.0);
        lin = oklab_to_linear(l, c * cos_h, c * sin_h);
    }
    return pack(encode_srgb(lin.r), encode_srgb(lin.g), encode_srgb(lin.b));
}

Packed solve_lightness(std::span<const Packed> targets, bool lighter, double start, double c,
                       double h, float need) noexcept {
    const auto passes = [&](double l) {
        const Packed candidate = from_oklch(l, c, h);
        for (Packed t : targets) {
            if (!(contrast(candidate, t) >= need))
                return false;
        }
        return true;
    };
    double hi = lighter ? 1.0 : 0.0;
    double lo = start;
    if (!passes(hi))
        return from_oklch(hi, c, h);
    for (int round = 0; round < 24; ++round) {
        const double mid = (lo + hi) * 0.5;
        if (passes(mid))
            hi = mid;
        else
            lo = mid;
    }
    return from_oklch(hi, c, h);
}

Rgb reads(Rgb colour, std::span<const Against> list) noexcept {
    const Backgrounds against(list);
    const float black_score = against.score(kBlack);
    const float white_score = against.score(kWhite);
    const Rgb first = black_score > white_score ? kBlack : kWhite;
    const Rgb second = black_score > white_score ? kWhite : kBlack;
    const Found a = search_direction(colour, first, against);
    if (a.found) {
        // The second direction can only win with a strictly smaller step.
        const Found b = search_direction(colour, second, against);
        return b.found && b.step < a.step ? b.colour : a.colour;
    }
    const Found b = search_direction(colour, second, against);
    return b.found ? b.colour : first;
}

Rgb reads_toward(Rgb colour, std::span<const Against> list, Rgb toward) noexcept {
    const Backgrounds against(list);
    for (int i = 0; i < 100; ++i) {
        const Rgb candidate = mix(colour, toward, static_cast<float>(i) / 100.0f);
        if (against.all_read(candidate))
            return candidate;
    }
    const Rgb end = mix(colour, toward, 1.0f);
    return against.all_read(end) ? end : toward;
}

Rgb lifted(Rgb colour, Rgb over, float x) noexcept {
    const float over_black = ratio(over, kBlack);
    const bool up = brightness_factor(colour, over_black) < x;
    const Rgb target = up ? kWhite : kBlack;
    const auto passes = [&](Rgb c) {
        const float g = brightness_factor(c, over_black);
        return up ? g >= x : g <= x;
    };
    for (int i = 0; i < 1000; ++i) {
        const Rgb candidate = mix(colour, target, static_cast<float>(i) / 1000.0f);
        if (passes(candidate))
            return candidate;
    }
    const Rgb end = mix(colour, target, 1.0f);
    return passes(end) ? end : target;
}

Rgb hover_of(Rgb base, Packed text, float amount) noexcept {
    const Packed base_q = quantise(base);
    const bool base_lighter = luminance(base_q) > luminance(text);
    const Rgb first = base_lighter ? kWhite : kBlack;
    const Rgb second = base_lighter ? kBlack : kWhite;
    const Rgb text_rgb = to_rgb(text);
    const auto accepted = [&](Rgb c) {
        return quantise(c) != base_q && ratio(text_rgb, c) >= 4.5f;
    };
    for (int i = 0; i <= 100; ++i) {
        const float s = amount + (1.0f - amount) * (static_cast<float>(i) / 100.0f);
        const Rgb candidate = mix(base, first, s);
        if (accepted(candidate))
            return candidate;
    }
    for (int i = 10; i >= 1; --i) {
        const float s = amount * (static_cast<float>(i) / 10.0f);
        const Rgb candidate = mix(base, second, s);
        if (accepted(candidate))
            return candidate;
    }
    return base;
}

Rgb room_for(Rgb base, Rgb toward, std::span<const Rgb> others, float need) noexcept {
    const bool lighter_side = toward == kWhite;
    for (int i = 0; i <= 100; ++i) {
        const Rgb candidate = mix(base, toward, static_cast<float>(i) / 100.0f);
        const float candidate_luminance = luminance(quantise(candidate));
        bool ok = true;
        for (const Rgb& o : others) {
            const float other_luminance = luminance(quantise(o));
            const bool side = lighter_side ? candidate_luminance > other_luminance
                                           : candidate_luminance < other_luminance;
            if (!(ratio(o, candidate) >= need) || !side) {
                ok = false;
                break;
            }
        }
        if (ok)
            return candidate;
    }
    return toward;
}

}  // namespace parvex_theme::color
