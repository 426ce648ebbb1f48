// Colours for backgrounds the colour set does not know in advance: the window frame, list-row
// actions, label chips and label marks.
#include <algorithm>

#include "parvex_theme/mail_colors.hpp"

namespace parvex_theme::colors {
namespace {

constexpr float kFrameText = 4.5f;
constexpr float kFrameMark = 3.0f;
constexpr float kRowToggle = 3.03f;
constexpr float kChipOnGlass = 4.545f;

// Requirements at `need` over backdrops taken two by two (glass variant, then solid).
std::vector<Need> aim(std::span<const Hsla> backdrops, float need) {
    std::vector<Need> out;
    out.reserve(backdrops.size());
    for (std::size_t i = 0; i + 1 < backdrops.size(); i += 2) {
        out.push_back({backdrops[i], with_glass_bonus(need, backdrops[i], backdrops[i + 1])});
        out.push_back({backdrops[i + 1], need});
    }
    return out;
}

Hsla with_alpha_times(Hsla c, float factor) {
    c.a *= factor;
    return c;
}

// The strongest text colour the set can have: white on a dark set, black on a light one.
bool is_dark_set(const MailColors& m) {
    return color::contrast(eight_bit(m.text), 0x000000) >
           color::contrast(eight_bit(m.canvas), 0x000000);
}

void append_backdrops(std::vector<Need>& to, const MailColors& m, std::span<const Hsla> layers,
                      float need) {
    for (const Hsla& b : m.card_drawn(layers))
        to.push_back({b, need});
}

}  // namespace

MailColors MailColors::legible_on(std::array<Hsla, 2> backgrounds) const {
    const bool dark = is_dark_set(*this);
    const Hsla ink = dark ? kWhite : kBlack;
    const float pressed = dark ? 0.1f : 0.08f;
    const float hovered = dark ? 0.05f : 0.04f;
    const auto [b0, b1] = backgrounds;

    float strength = 0.0f;
    for (int n = 100; n >= 1; --n) {
        const float i = static_cast<float>(n) / 100.0f;
        const std::array<Hsla, 2> pressed_on{mix(b0, text, pressed * i),
                                             mix(b1, text, pressed * i)};
        if (weakest(ink, pressed_on) >= kFrameText) {
            strength = i;
            break;
        }
    }
    const float h = hovered * strength;
    const float p = pressed * strength;
    Hsla opaque_text = text;
    opaque_text.a = 1.0f;
    const auto tinted = [&](Hsla b, float a) {
        return drawn(mix(drawn(b), opaque_text, text.a * a));
    };
    const std::array<Hsla, 6> b{b0, b1, tinted(b0, h), tinted(b1, h), tinted(b0, p), tinted(b1, p)};

    MailColors out = *this;
    out.raised_hover = with_alpha_times(text, h);
    out.raised_cursor = with_alpha_times(text, p);
    const float ceiling = std::max(weakest(ink, b), kFrameText);
    const auto next_need = [&](Hsla before, Hsla after) {
        return after == before ? kFrameText
                               : std::min(ceiling, std::max(kFrameText, weakest(after, b) * 1.15f));
    };
    out.text_muted = lift(text_muted, aim(b, kFrameText));
    const float q = next_need(text_muted, out.text_muted);
    out.text_secondary = lift(text_secondary, aim(b, q));
    const float q2 = next_need(text_secondary, out.text_secondary);
    out.text = lift(text, aim(b, q2));

    out.danger = lift(danger, aim(b, kFrameText));
    out.accent = lift(accent, aim(b, kFrameMark));
    out.text_faint = lift(text_faint, aim(b, kFrameMark));
    out.text_muted_on_raised = lift(text_muted_on_raised, aim(b, kFrameMark));
    out.warning = lift(warning, aim(b, kFrameMark));
    out.surfaces = b;
    return out;
}

MailColors MailColors::row_actions(Hsla background, bool selected) const {
    MailColors out = *this;
    if (opacity >= 1.0f) {
        out.raised_hover = mix(background, text, 0.08f);
        out.raised_cursor = mix(background, text, 0.14f);
    } else {
        // On glass the fills tint whatever shows through.
        out.raised_hover = with_alpha_times(text, 0.08f);
        out.raised_cursor = with_alpha_times(text, 0.14f);
    }
    out.text_muted_on_raised = selected ? text_muted_on_selection : text_muted_on_hover;
    return out;
}

MailColors MailColors::row_toggle_actions(Hsla background, bool selected) const {
    MailColors out = row_actions(background, selected);
    std::vector<Need> needs;
    append_backdrops(needs, *this, {}, kRowToggle);
    const std::array<Hsla, 1> row{background};
    append_backdrops(needs, *this, row, kRowToggle);
    const std::array<Hsla, 2> hovered{background, out.raised_hover};
    append_backdrops(needs, *this, hovered, kRowToggle);
    const std::array<Hsla, 2> pressed{background, out.raised_cursor};
    append_backdrops(needs, *this, pressed, kRowToggle);
    out.success_on_rows = lift(success_on_rows, needs);
    out.danger_on_rows = lift(danger_on_rows, needs);
    out.info_mark = lift(info_mark, needs);
    out.warning_mark = lift(warning_mark, needs);
    return out;
}

std::pair<Hsla, Hsla> MailColors::tinted_chip(Hsla label) const {
    const resolve::Chip chip = resolved->chip(eight_bit(label));
    const Hsla fill = from_rgba_hex(chip.fill);
    Hsla chip_text = from_packed(chip.text);
    if (opacity >= 1.0f)
        return {fill, chip_text};
    std::vector<Need> needs;
    for (const Hsla row : {row_hover, row_cursor, row_checked, row_checked_cursor}) {
        const std::array<Hsla, 2> layers{row, fill};
        append_backdrops(needs, *this, layers, kChipOnGlass);
    }
    chip_text = lift(chip_text, needs);
    return {fill, chip_text};
}

Hsla MailColors::mark(Hsla colour) const {
    const float target = weakest(kBlack, surfaces) > weakest(kWhite, surfaces) ? 0.0f : 1.0f;
    for (int i = 0; i < 100; ++i) {
        Hsla candidate = colour;
        candidate.l = colour.l + static_cast<float>(i) * (target - colour.l) / 100.0f;
        if (weakest(candidate, surfaces) >= kFrameMark)
            return candidate;
    }
    Hsla end = colour;
    end.l = target;
    return end;
}

}  // namespace parvex_theme::colors
