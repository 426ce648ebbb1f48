#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "parvex_theme/builtin.hpp"
#include "parvex_theme/colors.hpp"

namespace parvex_theme::colors {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Hsla, PackedColoursSurviveTheRoundTrip) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const color::Packed c = rng() & 0xFFFFFF;
        ASSERT_EQ(eight_bit(from_packed(c)), c) << std::hex << c;
    }
    for (color::Packed c : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0x808080u})
        EXPECT_EQ(eight_bit(from_packed(c)), c);
    // Greys have hue 0 and saturation 0; black and white match the constants.
    const Hsla grey = from_packed(0x808080);
    EXPECT_EQ(grey.h, 0.0f);
    EXPECT_EQ(grey.s, 0.0f);
    EXPECT_EQ(from_rgba_hex(0x000000FF), kBlack);
    EXPECT_EQ(from_rgba_hex(0xFFFFFFFF), kWhite);
    EXPECT_FLOAT_EQ(from_rgba_hex(0xC97A0645).a, 69.0f / 255.0f);
}

TEST(Helpers, MixAndDrawnAreOpaque) {
    const Hsla a = opacity(from_packed(0x336699), 0.3f);
    const Hsla b = opacity(from_packed(0xFFCC00), 0.5f);
    EXPECT_EQ(mix(a, b, 0.4f).a, 1.0f);
    EXPECT_EQ(eight_bit(mix(a, b, 0.0f)), 0x336699u);
    EXPECT_EQ(mix(a, b, 0.0f).a, 1.0f);
    const Hsla half = from_rgba({0.5f, 0.2f, 0.2f, 0.4f});
    const Rgba snapped = to_rgba(drawn(half));
    EXPECT_NEAR(snapped.r, 128.0f / 255.0f, 1e-6f);  // halves away from zero
    EXPECT_EQ(drawn(half).a, 1.0f);
}

// An opacity factor that is not a number counts as 0 (fully transparent); others clamp to 0..1.
// An HSLA colour whose channels are not numbers comes out black at 8 bits.
TEST(Helpers, FactorsAndChannelsThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Hsla base = opacity(from_packed(0x336699), 0.8f);
    struct Case {
        float factor;
        float alpha;
    };
    const Case cases[] = {{nan, 0.0f}, {-1.0f, 0.0f}, {0.5f, 0.4f}, {2.0f, 0.8f}, {kInf, 0.8f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(opacity(base, c.factor).a, c.alpha) << c.factor;
        // The colour itself is untouched.
        EXPECT_EQ(eight_bit(opacity(base, c.factor)), 0x336699u) << c.factor;
        EXPECT_FLOAT_EQ(frame_under(false, base, c.factor).second.a, c.alpha) << c.factor;
    }
    EXPECT_EQ(eight_bit(Hsla{0.0f, 0.0f, nan, 1.0f}), 0x000000u);
    EXPECT_EQ(eight_bit(Hsla{nan, nan, nan, nan}), 0x000000u);
}

TEST(Helpers, WeakestLegibleAndLift) {
    EXPECT_EQ(weakest(kBlack, {}), kInf);
    const Hsla grey = from_packed(0x999999);
    EXPECT_EQ(legible(grey, {}, 4.5f), grey);
    EXPECT_EQ(lift(grey, {}), grey);

    const std::array<Hsla, 1> white{kWhite};
    const Hsla g = legible(grey, white, 4.5f);
    EXPECT_GE(weakest(g, white), 4.5f);
    // It is the first 1% step toward black that reaches 4.5.
    int step = 0;
    while (weakest(mix(grey, kBlack, static_cast<float>(step) / 100.0f), white) < 4.5f)
        ++step;
    EXPECT_EQ(g, mix(grey, kBlack, static_cast<float>(step) / 100.0f));
    // Nothing reaches 30:1: the extreme itself.
    EXPECT_EQ(legible(grey, white, 30.0f), kBlack);

    const std::array<Need, 2> needs{{{kWhite, 4.5f}, {from_packed(0xEEEEEE), 3.0f}}};
    const Hsla l = lift(grey, needs);
    EXPECT_GE(weakest(l, white), 4.5f);
    EXPECT_EQ(lift(from_packed(0x333333), needs), from_packed(0x333333));
}

TEST(Helpers, AsDrawnComposesAt8BitPrecision) {
    const Hsla base = from_packed(0x123456);
    EXPECT_EQ(eight_bit(as_drawn(base, {})), 0x123456u);
    const std::array<Hsla, 1> opaque{from_packed(0xABCDEF)};
    EXPECT_EQ(eight_bit(as_drawn(base, opaque)), 0xABCDEFu);
    const std::array<Hsla, 1> clear{opacity(from_packed(0xABCDEF), 0.0f)};
    EXPECT_EQ(eight_bit(as_drawn(base, clear)), 0x123456u);
    // Black at alpha 0.5 (128/255) over white.
    const std::array<Hsla, 1> half{opacity(kBlack, 0.5f)};
    EXPECT_EQ(eight_bit(as_drawn(kWhite, half)), 0x7F7F7Fu);
    EXPECT_EQ(as_drawn(kWhite, half).a, 1.0f);
}

TEST(Helpers, RowWashAndFrameUnder) {
    const Hsla darker = row_wash(kWhite, from_packed(0xF0F0F0));
    EXPECT_EQ(eight_bit(darker), 0x000000u);
    EXPECT_GT(darker.a, 0.0f);
    EXPECT_LT(darker.a, 0.1f);
    const Hsla lighter = row_wash(from_packed(0xF0F0F0), kWhite);
    EXPECT_EQ(eight_bit(lighter), 0xFFFFFFu);
    // The wash over the base looks as different as the target did.
    const std::array<Hsla, 1> layer{darker};
    EXPECT_GE(color::contrast(eight_bit(as_drawn(kWhite, layer)), 0xFFFFFF),
              color::contrast(0xF0F0F0, 0xFFFFFF) - 0.01f);
    EXPECT_EQ(row_wash(kWhite, kWhite).a, 0.0f);

    const Hsla fill = opacity(from_packed(0xF7F7F9), 0.8f);
    const auto [backdrop, kept] = frame_under(false, fill, 1.5f);
    EXPECT_EQ(eight_bit(backdrop), 0xCDCCCCu);
    EXPECT_EQ(backdrop.a, 1.0f);
    EXPECT_FLOAT_EQ(kept.a, 0.8f);
    EXPECT_EQ(frame_under(false, fill, -1.0f).second.a, 0.0f);
    EXPECT_EQ(frame_under(true, fill, std::nanf("")).second.a, 0.0f);
    EXPECT_EQ(eight_bit(frame_under(true, fill, 0.6f).first), 0x575656u);
}

TEST(KeptThemes, OneReferencePerThemeAndAppearance) {
    const auto a = resolved(3, true);
    EXPECT_EQ(resolved(3, true), a);
    EXPECT_NE(resolved(3, false), a);
    EXPECT_TRUE(a->dark);
    EXPECT_EQ(*a, resolve::resolve(*builtin::get(3), true));
    // Concurrent first use of one cell computes it once.
    std::vector<std::thread> threads;
    std::vector<const Resolved*> seen(6);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = resolved(9, false).get(); });
    for (auto& t : threads)
        t.join();
    for (const auto* p : seen)
        EXPECT_EQ(p, seen[0]);
}

TEST(PaletteSettingTest, EachSideFallsBackToTheDefaultThemeWhenItCannotGiveItsAppearance) {
    const std::size_t nord = *builtin::index_of("nord");
    const Variants nord_variants{resolved(nord, false), resolved(nord, true)};
    const Variants github{resolved(7, false), resolved(7, true)};
    // Nord has no light palette: its "light" variant is dark, so the light side falls back.
    const PaletteSetting s = PaletteSetting::make({*ThemePalette::at(nord), nord_variants},
                                                  {*ThemePalette::at(7), github});
    EXPECT_FALSE(s.light_used);
    EXPECT_EQ(s.light_resolved, resolved(0, false));
    EXPECT_TRUE(s.dark_used);
    EXPECT_EQ(s.dark_resolved, github.dark);
    EXPECT_EQ(s.light, ThemeChoice(*ThemePalette::at(nord)));

    // A custom choice without variants (its file is gone) uses the default theme.
    const PaletteSetting missing = PaletteSetting::make(
        {ThemeChoice::custom("gone"), std::nullopt}, {ThemeChoice::custom("gone"), std::nullopt});
    EXPECT_FALSE(missing.light_used);
    EXPECT_FALSE(missing.dark_used);
    EXPECT_EQ(missing.dark_resolved, resolved(0, true));
    EXPECT_EQ(*missing.light.custom_id(), "gone");
}

TEST(Choices, SavedNamesAndReadingThemBack) {
    EXPECT_EQ(ThemeChoice::named("nord").saved(), "nord");
    const ThemeChoice moon = ThemeChoice::named("tokyo-night-moon");
    ASSERT_TRUE(moon.palette().has_value());
    EXPECT_EQ(moon.palette()->index(), 19u);
    EXPECT_EQ(ThemeChoice::named("Tokyo-Night-Moon"), ThemeChoice(ThemePalette{}));
    EXPECT_EQ(*ThemeChoice::named("custom:my-theme-2").custom_id(), "my-theme-2");
    EXPECT_EQ(ThemeChoice::named("custom:My-theme"), ThemeChoice(ThemePalette{}));
    EXPECT_EQ(ThemeChoice::named("custom:" + std::string(25, 'a')), ThemeChoice(ThemePalette{}));
    EXPECT_TRUE(ThemeChoice::named("custom:" + std::string(24, 'a')).custom_id());
    EXPECT_EQ(ThemeChoice::custom("x-1").saved(), "custom:x-1");
    EXPECT_EQ(ThemeChoice::named(ThemeChoice::custom("x-1").saved()), ThemeChoice::custom("x-1"));
    EXPECT_EQ(ThemePalette{}.name(), "default");
    EXPECT_FALSE(ThemePalette::at(22).has_value());
}

TEST(Previews, TwelveSwatchesFromTheResolvedTheme) {
    const auto r = resolved(0, false);
    const ThemePreview p = theme_preview(*r);
    const color::Packed expected[] = {r->canvas,         r->sidebar,    r->line,       r->text,
                                      r->text_secondary, r->text_muted, r->text_faint, r->accent,
                                      r->info,           r->success,    r->warning,    r->danger};
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(eight_bit(p[i]), expected[i]) << i;
        EXPECT_EQ(p[i].a, 1.0f);
    }
    // Light and dark variants differ in every swatch the palettes set differently.
    const ThemePreview d = theme_preview(*resolved(0, true));
    for (std::size_t i = 0; i < p.size(); ++i)
        EXPECT_NE(p[i], d[i]) << i;
    // A two-colour theme shows derived swatches for what it leaves out.
    format::Palette two;
    two[format::Role::Canvas] = 0xFDF6E3;
    two[format::Role::Accent] = 0x268BD2;
    const ThemePreview t = theme_preview(resolve::resolve(two, false));
    EXPECT_EQ(eight_bit(t[0]), 0xFDF6E3u);
    EXPECT_NE(eight_bit(t[1]), 0xFDF6E3u);
    EXPECT_GE(color::contrast(eight_bit(t[3]), 0xFDF6E3), 4.5f);
}

}  // namespace
}  // namespace parvex_theme::colors
