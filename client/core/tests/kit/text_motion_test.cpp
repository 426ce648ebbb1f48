#include <gtest/gtest.h>

#include <string>

#include "parvex_client/kit/button.hpp"
#include "parvex_client/kit/keyed_state.hpp"
#include "parvex_client/kit/motion.hpp"
#include "parvex_client/kit/popover.hpp"
#include "parvex_client/kit/roles.hpp"
#include "parvex_client/kit/text.hpp"
#include "parvex_theme/mail_colors.hpp"

namespace text_motion_test {
using namespace parvex_client::kit;
using namespace std::chrono_literals;

TEST(KitText, LineHeightIsOneAndAHalfSizesRoundedUpToEvenPixels) {
    const std::pair<float, float> cases[] = {{11, 18}, {12, 18}, {13, 20}, {14, 22},
                                             {15, 24}, {16, 24}, {0, 0},   {20.5f, 32}};
    for (const auto& [size, expected] : cases)
        EXPECT_EQ(line_height(size), expected) << size;
}

TEST(KitText, LabelIconSitsLowerBesideLabelsWithLowerCaseLetters) {
    struct Case {
        const char* label;
        bool lower;
    };
    const Case cases[] = {
        {"Archive", true},
        {"ARCHIVE", false},
        {"\xc3\xa9t\xc3\xa9", true},   // été
        {"\xc3\x9f", true},            // ß
        {"\xc3\x89T\xc3\x89", false},  // ÉTÉ
        {"123 !?", false},
        {"", false},
        {"\xff\xfe", false},   // invalid bytes
        {"AB\xce\xb1", true},  // Greek alpha
    };
    for (const auto& c : cases) {
        const float k = c.lower ? 0.3075f : 0.355f;
        EXPECT_FLOAT_EQ(label_icon_offset(c.label, 12), 12 * (0.378f - k)) << c.label;
    }
    EXPECT_NEAR(label_icon_offset("a", 100), 7.05, 1e-3);
    EXPECT_NEAR(label_icon_offset("A", 100), 2.3, 1e-3);
}

TEST(KitText, TitleBarLeavesRoomForWindowControlsOutsideFullScreen) {
    EXPECT_EQ(title_bar_insets(false), (TitleBarInsets{99, 22, 40}));
    EXPECT_EQ(title_bar_insets(true), (TitleBarInsets{22, 22, 40}));
}

TEST(KitText, BuiltInIconPathsAreListedByPrefixInIconOrder) {
    EXPECT_EQ(built_in_icon_paths("parvex/icons/send"),
              (std::vector<std::string_view>{"parvex/icons/send.svg", "parvex/icons/send-fill.svg",
                                             "parvex/icons/send-later.svg",
                                             "parvex/icons/send-later-fill.svg"}));
    EXPECT_EQ(built_in_icon_paths("").size(), 90u);
    EXPECT_EQ(built_in_icon_paths("parvex/icons/").front(), "parvex/icons/inbox.svg");
    EXPECT_TRUE(is_built_in_icon_path("parvex/icons/done.svg"));
    EXPECT_FALSE(is_built_in_icon_path("parvex/icons/Done.svg"));  // byte for byte
    EXPECT_FALSE(is_built_in_icon_path("parvex/icons/done"));
}

TEST(KitRoles, EveryRoleHasAPaletteNameAndAField) {
    const auto colors = parvex_theme::colors::MailColors::current(nullptr, false);
    for (const auto role : all_roles()) {
        EXPECT_FALSE(palette_name(role).empty());
        EXPECT_FALSE(role_name(role).empty());
    }
    EXPECT_EQ(role_colour(colors, Role::kCanvas), colors.canvas);
    EXPECT_EQ(role_colour(colors, Role::kRowHover), colors.row_hover);
    EXPECT_EQ(role_colour(colors, Role::kFocus), colors.focus);
}

TEST(KitMotion, EasingIsTheClientCurve) {
    EXPECT_EQ(ease(0), 0);
    EXPECT_EQ(ease(1), 1);
    EXPECT_EQ(ease(-3), 0);
    EXPECT_EQ(ease(7), 1);
    // t = 0.5: x = 0.33125, y = 0.875.
    EXPECT_NEAR(ease(0.33125), 0.875, 1e-6);
    const auto tokens = motion_tokens();
    EXPECT_EQ(tokens.durations[0].count(), 120);
    EXPECT_EQ(tokens.durations[2].count(), 200);
    EXPECT_EQ(tokens.springs[1].epsilon, 0.1);
}

TEST(KitMotion, PresetsCarryTheirFlags) {
    const auto p = popover_entrance(0, 5);
    EXPECT_EQ(p.duration.count(), 130);
    EXPECT_TRUE(p.decide_once && p.fade_shadows && p.release_web_focus);
    EXPECT_EQ(reveal(200ms, 0, 0, -0.5).from_opacity, 0);
    EXPECT_EQ(reveal(200ms, 0, 0, 1.5).from_opacity, 1);
    EXPECT_FALSE(entrance(200ms, 0, 0).decide_once);
}

TEST(KitMotion, EntranceFramesFollowPlayDecisionAndReducedMotion) {
    const TimePoint t0{10s};
    struct Step {
        int at_ms;
        bool play;
        bool reduce;
        double progress;
        bool animating;
    };
    struct Case {
        const char* name;
        EntranceSpec spec;
        std::vector<Step> steps;
    };
    const double mid = ease(0.5);
    const std::vector<Case> cases = {
        {"entrance plays, re-arms when play goes false, plays again",
         entrance(100ms, 0, 8),
         {{0, true, false, 0, true},
          {50, true, false, mid, true},
          {100, true, false, 1, false},
          {150, false, false, 1, false},
          {200, true, false, 0, true},
          {250, true, false, mid, true}}},
        {"reveal false on its first frame never plays",
         reveal(100ms, 0, 8, 0),
         {{0, false, false, 1, false}, {10, true, false, 1, false}, {60, true, false, 1, false}}},
        {"reduced motion skips for good with decide-once",
         popover_entrance(0, 5),
         {{0, true, true, 1, false}, {10, true, false, 1, false}}},
        {"zero duration shows at rest at once",
         reveal(0ms, 0, 8, 0),
         {{0, true, false, 1, false}, {5, true, false, 1, false}}},
        {"decided play keeps playing even when play turns false",
         reveal(100ms, 0, 8, 0),
         {{0, true, false, 0, true}, {50, false, false, mid, true}, {100, false, false, 1, false}}},
    };
    for (const auto& c : cases) {
        EntranceState state;
        for (const auto& s : c.steps) {
            const auto frame = step_entrance(state, c.spec, s.play, s.reduce,
                                             t0 + std::chrono::milliseconds(s.at_ms));
            EXPECT_NEAR(frame.progress, s.progress, 1e-9) << c.name << " at " << s.at_ms;
            EXPECT_EQ(frame.animating, s.animating) << c.name << " at " << s.at_ms;
        }
    }
}

TEST(KitMotion, EntranceOpacityOffsetAndShadow) {
    EntranceFrame half{0.5, true};
    EXPECT_DOUBLE_EQ(half.opacity_factor(0.5, 0), 0.25);
    EXPECT_DOUBLE_EQ(half.opacity_factor(1, 0.4), 0.7);
    EXPECT_DOUBLE_EQ(half.shadow_factor(), 0.125);  // one eighth at half progress
    EXPECT_DOUBLE_EQ(half.offset_y(-5), -2.5);
    EntranceFrame done{1, false};
    EXPECT_DOUBLE_EQ(done.opacity_factor(0.5, 0), 0.5);  // ends at its own opacity
    EXPECT_DOUBLE_EQ(done.offset_x(5), 0);
}

TEST(KitMotion, SpringSettlesOnItsTarget) {
    Spring s;
    const auto token = motion_tokens().springs[0];
    int frames = 0;
    while (s.step(1.0, Millis(16), token) && frames < 1000)
        ++frames;
    EXPECT_EQ(s.value, 1.0);
    EXPECT_LT(frames, 30);  // within a couple of its 160 ms durations
    while (s.step(0.0, Millis(16), token) && frames < 2000)
        ++frames;
    EXPECT_EQ(s.value, 0.0);
}

TEST(KitButton, FrameStyleFollowsTheLookFlagsInOrder) {
    struct Case {
        const char* name;
        ButtonLook look;
        FrameFill fill;
        Role text;
        double opacity;
        bool ring;
    };
    const Case cases[] = {
        {"plain", {}, FrameFill::kPlain, Role::kControlText, 1, true},
        {"primary", {.primary = true}, FrameFill::kPrimary, Role::kOnAccent, 1, true},
        {"danger wins over primary",
         {.primary = true, .danger = true},
         FrameFill::kDanger,
         Role::kOnDanger,
         1,
         true},
        {"disabled primary",
         {.primary = true, .disabled = true},
         FrameFill::kDisabledMixed,
         Role::kMutedText,
         1,
         false},
        {"disabled plain", {.disabled = true}, FrameFill::kPlain, Role::kControlText, 0.45, false},
    };
    for (const auto& c : cases) {
        const auto s = frame_style(c.look);
        EXPECT_EQ(s.fill, c.fill) << c.name;
        EXPECT_EQ(s.text, c.text) << c.name;
        EXPECT_EQ(s.opacity, c.opacity) << c.name;
        EXPECT_EQ(s.focus_ring, c.ring) << c.name;
        EXPECT_EQ(s.takes_focus_on_press, c.ring) << c.name;
    }
    // A hover fill replaces the hover wash only; the press keeps the pressed wash.
    const auto s = frame_style({}, Role::kRowHover, std::nullopt);
    EXPECT_EQ(s.hover, Role::kRowHover);
    EXPECT_EQ(s.pressed, Role::kPressedWash);
}

TEST(KitButton, IconAndLabelColoursFollowTheirTables) {
    struct Case {
        const char* name;
        ButtonLook look;
        Role icon;
        LabelStyle label;
    };
    const Case cases[] = {
        {"disabled tinted",
         {.tint = Role::kAccent, .disabled = true},
         Role::kMutedText,
         {Role::kControlText, 500}},
        {"disabled selected",
         {.selected = true, .disabled = true},
         Role::kForeground,
         {Role::kControlText, 500}},
        {"disabled danger",
         {.danger = true, .disabled = true},
         Role::kMutedText,
         {Role::kMutedText, 600}},
        {"danger and primary",
         {.primary = true, .danger = true},
         Role::kOnDanger,
         {Role::kOnDanger, 600}},
        {"primary", {.primary = true}, Role::kOnAccent, {Role::kOnAccent, 600}},
        {"tint beats selected",
         {.tint = Role::kAccent, .selected = true},
         Role::kAccent,
         {Role::kControlText, 500}},
        {"selected", {.selected = true}, Role::kForeground, {Role::kControlText, 500}},
        {"plain", {}, Role::kMutedText, {Role::kControlText, 500}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(icon_role(c.look), c.icon) << c.name;
        EXPECT_EQ(label_style(c.look), c.label) << c.name;
    }
}

TEST(KitPopover, AnchorsSwapInRightToLeftAndEnterTowardsTheTrigger) {
    using A = PopoverAnchor;
    struct Case {
        A anchor;
        A rtl;
        Offset ltr_offset;
    };
    const Case cases[] = {
        {A::kTopLeft, A::kTopRight, {0, -5}},       {A::kTopRight, A::kTopLeft, {0, -5}},
        {A::kBottomLeft, A::kBottomRight, {0, 5}},  {A::kBottomRight, A::kBottomLeft, {0, 5}},
        {A::kTopCentre, A::kTopCentre, {0, -5}},    {A::kBottomCentre, A::kBottomCentre, {0, 5}},
        {A::kLeftCentre, A::kRightCentre, {-5, 0}}, {A::kRightCentre, A::kLeftCentre, {5, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effective_anchor(c.anchor, false), c.anchor);
        EXPECT_EQ(effective_anchor(c.anchor, true), c.rtl);
        EXPECT_EQ(popover_entrance_offset(c.anchor), c.ltr_offset);
    }
    // A left-centre menu in right-to-left enters as a right-centre one does left-to-right.
    EXPECT_EQ(popover_entrance_offset(effective_anchor(A::kLeftCentre, true)),
              popover_entrance_offset(A::kRightCentre));
}

TEST(KitKeyedState, EntriesLiveWhileTouchedEveryFrame) {
    KeyedState<int> states;
    states.touch("a") = 1;
    states.touch("b") = 2;
    states.sweep();
    EXPECT_EQ(states.touch("a"), 1);  // kept: touched in the frame before the sweep
    states.sweep();                   // b was not touched in that frame
    EXPECT_EQ(states.find("b"), nullptr);
    EXPECT_EQ(states.touch("b"), 0);  // comes back fresh
    states.sweep();
    states.sweep();
    EXPECT_EQ(states.size(), 0u);
    EXPECT_EQ(element_key("attachment-hover", "a1"), "attachment-hover/a1");
}

}  // namespace text_motion_test
