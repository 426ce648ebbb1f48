#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "parvex_client/kit/keycaps.hpp"
#include "parvex_client/kit/reveal.hpp"
#include "parvex_client/kit/slider.hpp"
#include "parvex_client/kit/tooltip.hpp"

namespace interaction_test {
using namespace parvex_client::kit;
using namespace std::chrono_literals;

TEST(KitReveal, ArmsOnMovesOverTheElementAndDisarmsOnLeavingOrFailedConditions) {
    const RevealConditions ok;
    Armed a;
    EXPECT_TRUE(a.on_move(true, false, ok, 3));
    EXPECT_EQ(a.armed, 3u);
    EXPECT_FALSE(a.on_move(true, false, ok, 3));  // no change, no redraw
    EXPECT_TRUE(a.on_move(false, false, ok, 3));
    EXPECT_FALSE(a.shown());

    // Each failing condition: no arming, and an armed reveal is dropped at the next build.
    const RevealConditions failing[] = {{.suppressed = true},
                                        {.window_active = false},
                                        {.native_menu_open = true},
                                        {.dragging = true}};
    for (const auto& c : failing) {
        Armed b;
        EXPECT_FALSE(b.on_move(true, false, c, 1));
        EXPECT_FALSE(b.shown());
        b.on_move(true, false, ok, 1);
        b.on_press(true);
        b.on_build(c, 1);
        EXPECT_FALSE(b.shown());
        EXPECT_FALSE(b.pressed);
    }
}

TEST(KitReveal, ANativeMenuOpenedSinceArmingDisarmsUntilThePointerMovesAgain) {
    const RevealConditions ok;
    Armed a;
    a.on_move(true, false, ok, 4);
    a.on_build(ok, 4);
    EXPECT_TRUE(a.shown());
    a.on_build(ok, 5);  // a menu was opened (and closed) since
    EXPECT_FALSE(a.shown());
    a.on_build(ok, 5);
    EXPECT_FALSE(a.shown());
    EXPECT_TRUE(a.on_move(true, false, ok, 5));
}

TEST(KitReveal, PressesInsideKeepTheRevealWhileHoverEndsAndDragsFromOutsideRevealNothing) {
    const RevealConditions ok;
    Armed a;
    a.on_move(true, false, ok, 0);
    a.on_press(true);
    EXPECT_FALSE(a.on_hover_end());  // held inside: stays
    EXPECT_TRUE(a.shown());
    EXPECT_TRUE(a.on_move(false, true, ok, 0));  // first move outside hides
    EXPECT_TRUE(a.on_move(true, true, ok, 0));   // back in with the button held shows again
    a.on_release();
    EXPECT_TRUE(a.on_hover_end());

    Armed drag;
    drag.on_press(false);  // pressed outside
    EXPECT_FALSE(drag.on_move(true, true, ok, 0));
    EXPECT_FALSE(drag.shown());

    Armed exit;
    exit.on_move(true, false, ok, 0);
    exit.on_press(true);
    EXPECT_TRUE(exit.on_window_exit());
    EXPECT_FALSE(exit.pressed);
}

TEST(KitReveal, EdgesAndNaNAreOutside) {
    EXPECT_TRUE(point_inside(0, 0, 0, 0, 10, 10));
    EXPECT_FALSE(point_inside(10, 5, 0, 0, 10, 10));
    EXPECT_FALSE(point_inside(5, 10, 0, 0, 10, 10));
    EXPECT_FALSE(point_inside(std::nan(""), 5, 0, 0, 10, 10));
}

TEST(KitKeycaps, ShortcutTextsSplitIntoKeysThenAndOr) {
    using K = Part::Kind;
    struct Case {
        const char* text;
        std::vector<Part> parts;
    };
    const Case cases[] = {
        {"cmd-k", {{K::kKey, "cmd-k"}}},
        {"g i", {{K::kKey, "g"}, {K::kThen, {}}, {K::kKey, "i"}}},
        {"j / k", {{K::kKey, "j"}, {K::kOr, {}}, {K::kKey, "k"}}},
        {" / ", {{K::kKey, "/"}}},
        {"/ e", {{K::kKey, "e"}}},
        {"e /", {{K::kKey, "e"}, {K::kOr, {}}}},
        {"e / / f", {{K::kKey, "e"}, {K::kOr, {}}, {K::kKey, "f"}}},
        {"cmd-enter / escape", {{K::kKey, "cmd-enter"}, {K::kOr, {}}, {K::kKey, "escape"}}},
        {"", {}},
        {"  \t ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parts(c.text), c.parts) << '"' << c.text << '"';
}

TEST(KitKeycaps, KeysBecomeRecordsAndCapTexts) {
    struct Case {
        const char* key;
        KeyRecord record;
        const char* cap;
    };
    const Case cases[] = {
        {"cmd-k", {.key = "k", .command = true}, "Ctrl+K"},
        {"cmd-shift-k", {.key = "k", .shift = true, .command = true}, "Ctrl+Shift+K"},
        {"cmd--", {.key = "-", .command = true}, "Ctrl+-"},
        {"-", {.key = "-"}, "-"},
        {"escape", {.key = "Esc"}, "Esc"},
        {"Escape", {.key = "Escape"}, "Escape"},
        {"option-cmd-x", {.key = "x", .command = true}, "Ctrl+X"},
        {"ctrl-cmd-1", {.key = "1", .control = true, .command = true}, "Ctrl+Alt+1"},
        {"alt-up", {.key = "up", .alt = true}, "Alt+\xe2\x86\x91"},
        {"/", {.key = "/"}, "/"},
        {"shift-y", {.key = "y", .shift = true}, "Shift+Y"},
        {"enter", {.key = "enter"}, "Enter"},
        {"f5", {.key = "f5"}, "F5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keystroke(c.key), c.record) << c.key;
        EXPECT_EQ(cap_text(keystroke(c.key)), c.cap) << c.key;
    }
}

TEST(KitKeycaps, LooksDifferInGapsRadiusAndGlassFill) {
    EXPECT_EQ(cap_metrics(CapLook::kKeycaps), (CapMetrics{4, 0, 6, true}));
    EXPECT_EQ(cap_metrics(CapLook::kCapsule), (CapMetrics{2, 2, 9999, false}));
    EXPECT_EQ(cap_metrics(CapLook::kKeysOn), (CapMetrics{2, 2, 6, false}));
}

TEST(KitSlider, KeysMoveByStepsAndSwapLeftRightInRightToLeft) {
    struct Case {
        SliderKey key;
        std::optional<float> ltr;
        std::optional<float> rtl;
    };
    const Case cases[] = {
        {{"up"}, 1, 1},
        {{"down"}, -1, -1},
        {{"right"}, 1, -1},
        {{"left"}, -1, 1},
        {{"pageup"}, 10, 10},
        {{"pagedown"}, -10, -10},
        {{"home"}, -100, -100},
        {{"end"}, 100, 100},
        {{"x"}, {}, {}},
        {{"right", true}, {}, {}},
        {{"up", false, true}, {}, {}},
        {{"up", false, false, true}, {}, {}},
        {{"up", false, false, false, true}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slider_key_delta(c.key, false, 1, 100), c.ltr) << c.key.name;
        EXPECT_EQ(slider_key_delta(c.key, true, 1, 100), c.rtl) << c.key.name;
    }
    EXPECT_EQ(effective_step(0, 0, 50), 0.5f);
    EXPECT_EQ(effective_step(-1, 0, 100), 1.0f);
    EXPECT_EQ(effective_step(std::nanf(""), 0, 100), 1.0f);
    EXPECT_EQ(effective_step(5, 0, 100), 5.0f);
}

TEST(KitSlider, SetValueRequestsParseTrimmedNumbersWithPercentSigns) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"42 %", 42}, {"42%%", 42}, {"  7.5  ", 7.5f}, {"abc", {}}, {"", {}},
        {"%", {}},    {"inf", {}},  {"nan", {}},       {"-3", -3},  {"1e2", 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_slider_text(c.text), c.value) << c.text;
}

TEST(KitSlider, StepsSnapClampAndAnnounceChangeThenRelease) {
    SliderModel s(0, 100, 1, 50);
    std::vector<std::pair<float, bool>> events;
    auto token =
        s.subscribe([&](const SliderEvent& e) { events.emplace_back(e.value, e.release); });

    EXPECT_TRUE(s.step_by(1));
    EXPECT_EQ(events, (std::vector<std::pair<float, bool>>{{51, false}, {51, true}}));
    events.clear();
    EXPECT_TRUE(s.step_by(1000));
    EXPECT_EQ(s.value(), 100);
    events.clear();
    EXPECT_FALSE(s.step_by(1));  // already at the limit: no events
    EXPECT_TRUE(events.empty());

    EXPECT_FALSE(s.set_from_request(250));  // clamped to the 100 it already has
    EXPECT_TRUE(s.set_from_request(7.5f));  // snapped, half away from zero
    EXPECT_EQ(s.value(), 8);
    EXPECT_TRUE(s.set_from_request(250));
    EXPECT_EQ(s.value(), 100);

    s.set_value(33.3f);  // from outside: stored as given, nobody told
    events.clear();
    s.set_value(33.3f);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(s.value(), 33.3f);

    // A drag announces every move, the same value too, and one release at its end.
    s.drag_to(0.5f);
    s.drag_to(0.5f);
    s.release();
    s.release();
    EXPECT_EQ(events, (std::vector<std::pair<float, bool>>{{50, false}, {50, false}, {50, true}}));

    token.reset();
    events.clear();
    s.step_by(1);
    EXPECT_TRUE(events.empty());  // unsubscribed
}

TEST(KitSlider, WithoutAStepRequestsAreNotSnapped) {
    SliderModel s(0, 100, 0, 0);
    EXPECT_TRUE(s.set_from_request(7.25f));
    EXPECT_EQ(s.value(), 7.25f);
    EXPECT_EQ(s.fraction(), 0.0725f);
}

// The tooltip host, driven with a test clock.
class TooltipHostTest : public ::testing::Test {
  protected:
    using TP = TooltipHostState::Clock::time_point;
    TP now{100s};
    TooltipHostState host;
    std::shared_ptr<int> life_a = std::make_shared<int>(0);
    std::shared_ptr<int> life_b = std::make_shared<int>(0);
    TooltipTrigger a{life_a, "a", {0, 0, 28, 28}};
    TooltipTrigger b{life_b, "b", {40, 0, 28, 28}};

    void advance(std::chrono::milliseconds by) {
        now += by;
        host.tick(now);
    }
    std::string shown() const { return host.visible() ? host.visible()->id : ""; }
};

TEST_F(TooltipHostTest, AppearsAfterTheShowDelayAndGoesAfterTheHideDelay) {
    host.hover(a, true, true, now);
    advance(499ms);
    EXPECT_EQ(shown(), "");
    advance(1ms);
    ASSERT_EQ(shown(), "a");
    EXPECT_FALSE(host.visible()->replacement);  // a fresh tooltip fades in
    host.hover(a, false, true, now);
    advance(299ms);
    EXPECT_EQ(shown(), "a");
    EXPECT_EQ(host.active_id(), "a");
    advance(1ms);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(host.active_id(), std::nullopt);  // the grace period ended too
}

TEST_F(TooltipHostTest, LeavingBeforeTheDelayShowsNothingAndMovingOnRestartsIt) {
    host.hover(a, true, true, now);
    advance(200ms);
    host.hover(a, false, true, now);
    host.hover(b, true, true, now);
    advance(400ms);
    EXPECT_EQ(shown(), "");  // a never appears; b has waited 400 ms
    advance(100ms);
    EXPECT_EQ(shown(), "b");
}

TEST_F(TooltipHostTest, MovingToAnotherTriggerWithinTheGraceReplacesAtOnce) {
    host.hover(a, true, true, now);
    advance(500ms);
    const auto counter = host.visible()->counter;
    host.hover(a, false, true, now);
    advance(150ms);
    host.hover(b, true, true, now);
    ASSERT_EQ(shown(), "b");
    EXPECT_TRUE(host.visible()->replacement);
    EXPECT_EQ(host.visible()->counter, counter);
    advance(1s);
    EXPECT_EQ(shown(), "b");  // the hide of a was cancelled
}

TEST_F(TooltipHostTest, APressHidesAndSuppressesUntilThePointerLeavesTheTrigger) {
    host.hover(a, true, true, now);
    advance(500ms);
    host.press_trigger(a.bounds);
    EXPECT_EQ(shown(), "");
    host.hover(a, true, true, now);
    advance(1s);
    EXPECT_EQ(shown(), "");  // still inside: suppressed
    host.pointer_moved(10, 10);
    EXPECT_TRUE(host.pressed().has_value());
    host.pointer_moved(30, 10);  // out of the pressed rectangle
    EXPECT_FALSE(host.pressed().has_value());
    host.hover(a, true, true, now);
    advance(500ms);
    EXPECT_EQ(shown(), "a");
}

TEST_F(TooltipHostTest, EveryDismissalHidesAtOnce) {
    struct Case {
        const char* name;
        void (*dismiss)(TooltipHostState&);
        bool keeps_pressed;
    };
    const Case cases[] = {
        {"mouse down", [](TooltipHostState& h) { h.mouse_down(); }, true},
        {"scroll", [](TooltipHostState& h) { h.scrolled(); }, false},
        {"key", [](TooltipHostState& h) { h.key_pressed(); }, true},
        {"pointer left window", [](TooltipHostState& h) { h.pointer_left_window(); }, false},
        {"deactivated", [](TooltipHostState& h) { h.window_deactivated(); }, false},
    };
    for (const auto& c : cases) {
        TooltipHostState h;
        h.press_trigger(b.bounds);
        h.hover(a, true, true, now);
        h.tick(now + 500ms);
        ASSERT_TRUE(h.visible()) << c.name;
        c.dismiss(h);
        EXPECT_FALSE(h.visible()) << c.name;
        EXPECT_FALSE(h.active_id()) << c.name;
        EXPECT_FALSE(h.next_deadline()) << c.name;
        EXPECT_EQ(h.pressed().has_value(), c.keeps_pressed) << c.name;
    }
}

TEST_F(TooltipHostTest, InactiveWindowsAndUndrawnTriggersShowNothing) {
    host.hover(a, true, false, now);
    advance(1s);
    EXPECT_EQ(shown(), "");
    TooltipTrigger never_drawn;
    host.hover(never_drawn, true, true, now);
    EXPECT_FALSE(host.hovered());
}

TEST_F(TooltipHostTest, FrameChecksDismissInKeyboardModeAndForTriggersNoLongerDrawn) {
    host.hover(a, true, true, now);
    advance(500ms);
    auto check = host.frame_started(false);
    host.frame_drawn(check, false);
    EXPECT_EQ(shown(), "a");  // still drawn
    life_a.reset();           // the trigger was not drawn this frame
    check = host.frame_started(false);
    host.frame_drawn(check, false);
    EXPECT_EQ(shown(), "");

    TooltipHostState h;
    h.hover(b, true, true, now);
    h.tick(now + 500ms);
    check = h.frame_started(true);
    h.frame_drawn(check, true);
    EXPECT_FALSE(h.visible());
    EXPECT_FALSE(h.frame_started(false).needed);  // idle: nothing to check
}

TEST_F(TooltipHostTest, AMovedTriggerIsFollowedWhileHoveredElseDismissed) {
    host.hover(a, true, true, now);
    advance(500ms);
    const Rect moved{0, 50, 28, 28};
    host.trigger_moved("a", moved, true);
    ASSERT_EQ(shown(), "a");
    EXPECT_EQ(host.visible()->anchor, moved);
    EXPECT_TRUE(host.visible()->replacement);
    host.trigger_moved("a", {0, 90, 28, 28}, false);  // window not active
    EXPECT_EQ(shown(), "");

    TooltipHostState h;
    h.hover(a, true, true, now);
    h.tick(now + 500ms);
    h.hover(a, false, true, now + 500ms);  // left; hide pending
    h.trigger_moved("a", moved, true);
    EXPECT_FALSE(h.visible());
}

}  // namespace interaction_test
