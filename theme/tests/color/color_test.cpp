#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "parvex_theme/color.hpp"

namespace parvex_theme::color {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Contrast, ExtremesSymmetryAndIdentity) {
    EXPECT_FLOAT_EQ(contrast(0x000000, 0xFFFFFF), 21.0f);
    EXPECT_FLOAT_EQ(contrast(0xFFFFFF, 0x000000), 21.0f);
    for (Packed c : {0x000000u, 0x123456u, 0x80838Eu, 0xFFFFFFu})
        EXPECT_FLOAT_EQ(contrast(c, c), 1.0f);
    EXPECT_EQ(contrast(0x80838E, 0x1C1D22), contrast(0x1C1D22, 0x80838E));
    EXPECT_NEAR(luminance(0xFFFFFF), 1.0f, 1e-6f);
    EXPECT_EQ(luminance(0x000000), 0.0f);
    // `ratio` measures the quantised colours.
    EXPECT_EQ(ratio({0.5f, 0.5f, 0.5f}, kWhite), contrast(0x808080, 0xFFFFFF));
    EXPECT_FLOAT_EQ(ratio({-3.0f, 0.0f, 0.0f}, {2.0f, 9.0f, 1.5f}), 21.0f);
}

TEST(Contrast, TheLinearTableIsSharedAndBuiltOnce) {
    // Concurrent first use fills one table; every thread reads the same values.
    std::vector<std::thread> threads;
    std::array<float, 8> seen{};
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = luminance(0x7F7F7F); });
    for (auto& t : threads)
        t.join();
    for (float v : seen)
        EXPECT_EQ(v, seen[0]);
    EXPECT_EQ(linear(255), 1.0f);
    EXPECT_EQ(linear(0), 0.0f);
}

TEST(Oklch, LightnessIsClampedAndGreysStayGrey) {
    EXPECT_EQ(from_oklch(-0.5, 0.0, 0.0), 0x000000u);
    EXPECT_EQ(from_oklch(1.7, 0.0, 0.0), 0xFFFFFFu);
    EXPECT_EQ(from_oklch(0.5, -1.0, 1.0), from_oklch(0.5, 0.0, 1.0));
    EXPECT_EQ(from_oklch(0.5, std::nan(""), 1.0), from_oklch(0.5, 0.0, 1.0));
    // A lightness or hue that is not a number does not poison the channels.
    EXPECT_EQ(from_oklch(std::nan(""), 0.0, 0.0), 0x000000u);
    EXPECT_EQ(from_oklch(0.5, 0.1, std::nan("")), from_oklch(0.5, 0.1, 0.0));
    const Packed grey = from_oklch(0.6, 0.0, 2.0);
    EXPECT_EQ(red(grey), green(grey));
    EXPECT_EQ(green(grey), blue(grey));
}

// A channel that is not a number counts as 0 when a colour is measured, like a negative one;
// infinities clamp to their end. Nothing here may hand an undefined value to the rounding.
TEST(Quantise, ChannelsThatAreNotNumbersCountAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Rgb colour;
        Packed want;
    };
    const Case cases[] = {
        {"all NaN", {nan, nan, nan}, 0x000000},        {"NaN red", {nan, 1.0f, 1.0f}, 0x00FFFF},
        {"NaN green", {1.0f, nan, 0.5f}, 0xFF0080},    {"NaN blue", {0.5f, 0.5f, nan}, 0x808000},
        {"infinities", {kInf, -kInf, kInf}, 0xFF00FF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quantise(c.colour), c.want) << c.what;
        // Measuring goes through the same quantising.
        EXPECT_EQ(ratio(c.colour, kBlack), contrast(c.want, 0x000000)) << c.what;
    }
    // An infinite hue counts as 0 like a NaN one.
    EXPECT_EQ(from_oklch(0.5, 0.1, static_cast<double>(kInf)), from_oklch(0.5, 0.1, 0.0));
    EXPECT_EQ(from_oklch(0.5, 0.1, -static_cast<double>(kInf)), from_oklch(0.5, 0.1, 0.0));
}

TEST(Oklch, ASaturatedColourComesBackInGamutWithLessChroma) {
    // Chroma 0.4 at a green hue is far outside sRGB; the result keeps lightness and hue.
    const Packed c = from_oklch(0.7, 0.4, 2.6);
    const Oklch back = oklch(c);
    EXPECT_LT(back.c, 0.4);
    EXPECT_GT(back.c, 0.15);
    EXPECT_NEAR(back.l, 0.7, 0.01);
    EXPECT_NEAR(back.h, 2.6, 0.05);
    for (Packed p : {0x6457F0u, 0x3A9BD9u, 0xC97A06u}) {
        const Oklch v = oklch(p);
        EXPECT_EQ(from_oklch(v), p) << std::hex << p;
    }
}

TEST(SolveLightness, FindsTheLightnessClosestToTheStartThatReads) {
    const std::array<Packed, 1> white{0xFFFFFF};
    const Packed c = solve_lightness(white, false, 1.0, 0.0, 0.0, 4.5f);
    EXPECT_GE(contrast(c, 0xFFFFFF), 4.5f);
    // One 8-bit step lighter no longer reads: the bisection stops next to the boundary.
    const Packed lighter = pack(red(c) + 1, green(c) + 1, blue(c) + 1);
    EXPECT_LT(contrast(lighter, 0xFFFFFF), 4.6f);
    // Unreachable needs give the extreme of the direction.
    EXPECT_EQ(solve_lightness(white, false, 1.0, 0.0, 0.0, 30.0f), 0x000000u);
    const std::array<Packed, 1> black{0x000000};
    EXPECT_EQ(solve_lightness(black, true, 0.0, 0.0, 0.0, kInf), 0xFFFFFFu);
    // An empty target list always passes: the start itself (to bisection precision).
    EXPECT_EQ(solve_lightness({}, true, 0.5, 0.0, 0.0, 4.5f), from_oklch(0.5, 0.0, 0.0));
}

TEST(Reads, ReturnsTheColourItselfWhenItAlreadyReads) {
    const Rgb grey = to_rgb(0x777777);
    EXPECT_EQ(reads(grey, {}), grey);
    const std::array<Against, 1> on_white{{{kWhite, 4.0f}}};
    EXPECT_EQ(reads(grey, on_white), grey);
    EXPECT_EQ(reads_toward(grey, {}, kBlack), grey);
}

TEST(Reads, MovesInWholePercentStepsTowardTheBetterExtreme) {
    const Rgb muted = to_rgb(0x80838E);
    const std::array<Against, 1> on_white{{{kWhite, 4.5f}}};
    const Rgb r = reads(muted, on_white);
    EXPECT_GE(ratio(r, kWhite), 4.5f);
    // It is the first passing 1% step toward black.
    int step = -1;
    for (int i = 0; i < 100 && step < 0; ++i) {
        if (ratio(mix(muted, kBlack, static_cast<float>(i) / 100.0f), kWhite) >= 4.5f)
            step = i;
    }
    ASSERT_GT(step, 0);
    EXPECT_EQ(r, mix(muted, kBlack, static_cast<float>(step) / 100.0f));

    // On black the same colour lightens.
    const std::array<Against, 1> on_black{{{kBlack, 7.0f}}};
    EXPECT_GT(luminance(quantise(reads(muted, on_black))), luminance(0x80838E));

    // Between a white and a black background nothing reaches 15:1: the first direction's
    // extreme (white on ties) is returned.
    const std::array<Against, 2> both{{{kWhite, 15.0f}, {kBlack, 15.0f}}};
    EXPECT_EQ(reads(muted, both), kWhite);
}

TEST(Reads, TowardAGivenColourFallsBackToThatColour) {
    const std::array<Against, 1> on_grey{{{to_rgb(0x808080), 21.0f}}};
    EXPECT_EQ(reads_toward(to_rgb(0x102030), on_grey, to_rgb(0xABCDEF)), to_rgb(0xABCDEF));
    const std::array<Against, 1> on_white{{{kWhite, 4.5f}}};
    const Rgb r = reads_toward(to_rgb(0xAAAAAA), on_white, kBlack);
    EXPECT_GE(ratio(r, kWhite), 4.5f);
}

TEST(Lifted, ReachesTheBrightnessFactorFromEitherSide) {
    const Rgb surface = to_rgb(0xFFFFFF);
    const Rgb darker = lifted(surface, surface, 1.0f / 1.13f);
    const float g = ratio(darker, kBlack) / ratio(surface, kBlack);
    EXPECT_LE(g, 1.0f / 1.13f);
    EXPECT_LT(luminance(quantise(darker)), 1.0f);
    const Rgb dark_surface = to_rgb(0x17171A);
    const Rgb lighter = lifted(dark_surface, dark_surface, 1.28f);
    EXPECT_GE(ratio(lighter, kBlack) / ratio(dark_surface, kBlack), 1.28f);
    // A factor beyond reach ends at the extreme.
    EXPECT_EQ(quantise(lifted(dark_surface, dark_surface, 100.0f)), 0xFFFFFFu);
}

TEST(HoverOf, AWhiteBaseUnderDarkTextDarkensByTheAmount) {
    // White cannot get lighter, so the first pass never changes the quantised colour.
    const Rgb h = hover_of(kWhite, 0x1C1D22, 0.10f);
    EXPECT_EQ(h, mix(kWhite, kBlack, 0.10f));
    // A dark base under light text first darkens further.
    const Rgb dark = to_rgb(0x6457F0);
    const Rgb h2 = hover_of(dark, 0xFFFFFF, 0.10f);
    EXPECT_LT(luminance(quantise(h2)), luminance(0x6457F0));
    EXPECT_GE(ratio(to_rgb(0xFFFFFF), h2), 4.5f);
    // Nothing keeps grey text at 4.5 on a mid grey: the base comes back.
    EXPECT_EQ(hover_of(to_rgb(0x808080), 0x7F7F7F, 0.1f), to_rgb(0x808080));
}

TEST(RoomFor, MovesUntilEveryOtherColourReadsFromTheRightSide) {
    const std::array<Rgb, 1> ink{kBlack};
    // Already clear: the base itself.
    EXPECT_EQ(room_for(to_rgb(0xF0F0F0), kWhite, ink, 4.5f), to_rgb(0xF0F0F0));
    EXPECT_EQ(room_for(to_rgb(0x123456), kWhite, {}, 4.5f), to_rgb(0x123456));
    // A grey too dark for black text moves toward white.
    const Rgb moved = room_for(to_rgb(0x404040), kWhite, ink, 4.5f);
    EXPECT_GE(ratio(kBlack, moved), 4.5f);
    // Toward a light grey (not exactly white) works on the darker side: white text must be
    // lighter than the result.
    const std::array<Rgb, 1> white_text{kWhite};
    const Rgb darker = room_for(to_rgb(0x909090), to_rgb(0xEEEEEE), white_text, 4.5f);
    EXPECT_EQ(darker, to_rgb(0xEEEEEE));  // never reached on that side: the target itself
    const Rgb down = room_for(to_rgb(0x909090), kBlack, white_text, 4.5f);
    EXPECT_GE(ratio(kWhite, down), 4.5f);
}

TEST(MixPercent, RoundsHalvesUp) {
    // 80% of 0x17 (23) and 20% of 0x2A (42): (1840 + 840 + 50) / 100 = 27.3 -> 27.
    EXPECT_EQ(mix_percent(0x17171A, 80, 0x2A2A30), pack(27, 27, 30));
    // 50/50 of 0 and 1: (0 + 50 + 50) / 100 = 1 (half rounds up).
    EXPECT_EQ(mix_percent(0x000000, 50, 0x010101), 0x010101u);
}

}  // namespace
}  // namespace parvex_theme::color
