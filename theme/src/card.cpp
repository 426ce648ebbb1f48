// Colour sets for cards over the window's glass material.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "parvex_theme/mail_colors.hpp"

namespace parvex_theme::colors {
namespace {

constexpr float kCardText = 4.5f;
constexpr float kCardMark = 3.0f;
constexpr float kWashStep = 0.002f;

// One opaque surface a card colour can sit on, with what it looked like in the opaque theme.
struct CardSurface {
    Hsla key;    // the opaque theme's colour
    Hsla glass;  // as drawn on glass
    Hsla solid;  // as drawn on a solid window
};

// Which washes must stay apart, and by how much at least.
struct Separation {
    std::size_t tested;
    int compared;  // another wash, or -1 for the bare card
    float least;
};
constexpr std::array<Separation, 6> kSeparations{{{0, -1, 1.015f},
                                                  {1, -1, 1.015f},
                                                  {1, 0, 1.045f},
                                                  {2, -1, 1.015f},
                                                  {3, -1, 1.015f},
                                                  {3, 2, 1.015f}}};

float measured(Hsla a, Hsla b) {
    return color::contrast(eight_bit(a), eight_bit(b));
}

// `t` moved one 8-bit step toward `c` in every channel (onto `c` where they are that close).
Hsla one_step_toward(Hsla t, Hsla c) {
    const Rgba x = to_rgba(t);
    const Rgba y = to_rgba(c);
    const auto channel = [](float from, float to) {
        constexpr float kStep = 1.0f / 255.0f;
        if (std::abs(to - from) > kStep)
            return from + (to > from ? kStep : -kStep);
        return to;
    };
    return from_rgba({channel(x.r, y.r), channel(x.g, y.g), channel(x.b, y.b), 1.0f});
}

std::vector<Hsla> with_layers(std::initializer_list<Hsla> first, std::span<const Hsla> rest) {
    std::vector<Hsla> out(first);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Requirements for a colour that had ratio `need` on the opaque theme: on every surface it never
// has to read better than it did on the surface's opaque colour.
std::vector<Need> card_requirements(Hsla c, float need, std::span<const CardSurface> surfaces) {
    std::vector<Need> out;
    out.reserve(surfaces.size() * 2);
    for (const auto& s : surfaces) {
        const float r = std::min(measured(c, s.key), need);
        out.push_back({s.glass, with_glass_bonus(r, s.glass, s.solid)});
        out.push_back({s.solid, r});
    }
    return out;
}

// The adaptation of one set to one look; each method is one step.
class CardAdapter {
  public:
    CardAdapter(const MailColors& self, bool dark, CardLook look) {
        opacity_ = std::max(look.content_tint, 0.0f);
        const auto [backdrop, frame] = frame_under(dark, self.sidebar, look.window_tint);
        glass_ = CardGlass{backdrop, frame, opacity(self.canvas, opacity_),
                           drawn(from_rgba_hex(dark ? 0x2B2A29FF : 0xF5F4F4FF))};
        w_ = self;
        w_.glass = glass_;
        r_ = w_;
    }

    MailColors run() {
        card_ = w_.card_drawn({})[0];
        const std::array<Hsla, 4> fills = row_fields(w_);
        for (std::size_t i = 0; i < 4; ++i)
            washes_[i] = row_wash(w_.canvas, fills[i]);
        separate_row_states(fills);
        other_washes();
        collect_surfaces(fills);
        text_hierarchy();
        remaining_roles();
        highlight(fills);
        finish();
        return std::move(r_);
    }

  private:
    static std::array<Hsla, 4> row_fields(const MailColors& m) {
        return {m.row_hover, m.row_cursor, m.row_checked, m.row_checked_cursor};
    }

    // The card with `layers` as drawn on glass, on the system backdrop, and solid.
    std::vector<Hsla> extended(std::span<const Hsla> layers) const {
        const std::vector<Hsla> drawn_on = w_.card_drawn(layers);
        const auto on_base = with_layers({glass_.frame, glass_.content}, layers);
        return {drawn_on[0], as_drawn(glass_.base, on_base), drawn_on[1]};
    }

    void separate_row_states(const std::array<Hsla, 4>& fills) {
        for (const auto& row : kSeparations) {
            const Hsla compared_fill = row.compared < 0 ? w_.canvas : fills[row.compared];
            const float least = std::min(row.least, measured(fills[row.tested], compared_fill));
            std::vector<Hsla> c_layers;
            if (row.compared >= 0)
                c_layers.push_back(washes_[row.compared]);
            const std::vector<Hsla> c = extended(c_layers);
            while (true) {
                const std::array<Hsla, 1> t_layers{washes_[row.tested]};
                const std::vector<Hsla> t = extended(t_layers);
                bool fails = false;
                for (std::size_t i = 0; i < t.size() && !fails; ++i)
                    fails = measured(one_step_toward(t[i], c[i]), c[i]) < least;
                if (!fails || washes_[row.tested].a >= 1.0f)
                    break;
                washes_[row.tested].a = std::min(washes_[row.tested].a + kWashStep, 1.0f);
            }
        }
    }

    void other_washes() {
        const std::array<Hsla, 5> fills{w_.control, w_.hover, w_.raised_hover, w_.raised_cursor,
                                        w_.line};
        for (std::size_t i = 0; i < fills.size(); ++i)
            others_[i] = row_wash(w_.canvas, fills[i]);
    }

    void add_surface(Hsla key, std::span<const Hsla> layers) {
        const auto d = w_.card_drawn(layers);
        surfaces_.push_back({key, d[0], d[1]});
    }

    void collect_surfaces(const std::array<Hsla, 4>& fills) {
        add_surface(w_.canvas, {});
        for (std::size_t i = 0; i < 4; ++i)
            add_surface(fills[i], std::span<const Hsla>(&washes_[i], 1));
        const std::array<Hsla, 5> keys{w_.control, w_.hover, w_.raised_hover, w_.raised_cursor,
                                       w_.line};
        for (std::size_t i = 0; i < keys.size(); ++i)
            add_surface(keys[i], std::span<const Hsla>(&others_[i], 1));
    }

    // Weakest contrast on the card and on the hover wash, glass and solid.
    float weakest_near(Hsla c) const {
        const std::array<Hsla, 4> near{surfaces_[0].glass, surfaces_[0].solid, surfaces_[1].glass,
                                       surfaces_[1].solid};
        return weakest(c, near);
    }

    Hsla lifted_on_card(Hsla c, float need) const {
        return lift(c, card_requirements(c, need, surfaces_));
    }

    // Muted colours first; each stronger text then keeps 1.15 times the gap of the one below it
    // that had to move.
    void text_hierarchy() {
        float floor = 0.0f;
        for (MailColors::Field f : {&MailColors::text_muted, &MailColors::text_muted_on_hover}) {
            const Hsla lifted = lifted_on_card(w_.*f, kCardText);
            if (!(lifted == w_.*f))
                floor = std::max(floor, weakest_near(lifted) * 1.15f);
            r_.*f = lifted;
        }
        for (MailColors::Field f : {&MailColors::text_secondary, &MailColors::text}) {
            const Hsla start = w_.*f;
            Hsla result = lifted_on_card(start, kCardText);
            if (floor > 0.0f && weakest_near(result) < floor) {
                const std::array<Need, 4> keep{{{surfaces_[0].glass, floor},
                                                {surfaces_[0].solid, floor},
                                                {surfaces_[1].glass, floor},
                                                {surfaces_[1].solid, floor}}};
                result = lift(result, keep);
            }
            floor = result == start ? 0.0f : weakest_near(result) * 1.15f;
            r_.*f = result;
        }
    }

    void remaining_roles() {
        for (const auto& role : MailColors::card_roles()) {
            if (r_.*role.field == w_.*role.field)
                r_.*role.field = lifted_on_card(w_.*role.field, role.ratio);
        }
    }

    // Text under the warning highlight, on the bare card and on each row wash.
    void highlight(const std::array<Hsla, 4>& fills) {
        const Hsla h = w_.wash;
        Hsla opaque_h = h;
        opaque_h.a = 1.0f;
        std::vector<CardSurface> under;
        const auto add = [&](Hsla a, Hsla b) {
            const Hsla key = drawn(mix(drawn(a), opaque_h, h.a));
            const std::array<Hsla, 2> layers{b, h};
            const auto d = w_.card_drawn(layers);
            under.push_back({key, d[0], d[1]});
        };
        add(w_.canvas, kTransparent);
        for (std::size_t i = 0; i < 4; ++i)
            add(fills[i], washes_[i]);
        r_.text_on_wash =
            lift(w_.text_on_wash, card_requirements(w_.text_on_wash, kCardText, under));
    }

    void finish() {
        const std::array<Hsla, 1> hover_layer{washes_[0]};
        const std::array<Hsla, 1> cursor_layer{washes_[1]};
        const auto hovered = w_.card_drawn(hover_layer);
        const auto pressed = w_.card_drawn(cursor_layer);
        r_.surfaces = {card_, w_.canvas, hovered[0], hovered[1], pressed[0], pressed[1]};
        r_.row_hover = washes_[0];
        r_.row_cursor = washes_[1];
        r_.row_checked = washes_[2];
        r_.row_checked_cursor = washes_[3];
        r_.control = others_[0];
        r_.hover = others_[1];
        r_.raised_hover = others_[2];
        r_.raised_cursor = others_[3];
        r_.line = others_[4];
        r_.opacity = opacity_;
        r_.glass = glass_;
    }

    float opacity_ = 1.0f;
    CardGlass glass_;
    MailColors w_;  // the set before adapting, with the glass layers
    MailColors r_;  // the result
    Hsla card_;
    std::array<Hsla, 4> washes_{};
    std::array<Hsla, 5> others_{};
    std::vector<CardSurface> surfaces_;
};

bool same_look(const std::optional<CardLook>& a, const std::optional<CardLook>& b) {
    if (!a || !b)
        return !a && !b;
    return a->window_tint == b->window_tint && a->content_tint == b->content_tint;
}

// Takes the card setting exclusively for one lookup or insertion.
class TakenCardSetting {
  public:
    explicit TakenCardSetting(CardSetting& s) : s_(s) {
        if (s_.taken) {
            std::fprintf(stderr, "parvex_theme: the card setting is already taken\n");
            std::abort();
        }
        s_.taken = true;
    }
    ~TakenCardSetting() { s_.taken = false; }
    TakenCardSetting(const TakenCardSetting&) = delete;
    TakenCardSetting& operator=(const TakenCardSetting&) = delete;

  private:
    CardSetting& s_;
};

}  // namespace

float with_glass_bonus(float need, Hsla glass, Hsla solid) {
    const float apart = color::contrast(eight_bit(glass), eight_bit(solid));
    return need * (1.0f + 0.01f * std::min((apart - 1.0f) / 0.05f, 1.0f));
}

std::span<const MailColors::CardRole> MailColors::card_roles() noexcept {
    static constexpr std::array<CardRole, 25> kRoles{{
        {&MailColors::text_muted, kCardText},
        {&MailColors::text_secondary, kCardText},
        {&MailColors::text, kCardText},
        {&MailColors::text_on_controls, kCardText},
        {&MailColors::text_secondary_on_controls, kCardText},
        {&MailColors::text_muted_on_controls, kCardText},
        {&MailColors::text_secondary_on_rows, kCardText},
        {&MailColors::warning_on_rows, kCardText},
        {&MailColors::text_secondary_on_raised, kCardText},
        {&MailColors::text_muted_on_raised, kCardText},
        {&MailColors::danger_on_raised, kCardText},
        {&MailColors::accent_text, kCardText},
        {&MailColors::danger, kCardText},
        {&MailColors::text_muted_on_hover, kCardText},
        {&MailColors::text_muted_on_selection, kCardText},
        {&MailColors::success_on_rows, kCardText},
        {&MailColors::danger_on_rows, kCardText},
        {&MailColors::text_faint, kCardMark},
        {&MailColors::accent, kCardMark},
        {&MailColors::focus, kCardMark},
        {&MailColors::info, kCardMark},
        {&MailColors::success, kCardMark},
        {&MailColors::warning, kCardMark},
        {&MailColors::info_mark, kCardMark},
        {&MailColors::warning_mark, kCardMark},
    }};
    return kRoles;
}

std::vector<Hsla> MailColors::card_drawn(std::span<const Hsla> layers) const {
    const Hsla solid = as_drawn(canvas, layers);
    if (!glass)
        return {solid};
    const auto on_glass = with_layers({glass->frame, glass->content}, layers);
    return {as_drawn(glass->backdrop, on_glass), solid};
}

MailColors MailColors::on_card(bool dark, std::optional<CardLook> look) const {
    if (!look || !(look->content_tint < 1.0f))
        return *this;
    return CardAdapter(*this, dark, *look).run();
}

MailColors MailColors::card(CardSetting* setting, const PaletteSetting* palettes, bool dark) {
    MailColors colours = current(palettes, dark);
    if (setting == nullptr)
        return colours;
    const TakenCardSetting taken(*setting);
    auto& cache = setting->cache;
    for (const auto& entry : cache) {
        if (entry.resolved == colours.resolved && entry.dark == dark &&
            same_look(entry.look, setting->look))
            return entry.colors;
    }
    MailColors adapted = colours.on_card(dark, setting->look);
    if (cache.size() >= CardSetting::kCacheSize)
        cache.resize(CardSetting::kCacheSize - 1);
    cache.push_front(CardSetting::Entry{colours.resolved, dark, setting->look, adapted});
    return adapted;
}

}  // namespace parvex_theme::colors
