// The colour arithmetic against an independent implementation: tests/data/reference.tsv holds
// values computed by culori (see tests/data/generate.mjs).
//
// Tolerances: sRGB decoding 1e-6 (our table is 32-bit), WCAG luminance 2e-6 and contrast ratios
// 1e-5 relative (32-bit arithmetic), OKLab/OKLCH 1e-6 (our matrices have ten significant digits,
// culori's sixteen), hue 1e-5 rad where the chroma is at least 0.001. In-gamut OKLCH colours come
// back within one 8-bit step per channel (a value near a rounding boundary may fall either way);
// colours reduced into the gamut within 0.01 per channel in linear light (we lower the chroma in
// steps of 0.002, culori bisects it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "parvex_theme/color.hpp"

namespace parvex_theme::color {
namespace {

std::vector<std::vector<std::string>> reference_rows(const std::string& kind) {
    std::ifstream in(std::string(PARVEX_THEME_TEST_DATA) + "/reference.tsv");
    EXPECT_TRUE(in.good()) << "tests/data/reference.tsv is missing";
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            cells.push_back(cell);
        if (!cells.empty() && cells[0] == kind)
            rows.push_back(std::move(cells));
    }
    return rows;
}

// Largest linear-light channel difference between our reduction into the gamut and the
// reference's.
constexpr double kReducedTolerance = 0.01;

Packed hex(const std::string& s) {
    return static_cast<Packed>(std::stoul(s, nullptr, 16));
}
double number(const std::string& s) {
    return s == "nan" ? std::nan("") : std::stod(s);
}

std::string hex_text(Packed c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", c);
    return buf;
}

int channel_distance(Packed a, Packed b) {
    return std::max({std::abs(int{red(a)} - int{red(b)}), std::abs(int{green(a)} - int{green(b)}),
                     std::abs(int{blue(a)} - int{blue(b)})});
}

TEST(ColourReference, DecodingLuminanceAndOklchMatchTheReferenceLibrary) {
    const auto rows = reference_rows("colour");
    ASSERT_GE(rows.size(), 300u);
    for (const auto& r : rows) {
        SCOPED_TRACE("colour #" + r[1]);
        const Packed c = hex(r[1]);
        EXPECT_NEAR(linear(red(c)), number(r[2]), 1e-6);
        EXPECT_NEAR(linear(green(c)), number(r[3]), 1e-6);
        EXPECT_NEAR(linear(blue(c)), number(r[4]), 1e-6);
        EXPECT_NEAR(luminance(c), number(r[5]), 2e-6);
        const Oklch v = oklch(c);
        EXPECT_NEAR(v.l, number(r[6]), 1e-6);
        EXPECT_NEAR(v.c * std::cos(v.h), number(r[7]), 1e-6);
        EXPECT_NEAR(v.c * std::sin(v.h), number(r[8]), 1e-6);
        EXPECT_NEAR(v.c, number(r[9]), 1e-6);
        if (v.c >= 1e-3) {
            const double d = std::remainder(v.h - number(r[10]), 2 * std::numbers::pi);
            EXPECT_NEAR(d, 0.0, 1e-5);
        }
    }
}

TEST(ColourReference, ContrastRatiosMatchTheReferenceLibrary) {
    const auto rows = reference_rows("contrast");
    ASSERT_GE(rows.size(), 300u);
    for (const auto& r : rows) {
        SCOPED_TRACE("#" + r[1] + " on #" + r[2]);
        const double expected = number(r[3]);
        EXPECT_NEAR(contrast(hex(r[1]), hex(r[2])), expected, expected * 1e-5);
        EXPECT_NEAR(ratio(to_rgb(hex(r[1])), to_rgb(hex(r[2]))), expected, expected * 1e-5);
    }
}

TEST(ColourReference, FromOklchMatchesTheReferenceLibraryInsideAndAtTheGamut) {
    const auto rows = reference_rows("oklch");
    ASSERT_GE(rows.size(), 300u);
    int inside = 0;
    int reduced = 0;
    double worst = 0;
    int two_exits = 0;
    for (const auto& r : rows) {
        const double l = number(r[1]);
        const double c = number(r[2]);
        const double h = number(r[3]);
        const Packed got = from_oklch(l, c, h);
        const Packed expected = hex(r[5]);
        SCOPED_TRACE("oklch(" + r[1] + " " + r[2] + " " + r[3] + "): #" + hex_text(got) +
                     ", reference #" + r[5]);
        if (r[4] == "1") {
            ++inside;
            EXPECT_LE(channel_distance(got, expected), 1);
        } else {
            ++reduced;
            // Near the gamut's edge one channel is near 0 or 1, where 8-bit sRGB steps are far
            // apart; the two reductions are compared in linear light instead.
            const auto linear_gap = [](std::uint8_t x, std::uint8_t y) {
                return static_cast<double>(std::abs(linear(x) - linear(y)));
            };
            const double gap = std::max({linear_gap(red(got), red(expected)),
                                         linear_gap(green(got), green(expected)),
                                         linear_gap(blue(got), blue(expected))});
            // For some deep blues the chroma ray leaves the gamut, comes back and leaves again;
            // the reference bisects to the first exit, we step down to the last one and keep
            // more chroma. Both are in the gamut.
            if (gap > kReducedTolerance) {
                EXPECT_GT(oklch(got).c, oklch(expected).c + 0.01);
                ++two_exits;
                continue;
            }
            worst = std::max(worst, gap);
            // Reduced, never clipped: less chroma, and (away from black, where 8 bits cannot
            // hold the lightness) the same lightness.
            const Oklch back = oklch(got);
            EXPECT_LT(back.c, c);
            if (l > 0.1) {
                EXPECT_NEAR(back.l, l, 0.01);
            }
        }
    }
    ::testing::Test::RecordProperty("largest_linear_gap", std::to_string(worst));
    EXPECT_LE(two_exits, 5);
    EXPECT_GT(inside, 100);
    EXPECT_GT(reduced, 100);
}

TEST(ColourReference, PackedAndFloatFormsRoundTripAndRoundHalvesAwayFromZero) {
    for (Packed c : {0x000000u, 0xFFFFFFu, 0x123456u, 0x80838Eu, 0xFE01FFu}) {
        EXPECT_EQ(quantise(to_rgb(c)), c);
    }
    for (int v = 0; v < 256; ++v) {
        const Packed grey = pack(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                 static_cast<std::uint8_t>(v));
        EXPECT_EQ(quantise(to_rgb(grey)), grey);
    }
    // 127.5 / 255 = 0.5 rounds up to 128; out-of-range and NaN channels clamp.
    EXPECT_EQ(quantise({0.5f, 0.5f, 0.5f}), 0x808080u);
    EXPECT_EQ(quantise({-0.2f, 1.7f, std::nanf("")}), 0x00FF00u);
}

}  // namespace
}  // namespace parvex_theme::color
