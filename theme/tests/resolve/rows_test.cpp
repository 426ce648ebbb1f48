#include <gtest/gtest.h>

#include <array>

#include "parvex_theme/resolve.hpp"

namespace parvex_theme::resolve {
namespace {

using color::Rgb;
using color::to_rgb;

Packed q(Rgb c) {
    return color::quantise(c);
}

TEST(DrawnOver, AlphaEndsGiveTheQuantisedColours) {
    const Rgb base{0.2001f, 0.5f, 0.9f};
    const Rgb top{0.7f, 0.1f, 0.33f};
    EXPECT_EQ(drawn_over(base, top, 0), to_rgb(q(base)));
    EXPECT_EQ(drawn_over(base, top, 255), to_rgb(q(top)));
    const Rgb half = drawn_over(to_rgb(0x000000), to_rgb(0xFFFFFF), 128);
    EXPECT_EQ(half, to_rgb(0x808080));  // 128/255 of white over black
    EXPECT_EQ(to_rgb(q(half)), half);   // always exactly a packed colour
}

TEST(RowFills, AWhiteCanvasKeepsAGoodHoverAndStepsDarker) {
    const auto f =
        row_fills(to_rgb(0xFFFFFF), to_rgb(0xF6F6F8), to_rgb(0x1C1D22), to_rgb(0x474A53), false);
    EXPECT_EQ(q(f[0]), 0xF6F6F8u);
    EXPECT_LT(color::luminance(q(f[1])), color::luminance(0xF6F6F8));
    EXPECT_LT(color::luminance(q(f[2])), color::luminance(q(f[1])));
    EXPECT_LT(color::luminance(q(f[3])), color::luminance(q(f[2])));
    EXPECT_EQ(q(f[1]), 0xF0F0F0u);
    EXPECT_EQ(q(f[2]), 0xE8E8E8u);
    EXPECT_EQ(q(f[3]), 0xDFDFDFu);
}

TEST(RowFills, AHoverOutOfPlaceIsRepaired) {
    const Rgb white = to_rgb(0xFFFFFF);
    const Rgb text = to_rgb(0x1C1D22);
    const Rgb secondary = to_rgb(0x474A53);
    for (Packed proposed :
         {0xD0D0D0u /* darker than the cursor step */, 0xFFFFFFu /* the surface itself */}) {
        SCOPED_TRACE(proposed);
        const auto f = row_fills(white, to_rgb(proposed), text, secondary, false);
        EXPECT_NE(q(f[0]), proposed);
        EXPECT_GE(color::ratio(f[0], white), 1.015f);
        EXPECT_GE(color::ratio(f[1], f[0]), 1.045f);
    }
    // On a grey surface, a hover on the paper side (lighter) is repaired as well.
    const Rgb grey = to_rgb(0xE0E0E0);
    const auto g = row_fills(grey, to_rgb(0xF0F0F0), to_rgb(0x000000), to_rgb(0x202020), false);
    EXPECT_LT(color::luminance(q(g[0])), color::luminance(0xE0E0E0));
}

TEST(RowFills, LittleRoomForTheTextStepsTowardThePaper) {
    // #555555 reaches only about 4.8:1 on #D0D0D0: darker fills would leave it unreadable.
    const Rgb surface = to_rgb(0xD0D0D0);
    const auto f = row_fills(surface, to_rgb(0xD8D8D8), to_rgb(0x555555), to_rgb(0x555555), false);
    EXPECT_EQ(q(f[0]), 0xD8D8D8u);  // a proposed lighter hover stays
    EXPECT_EQ(q(f[1]), 0xDDDDDDu);
    EXPECT_EQ(q(f[2]), 0xE5E5E5u);
    EXPECT_EQ(q(f[3]), 0xEFEFEFu);
    // With dark text there is room: the fills step darker.
    const auto d = row_fills(surface, to_rgb(0xC8C8C8), to_rgb(0x222222), to_rgb(0x222222), false);
    for (const Rgb& fill : {d[1], d[2], d[3]})
        EXPECT_LT(color::luminance(q(fill)), color::luminance(0xD0D0D0));
}

TEST(RowFills, DarkPalettesStepLighter) {
    const Rgb canvas = to_rgb(0x17171A);
    const auto f = row_fills(canvas, to_rgb(0x202024), to_rgb(0xECECEF), to_rgb(0xBEBFC7), true);
    EXPECT_EQ(q(f[0]), 0x202024u);
    float previous = color::luminance(0x202024);
    for (const Rgb& fill : {f[1], f[2], f[3]}) {
        EXPECT_GT(color::luminance(q(fill)), previous);
        previous = color::luminance(q(fill));
    }
}

TEST(Wash, FirstMixThatKeepsTheInkReadableOrThePaper) {
    const std::array<Rgb, 2> rows{to_rgb(0xFFFFFF), to_rgb(0xF0F0F0)};
    // Light rows, black ink: the warning colour itself at 69/255 still leaves black readable.
    const Rgb w = wash(to_rgb(0xC97A06), color::kWhite, rows, color::kBlack, 69);
    EXPECT_EQ(w, to_rgb(0xC97A06));
    // A dark wash over light rows under white ink never reads: the result is the paper.
    const Rgb none = wash(to_rgb(0x000000), color::kBlack, rows, color::kWhite, 69);
    EXPECT_EQ(none, color::kBlack);
    // Something in between moves part of the way.
    const Rgb part = wash(to_rgb(0x202020), color::kWhite, rows, color::kBlack, 200);
    EXPECT_NE(part, to_rgb(0x202020));
    for (const Rgb& r : rows)
        EXPECT_GE(color::ratio(color::kBlack, drawn_over(r, part, 200)), 4.5f);
}

}  // namespace
}  // namespace parvex_theme::resolve
