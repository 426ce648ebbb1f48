#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "parvex_theme/builtin.hpp"
#include "parvex_theme/mail_colors.hpp"
#include "parvex_theme/views_theme.hpp"

namespace parvex_theme::colors {
namespace {

using color::Packed;

std::vector<Packed> eight_bits(std::span<const Hsla> colours) {
    std::vector<Packed> out;
    for (const Hsla& c : colours)
        out.push_back(eight_bit(c));
    return out;
}

constexpr CardLook kDefaultLook{0.6f, 0.88f};

TEST(ColourSet, BuiltFromAResolvedThemeFieldByField) {
    const MailColors m = MailColors::current(nullptr, false);
    EXPECT_EQ(m.resolved, resolved(0, false));
    EXPECT_EQ(m.canvas, (Hsla{0, 0, 1, 1}));
    EXPECT_EQ(eight_bit(m.text), 0x1C1D22u);
    for (const Hsla& s : m.surfaces)
        EXPECT_EQ(s, m.canvas);
    EXPECT_EQ(m.opacity, 1.0f);
    EXPECT_FALSE(m.glass.has_value());
    EXPECT_EQ(m.raised_alt, m.raised);
    EXPECT_EQ(m.line_solid, m.line);
    // The wash keeps its alpha byte; its colour is the warning's.
    EXPECT_EQ(eight_bit(m.wash), 0xC97A06u);
    EXPECT_FLOAT_EQ(m.wash.a, 69.0f / 255.0f);
    EXPECT_EQ(from_packed(0xC97A06).h, m.wash.h);
    EXPECT_FLOAT_EQ(m.shadow_strong.a, 51.0f / 255.0f);

    // With a setting, each appearance takes its side.
    const PaletteSetting s = PaletteSetting::make(
        {*ThemePalette::named("github"), Variants{resolved(7, false), resolved(7, true)}},
        {*ThemePalette::named("dracula"), Variants{resolved(12, false), resolved(12, true)}});
    EXPECT_EQ(MailColors::current(&s, false).resolved, resolved(7, false));
    EXPECT_EQ(MailColors::current(&s, true).resolved, resolved(12, true));
}

TEST(ColourSet, MirroredIntoTheViewsTheme) {
    const MailColors m = MailColors::current(nullptr, true);
    ViewsTheme t;
    t.base_magenta = from_packed(0xFF00FF);
    t.base_cyan_light = from_packed(0x00FFFF);
    m.mirror_into(t);
    EXPECT_EQ(t.background, m.canvas);
    EXPECT_EQ(t.foreground, m.text);
    EXPECT_EQ(t.border, m.line);
    EXPECT_EQ(t.list_active_background, m.raised_cursor);
    EXPECT_EQ(t.button_foreground, m.text_secondary_on_controls);
    EXPECT_EQ(t.link, m.accent_text);
    EXPECT_EQ(t.ring, m.focus);
    EXPECT_EQ(t.danger_background, m.danger_fill);
    EXPECT_EQ(t.chart_bearish, m.danger);
    EXPECT_EQ(t.overlay, m.shadow_medium);
    EXPECT_FLOAT_EQ(t.selection_background.a, 0.28f * m.accent.a);
    EXPECT_FLOAT_EQ(t.drop_target_background.a, 0.16f);
    EXPECT_EQ(t.base_red_light, mix(m.canvas, m.danger, 0.2f));
    EXPECT_EQ(t.switch_background, mix(m.control, m.text, 0.22f));
    EXPECT_EQ(eight_bit(t.scrollbar_thumb_background), m.resolved->text_faint_soft);
    EXPECT_EQ(eight_bit(t.scrollbar_thumb_hover_background), m.resolved->text_faint_firm);
    EXPECT_EQ(t.scrollbar_background, kTransparent);
    EXPECT_EQ(t.base_magenta, from_packed(0xFF00FF));
    EXPECT_EQ(t.base_cyan_light, from_packed(0x00FFFF));
}

TEST(CardsOnGlass, NoLookOrAnOpaqueContentLeavesTheSetAlone) {
    const MailColors m = MailColors::current(nullptr, false);
    EXPECT_EQ(eight_bits(m.on_card(false, std::nullopt).surfaces), eight_bits(m.surfaces));
    for (float tint : {1.0f, 1.5f, std::nanf("")}) {
        const MailColors c = m.on_card(false, CardLook{0.6f, tint});
        EXPECT_EQ(c.opacity, 1.0f);
        EXPECT_FALSE(c.glass.has_value());
    }
    CardSetting setting;  // no look
    const MailColors c = MailColors::card(&setting, nullptr, false);
    EXPECT_EQ(c.opacity, 1.0f);
    EXPECT_FALSE(c.glass.has_value());
    EXPECT_EQ(MailColors::card(nullptr, nullptr, false).resolved, m.resolved);
}

TEST(CardsOnGlass, TheDefaultLightThemeOnTheDefaultMaterial) {
    const MailColors m = MailColors::current(nullptr, false);
    const MailColors c = m.on_card(false, kDefaultLook);
    EXPECT_FLOAT_EQ(c.opacity, 0.88f);
    ASSERT_TRUE(c.glass.has_value());
    EXPECT_EQ(eight_bit(c.glass->backdrop), 0xCDCCCCu);
    EXPECT_EQ(eight_bit(c.glass->frame), 0xF7F7F9u);
    EXPECT_FLOAT_EQ(c.glass->frame.a, 0.6f);
    EXPECT_EQ(eight_bit(c.glass->content), 0xFFFFFFu);
    EXPECT_FLOAT_EQ(c.glass->content.a, 0.88f);
    EXPECT_EQ(eight_bit(c.glass->base), 0xF5F4F4u);
    EXPECT_EQ(eight_bits(c.surfaces),
              (std::vector<Packed>{0xFCFCFC, 0xFFFFFF, 0xF3F3F3, 0xF6F6F6, 0xECECEC, 0xEFEFEF}));
    const std::pair<Hsla, float> washes[] = {
        {c.row_hover, 0.034f},          {c.row_cursor, 0.061f}, {c.row_checked, 0.089f},
        {c.row_checked_cursor, 0.124f}, {c.control, 0.042f},    {c.line, 0.073f}};
    for (const auto& [wash, alpha] : washes) {
        EXPECT_EQ(eight_bit(wash), 0x000000u);
        EXPECT_NEAR(wash.a, alpha, 0.0015f);
    }
    EXPECT_EQ(c.text, m.text);
    EXPECT_EQ(c.text_secondary, m.text_secondary);
    for (auto f : {&MailColors::text_muted, &MailColors::text_faint}) {
        EXPECT_LT(color::luminance(eight_bit(c.*f)), color::luminance(eight_bit(m.*f)));
        EXPECT_GT(color::luminance(eight_bit(c.*f)), color::luminance(eight_bit(m.*f)) * 0.85f);
    }
    // The line stays opaque where it must.
    EXPECT_EQ(c.line_solid, m.line_solid);
}

TEST(CardsOnGlass, TheDefaultDarkThemeOnTheDefaultMaterial) {
    const MailColors m = MailColors::current(nullptr, true);
    const MailColors c = m.on_card(true, kDefaultLook);
    ASSERT_TRUE(c.glass.has_value());
    EXPECT_EQ(eight_bit(c.glass->backdrop), 0x575656u);
    EXPECT_EQ(eight_bit(c.glass->frame), 0x131316u);
    EXPECT_EQ(eight_bit(c.glass->content), 0x17171Au);
    EXPECT_EQ(eight_bit(c.glass->base), 0x2B2A29u);
    EXPECT_EQ(eight_bit(c.surfaces[0]), 0x1A1A1Cu);
    EXPECT_EQ(eight_bit(c.surfaces[1]), 0x17171Au);
    for (std::size_t i = 2; i < 6; ++i)
        EXPECT_GT(color::luminance(eight_bit(c.surfaces[i])),
                  color::luminance(eight_bit(c.surfaces[i % 2])));
    const std::pair<Hsla, float> washes[] = {{c.row_hover, 0.041f},
                                             {c.row_cursor, 0.089f},
                                             {c.row_checked, 0.128f},
                                             {c.row_checked_cursor, 0.162f}};
    for (const auto& [wash, alpha] : washes) {
        EXPECT_EQ(eight_bit(wash), 0xFFFFFFu);
        EXPECT_NEAR(wash.a, alpha, 0.0015f);
    }
    EXPECT_GT(color::luminance(eight_bit(c.text_muted)), color::luminance(eight_bit(m.text_muted)));
}

TEST(CardsOnGlass, CardRolesReadOnEveryCardSurface) {
    const MailColors m = MailColors::current(nullptr, false);
    const MailColors c = m.on_card(false, kDefaultLook);
    ASSERT_EQ(MailColors::card_roles().size(), 25u);
    // Text at 4.5 on the card as drawn on glass and solid, unless the opaque theme itself was
    // weaker there.
    const auto backdrops = c.card_drawn({});
    ASSERT_EQ(backdrops.size(), 2u);
    for (const auto& role : MailColors::card_roles()) {
        const float before = color::contrast(eight_bit(m.*role.field), eight_bit(m.canvas));
        const float need = std::min(before, role.ratio);
        EXPECT_GE(weakest(c.*role.field, backdrops), need * 0.999f);
    }
    // Without glass, one backdrop.
    EXPECT_EQ(m.card_drawn({}).size(), 1u);
}

TEST(CardsOnGlass, TheCardSettingKeepsTheLastFourAdaptations) {
    CardSetting setting;
    const float tints[] = {0.80f, 0.82f, 0.84f, 0.86f, 0.88f};
    for (float t : tints) {
        setting.look = CardLook{0.6f, t};
        EXPECT_FLOAT_EQ(MailColors::card(&setting, nullptr, false).opacity, t);
    }
    ASSERT_EQ(setting.cache.size(), 4u);
    EXPECT_FLOAT_EQ(setting.cache.front().look->content_tint, 0.88f);
    EXPECT_FLOAT_EQ(setting.cache.back().look->content_tint, 0.82f);
    // The first look was pushed out: asking again computes it and puts it in front.
    setting.look = CardLook{0.6f, 0.80f};
    MailColors::card(&setting, nullptr, false);
    EXPECT_FLOAT_EQ(setting.cache.front().look->content_tint, 0.80f);
    EXPECT_EQ(setting.cache.size(), 4u);
    // The same look twice is one entry; the other appearance is another key.
    MailColors::card(&setting, nullptr, false);
    EXPECT_FLOAT_EQ(setting.cache[1].look->content_tint, 0.88f);
    MailColors::card(&setting, nullptr, true);
    EXPECT_TRUE(setting.cache.front().dark);
    EXPECT_FALSE(setting.taken);
}

TEST(FrameColours, TheDefaultLightSetOnItsFrame) {
    const MailColors m = MailColors::current(nullptr, false);
    const auto [backdrop, fill] = frame_under(false, m.sidebar, 0.6f);
    const std::array<Hsla, 1> layer{fill};
    const Hsla on_glass = as_drawn(backdrop, layer);
    const MailColors f = m.legible_on({on_glass, m.sidebar});
    EXPECT_EQ(eight_bit(f.raised_hover), eight_bit(m.text));
    EXPECT_FLOAT_EQ(f.raised_hover.a, 0.04f);
    EXPECT_FLOAT_EQ(f.raised_cursor.a, 0.08f);
    EXPECT_EQ(f.surfaces[0], on_glass);
    EXPECT_EQ(f.surfaces[1], m.sidebar);
    EXPECT_EQ(f.text, m.text);
    EXPECT_EQ(f.text_secondary, m.text_secondary);
    for (auto field : {&MailColors::text_muted, &MailColors::text_faint, &MailColors::danger,
                       &MailColors::warning})
        EXPECT_LT(color::luminance(eight_bit(f.*field)), color::luminance(eight_bit(m.*field)));
    // Text reads on all six frame variants.
    EXPECT_GE(weakest(f.text_muted, f.surfaces), 4.5f);
    EXPECT_GE(weakest(f.danger, f.surfaces), 4.5f);
    EXPECT_GE(weakest(f.accent, f.surfaces), 3.0f);
}

TEST(FrameColours, TheDefaultDarkSetOnItsFrame) {
    const MailColors m = MailColors::current(nullptr, true);
    const auto [backdrop, fill] = frame_under(true, m.sidebar, 0.6f);
    const std::array<Hsla, 1> layer{fill};
    const MailColors f = m.legible_on({as_drawn(backdrop, layer), m.sidebar});
    EXPECT_FLOAT_EQ(f.raised_hover.a, 0.05f);
    EXPECT_FLOAT_EQ(f.raised_cursor.a, 0.1f);
    EXPECT_GT(color::luminance(eight_bit(f.text_muted)), color::luminance(eight_bit(m.text_muted)));
}

TEST(FrameColours, ABackgroundWhereEvenTheInkFailsGetsNoTint) {
    const MailColors m = MailColors::current(nullptr, false);
    const Hsla grey = from_packed(0x6E6E6E);  // black reaches only about 4.1:1 on it
    const MailColors f = m.legible_on({grey, grey});
    EXPECT_EQ(f.raised_hover.a, 0.0f);
    EXPECT_EQ(f.raised_cursor.a, 0.0f);
    // Identical backgrounds: no glass bonus.
    EXPECT_EQ(with_glass_bonus(4.5f, grey, grey), 4.5f);
    EXPECT_FLOAT_EQ(with_glass_bonus(4.5f, kWhite, kBlack), 4.5f * 1.01f);
    // The targets are exactly 4.5; white reads better than black here, so the dark text moves
    // all the way across to light text that reaches it.
    const std::array<Hsla, 1> on{grey};
    EXPECT_GE(weakest(f.text, on), 4.5f);
    EXPECT_GT(color::luminance(eight_bit(f.text)), color::luminance(0x6E6E6E));
}

TEST(RowColours, ActionsOnSolidAndGlassRows) {
    const MailColors m = MailColors::current(nullptr, false);
    const MailColors r = m.row_actions(kWhite, false);
    EXPECT_EQ(r.raised_hover, mix(kWhite, m.text, 0.08f));
    EXPECT_EQ(r.raised_cursor, mix(kWhite, m.text, 0.14f));
    EXPECT_EQ(r.text_muted_on_raised, m.text_muted_on_hover);
    EXPECT_EQ(m.row_actions(kWhite, true).text_muted_on_raised, m.text_muted_on_selection);

    const MailColors glass = m.on_card(false, kDefaultLook);
    for (Hsla row : {kWhite, from_packed(0x808080)}) {
        const MailColors g = glass.row_actions(row, false);
        EXPECT_EQ(eight_bit(g.raised_hover), eight_bit(m.text));
        EXPECT_FLOAT_EQ(g.raised_hover.a, 0.08f);
        EXPECT_FLOAT_EQ(g.raised_cursor.a, 0.14f);
    }
}

TEST(RowColours, ToggleActionsReadOnTheRowAndItsFills) {
    const MailColors m = MailColors::current(nullptr, false);
    const Hsla row = from_packed(0xE8E8E8);
    const MailColors t = m.row_toggle_actions(row, false);
    for (auto field : {&MailColors::success_on_rows, &MailColors::danger_on_rows,
                       &MailColors::info_mark, &MailColors::warning_mark}) {
        for (const auto& layers : std::vector<std::vector<Hsla>>{
                 {}, {row}, {row, t.raised_hover}, {row, t.raised_cursor}})
            EXPECT_GE(weakest(t.*field, m.card_drawn(layers)), 3.03f);
    }
}

TEST(ChipColours, SolidSetsTakeTheResolvedChip) {
    const MailColors m = MailColors::current(nullptr, false);
    const auto [fill, text] = m.tinted_chip(from_packed(0x4986E7));
    const resolve::Chip chip = m.resolved->chip(0x4986E7);
    EXPECT_EQ(fill, from_rgba_hex(chip.fill));
    EXPECT_EQ(text, from_packed(chip.text));

    // On glass the text is lifted to read on every tinted row wash.
    const MailColors g = m.on_card(false, kDefaultLook);
    const auto [gfill, gtext] = g.tinted_chip(from_packed(0x4986E7));
    EXPECT_EQ(gfill, fill);
    for (Hsla r : {g.row_hover, g.row_cursor, g.row_checked, g.row_checked_cursor}) {
        const std::array<Hsla, 2> layers{r, gfill};
        EXPECT_GE(weakest(gtext, g.card_drawn(layers)), 4.5f);
    }
}

TEST(MarkColours, StepUntilTheyReadOnEverySurface) {
    const MailColors m = MailColors::current(nullptr, false);
    const Hsla yellow = from_packed(0xFFF176);
    const Hsla mark = m.mark(yellow);
    EXPECT_GE(weakest(mark, m.surfaces), 3.0f);
    EXPECT_LT(mark.l, yellow.l);
    EXPECT_EQ(mark.h, yellow.h);
    EXPECT_EQ(mark.s, yellow.s);
    // One step less would not read: it is the first that does.
    Hsla before = mark;
    before.l = yellow.l + (mark.l - yellow.l) * 0.98f;
    EXPECT_LT(weakest(before, m.surfaces), 3.0f + 0.2f);
    const Hsla navy = from_packed(0x1A237E);
    EXPECT_EQ(m.mark(navy), navy);
}

}  // namespace
}  // namespace parvex_theme::colors
