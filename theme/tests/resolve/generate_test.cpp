#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "parvex_theme/generate.hpp"

namespace parvex_theme::generate {
namespace {

using color::contrast;
using color::luminance;
using color::Packed;
using format::Palette;
using format::Role;

Palette two_colours(Packed canvas, Packed accent) {
    Palette p;
    p[Role::Canvas] = canvas;
    p[Role::Accent] = accent;
    return p;
}

double hue_degrees(Packed c) {
    double h = color::oklch(c).h * 180.0 / std::numbers::pi;
    return h < 0 ? h + 360.0 : h;
}

TEST(Fill, AWhiteTwoColourPaletteGetsEveryCanvasRole) {
    const Palette p = fill(two_colours(0xFFFFFF, 0x6457F0), false);
    // Text at 15:1 rather than pure black; secondary at 15^0.79 (about 8.5:1).
    EXPECT_GE(contrast(*p[Role::Text], 0xFFFFFF), 15.0f);
    EXPECT_LT(contrast(*p[Role::Text], 0xFFFFFF), 15.3f);
    EXPECT_NE(*p[Role::Text], 0x000000u);
    EXPECT_GE(contrast(*p[Role::TextSecondary], 0xFFFFFF), std::pow(15.0f, 0.79f));
    EXPECT_LT(contrast(*p[Role::TextSecondary], 0xFFFFFF), 8.8f);
    EXPECT_GE(contrast(*p[Role::TextMuted], 0xFFFFFF), 4.6f);
    EXPECT_GE(contrast(*p[Role::TextMuted], *p[Role::Sidebar]), 4.6f);
    EXPECT_GE(contrast(*p[Role::TextFaint], 0xFFFFFF), 2.4f);
    // Sidebar and line slightly darker than the canvas.
    EXPECT_GE(contrast(*p[Role::Sidebar], 0xFFFFFF), 1.07f);
    EXPECT_LT(contrast(*p[Role::Sidebar], 0xFFFFFF), 1.1f);
    EXPECT_GE(contrast(*p[Role::Line], 0xFFFFFF), 1.18f);
    EXPECT_LT(luminance(*p[Role::Line]), luminance(*p[Role::Sidebar]));
    // Status colours: darker shades at their fixed hues that reach 3.5:1.
    const std::pair<Role, double> statuses[] = {
        {Role::Info, 245}, {Role::Success, 150}, {Role::Warning, 75}, {Role::Danger, 25}};
    for (const auto& [role, hue] : statuses) {
        SCOPED_TRACE(format::role_key(role));
        EXPECT_GE(contrast(*p[role], 0xFFFFFF), 3.5f);
        EXPECT_LT(contrast(*p[role], 0xFFFFFF), 3.7f);
        EXPECT_NEAR(hue_degrees(*p[role]), hue, 3.0);
    }
    // Roles filled later stay empty.
    for (Role r : {Role::Raised, Role::Control, Role::Hover, Role::RowHover, Role::Focus,
                   Role::OnAccent, Role::SidebarSelected})
        EXPECT_FALSE(p.has(r)) << format::role_key(r);
    EXPECT_EQ(p[Role::Accent], 0x6457F0u);
}

TEST(Fill, DarkPalettesNeedSevenToOneForStatusColours) {
    const Palette p = fill(two_colours(0x17171A, 0x8F87FF), true);
    for (Role r : {Role::Info, Role::Success, Role::Warning, Role::Danger}) {
        EXPECT_GE(contrast(*p[r], 0x17171A), 7.0f) << format::role_key(r);
        EXPECT_GT(luminance(*p[r]), luminance(0x17171A));
    }
    EXPECT_GT(luminance(*p[Role::Text]), luminance(*p[Role::TextSecondary]));
}

TEST(Fill, GivenRolesAreNeverChanged) {
    Palette given = two_colours(0xFFFFFF, 0x6457F0);
    given[Role::Text] = 0xAAAAAA;  // reads poorly, but it is the theme's own
    given[Role::Danger] = 0xFF0000;
    const Palette p = fill(given, false);
    EXPECT_EQ(p[Role::Text], 0xAAAAAAu);
    EXPECT_EQ(p[Role::Danger], 0xFF0000u);
    EXPECT_TRUE(p.has(Role::TextSecondary));
    EXPECT_GE(contrast(*p[Role::TextSecondary], 0xFFFFFF), 8.5f);
    // Without a canvas nothing is filled.
    Palette no_canvas;
    no_canvas[Role::Accent] = 0x123456;
    EXPECT_EQ(fill(no_canvas, false), no_canvas);
}

TEST(Fill, SidebarDirectionFollowsTheRoomBelowTheCanvas) {
    const Palette black = fill(two_colours(0x000000, 0x8F87FF), true);
    EXPECT_GT(luminance(*black[Role::Sidebar]), 0.0f);
    const Palette dark = fill(two_colours(0x17171A, 0x8F87FF), true);
    EXPECT_LT(luminance(*dark[Role::Sidebar]), luminance(0x17171A));
}

TEST(Fill, MutedTextReadsOnTheRaisedOrBlendedSurface) {
    Palette without = two_colours(0x17171A, 0x8F87FF);
    without[Role::Line] = 0x505058;
    const Palette a = fill(without, true);
    const Packed blend = color::mix_percent(0x17171A, 80, 0x505058);
    EXPECT_GE(contrast(*a[Role::TextMuted], blend), 4.6f);

    Palette with = without;
    with[Role::Raised] = 0x3A3A44;
    const Palette b = fill(with, true);
    EXPECT_GE(contrast(*b[Role::TextMuted], 0x3A3A44), 4.6f);
    EXPECT_GT(luminance(*b[Role::TextMuted]), luminance(*a[Role::TextMuted]));
    EXPECT_EQ(b[Role::Raised], 0x3A3A44u);
}

}  // namespace
}  // namespace parvex_theme::generate
