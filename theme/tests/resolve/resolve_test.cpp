#include <gtest/gtest.h>

#include <string>

#include "contracts.hpp"
#include "parvex_theme/builtin.hpp"
#include "parvex_theme/format.hpp"
#include "parvex_theme/resolve.hpp"

namespace parvex_theme::resolve {
namespace {

using color::contrast;
using color::luminance;
using format::Palette;
using format::Role;

void expect_contracts(const Resolved& r, const std::string& what) {
    for (const auto& c : testing::contracts(r)) {
        for (Packed s : c.surfaces) {
            EXPECT_GE(contrast(c.colour, s), c.need)
                << what << ": " << c.what << " #" << std::hex << c.colour << " on #" << s;
        }
    }
}

format::Theme parsed(const std::string& text) {
    auto p = format::parse(text);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().message);
    return p.ok() ? p->theme : format::Theme{};
}

TEST(Resolve, EveryBuiltInThemeMeetsEveryTargetInBothAppearances) {
    for (std::size_t i = 0; i < builtin::kThemeCount; ++i) {
        for (bool dark : {false, true}) {
            const Resolved r = resolve(*builtin::get(i), dark);
            expect_contracts(r, std::string(builtin::id(i)) + (dark ? " dark" : " light"));
        }
    }
}

TEST(Resolve, TheDefaultLightPaletteDarkensOnlyItsMutedText) {
    const Resolved r = resolve(*builtin::get("default"), false);
    EXPECT_FALSE(r.dark);
    EXPECT_EQ(r.canvas, 0xFFFFFFu);
    EXPECT_EQ(r.text, 0x1C1D22u);
    EXPECT_EQ(r.text_secondary, 0x474A53u);
    EXPECT_LT(contrast(0x80838E, 0xFFFFFF), 4.5f);
    EXPECT_GE(contrast(r.text_muted, 0xFFFFFF), 4.5f);
    EXPECT_LT(luminance(r.text_muted), luminance(0x80838E));
    EXPECT_EQ(r.adjusted, std::vector<Role>{Role::TextMuted});
    // The given hover and onAccent stay.
    EXPECT_EQ(r.hover, 0xF6F6F8u);
    EXPECT_EQ(r.on_accent, 0xFFFFFFu);
    EXPECT_EQ(r.wash, 0xC97A0645u);
    EXPECT_EQ(r.shadow_soft, 0x1A1D2612u);
}

TEST(Resolve, AnEmptyPaletteUsesTheDefaultCanvasAndAccent) {
    const Resolved light = resolve(Palette{}, false);
    EXPECT_EQ(light.canvas, 0xFFFFFFu);
    EXPECT_EQ(light.accent, 0x6457F0u);
    EXPECT_TRUE(light.adjusted.empty());
    expect_contracts(light, "empty light");
    const Resolved dark = resolve(Palette{}, true);
    EXPECT_EQ(dark.canvas, 0x17171Au);
    EXPECT_EQ(dark.accent, 0x8F87FFu);
    EXPECT_TRUE(dark.dark);
    EXPECT_EQ(dark.shadow_strong, 0x00000080u);
    expect_contracts(dark, "empty dark");
    // A theme without palettes at all resolves the same way.
    format::Theme none;
    EXPECT_EQ(resolve(none, true), dark);
}

TEST(Resolve, TextTooLightForGivenRowsSettlesAndMovesTheRows) {
    Palette p;
    p[Role::Canvas] = 0xFFFFFF;
    p[Role::Accent] = 0x6457F0;
    p[Role::Text] = 0x777777;
    p[Role::RowHover] = 0xEEEEEE;
    p[Role::RowCursor] = 0xDDDDDD;
    p[Role::RowChecked] = 0xCCCCCC;
    p[Role::RowCheckedCursor] = 0xBBBBBB;
    const Resolved r = resolve(p, false);
    expect_contracts(r, "light grey text");
    EXPECT_LT(luminance(r.text), luminance(0x777777));
    EXPECT_GT(luminance(r.row_checked_cursor), luminance(0xBBBBBB));
    // Exactly the given roles whose colour changed are listed, in role order.
    const std::pair<Role, Packed> given[] = {{Role::Text, r.text},
                                             {Role::RowHover, r.row_hover},
                                             {Role::RowCursor, r.row_cursor},
                                             {Role::RowChecked, r.row_checked},
                                             {Role::RowCheckedCursor, r.row_checked_cursor}};
    std::vector<Role> changed;
    for (const auto& [role, value] : given) {
        if (value != *p[role])
            changed.push_back(role);
    }
    EXPECT_EQ(r.adjusted, changed);
    EXPECT_NE(std::find(changed.begin(), changed.end(), Role::RowCheckedCursor), changed.end());
    EXPECT_TRUE(std::is_sorted(r.adjusted.begin(), r.adjusted.end()));
}

// Given rows so garish that moving them clear of the texts and the texts clear of them never
// settles (the texts flip between passes for good): the row loop must give up after its bound
// rather than spin for ever, and give the same answer every time.
TEST(Resolve, RowsAndTextsThatNeverSettleStillResolve) {
    Palette p;
    p[Role::Canvas] = 0x4CDD13;
    p[Role::Text] = 0x249C07;
    p[Role::TextSecondary] = 0xE6BC26;
    p[Role::RowHover] = 0x694E85;
    p[Role::RowCursor] = 0xF74ED3;
    p[Role::RowChecked] = 0x33FB99;
    p[Role::RowCheckedCursor] = 0xFE29E1;
    const Resolved first = resolve(p, true);
    const Resolved again = resolve(p, true);
    EXPECT_EQ(first.text, again.text);
    EXPECT_EQ(first.text_secondary_on_rows, again.text_secondary_on_rows);
    EXPECT_EQ(first.rows(), again.rows());
    EXPECT_GE(contrast(first.text, first.canvas), 4.5f);
}

TEST(Resolve, ATextThatAlreadyReadsKeepsGivenRows) {
    Palette p;
    p[Role::Canvas] = 0xFFFFFF;
    p[Role::Text] = 0x111111;
    p[Role::RowHover] = 0xF2F2F2;
    const Resolved r = resolve(p, false);
    EXPECT_EQ(r.row_hover, 0xF2F2F2u);
    EXPECT_EQ(std::find(r.adjusted.begin(), r.adjusted.end(), Role::RowHover), r.adjusted.end());
}

TEST(Resolve, PickingThePaletteOfAnAppearance) {
    // A dark-only theme asked for light resolves dark.
    const format::Theme nord = *builtin::get("nord");
    EXPECT_TRUE(resolve(nord, false).dark);
    EXPECT_EQ(resolve(nord, false), resolve(nord, true));

    // A base with an own light palette giving only the accent: the base's light palette with
    // that accent.
    const format::Theme mine = parsed(
        R"({"version": 1, "name": "Mine", "base": "catppuccin", "light": {"accent": "#D20F39"}})");
    Palette expected = *builtin::get("catppuccin")->light;
    expected[Role::Accent] = 0xD20F39;
    EXPECT_EQ(resolve(mine, false), resolve(expected, false));
    EXPECT_EQ(resolve(mine, false).accent, 0xD20F39u);
    // Its dark side is the base's own.
    EXPECT_EQ(resolve(mine, true), resolve(*builtin::get("catppuccin")->dark, true));

    // A light-only theme over a dark-only base: dark comes from the base.
    const format::Theme over_nord = parsed(
        R"({"version": 1, "name": "N", "base": "nord", "light": {"canvas": "#FFF", "accent": "#00F"}})");
    EXPECT_FALSE(resolve(over_nord, false).dark);
    EXPECT_EQ(resolve(over_nord, true), resolve(nord, true));
}

TEST(Resolve, OnFillFallsBackToBlackWhenNeitherWhiteNorTheTextReads) {
    Palette p;
    p[Role::Canvas] = 0xFFFFFF;
    p[Role::Accent] = 0x6457F0;
    p[Role::OnAccent] = 0xFFFFFF;
    p[Role::Text] = 0x555555;
    p[Role::Danger] = 0xE0484A;  // mid red: white reaches about 4.0:1 on it
    const Resolved r = resolve(p, false);
    EXPECT_LT(contrast(0xFFFFFF, 0xE0484A), 4.5f);
    EXPECT_LT(contrast(r.text, 0xE0484A), 4.5f);
    EXPECT_EQ(r.on_danger, 0x000000u);
    EXPECT_GE(contrast(r.on_danger, r.danger_fill), 4.5f);
    // The given onAccent serves every fill it reads on.
    EXPECT_EQ(r.on_accent, 0xFFFFFFu);
}

TEST(Resolve, ChipsOfLabelColours) {
    const Resolved r = resolve(*builtin::get("default"), false);
    const Chip blue = r.chip(0x4986E7);
    EXPECT_EQ(blue.fill, 0x4986E724u);
    EXPECT_LT(luminance(blue.text), luminance(0x4986E7));
    EXPECT_GT(color::blue(blue.text), color::red(blue.text));
    for (Packed row : r.rows()) {
        const Packed tinted =
            color::quantise(drawn_over(color::to_rgb(row), color::to_rgb(0x4986E7), 36));
        EXPECT_GE(contrast(blue.text, tinted), 4.5f);
    }
    EXPECT_EQ(r.chip(0xFFFFFF).fill, 0xFFFFFF24u);
    // In dark, a black label has nothing to tint toward: the fill is the paper.
    const Resolved d = resolve(*builtin::get("default"), true);
    EXPECT_EQ(d.chip(0x000000).fill, 0x00000024u);
}

}  // namespace
}  // namespace parvex_theme::resolve
