#include "parvex_client/toast/toast.hpp"

#include <gtest/gtest.h>

namespace toast_test {
using namespace parvex_client::toast;
using namespace std::chrono_literals;

const Instant t0 = Instant(std::chrono::hours(3));

ToastModel model(std::string text) {
    ToastModel m;
    m.text = std::move(text);
    m.key = "notice:a:" + m.text;
    return m;
}

PlacementInputs placement(double width = 1380) {
    PlacementInputs in;
    in.window_width = width;
    in.window_height = 900;
    in.sidebar_width = 232;
    in.docked_openness = 1;
    return in;
}

TEST(ToastPlacement, TheToastKeepsClearOfTheSidebarAndTheContextPanel) {
    struct Case {
        double width;
        double docked;
        double context;
        double left;
        double max_width;
    } cases[] = {
        {1380, 1, 0, 256, 610},                 // capped
        {800, 0, 0, 24, 800 - 24 - 192},        // narrow, panel closed: 192 kept free
        {1000, 1, 0.5, 256, 1000 - 256 - 192},  // the panel still sliding
        {800, 1, 1, 256, 800 - 256 - 24},       // the panel fully open: 24
        {300, 1, 0, 256, 1},                    // never below one point
    };
    for (const auto& c : cases) {
        auto in = placement(c.width);
        in.docked_openness = c.docked;
        in.context_openness = c.context;
        const auto p = toast_placement(in);
        EXPECT_DOUBLE_EQ(p.left, c.left) << c.width;
        EXPECT_DOUBLE_EQ(p.max_width, c.max_width) << c.width;
    }
}

TEST(ToastPlacement, TheBottomOffsetFollowsWhatOccupiesTheBottom) {
    struct Case {
        const char* name;
        bool full_composer;
        bool inline_without_pair;
        bool conversation_open;
        double chrome;
        double bottom;
    } cases[] = {
        {"plain list", false, false, false, 0, 24},
        {"list with bottom chrome", false, false, false, 44, 60},
        {"reader over a list with chrome", false, false, true, 44, 24},
        {"full-page composer", true, false, false, 44, 14},
        {"inline composer without quick reply", false, true, true, 0, 14},
    };
    for (const auto& c : cases) {
        auto in = placement();
        in.full_composer = c.full_composer;
        in.inline_composer_without_quick_reply = c.inline_without_pair;
        in.conversation_open = c.conversation_open;
        in.bottom_chrome = c.chrome;
        EXPECT_DOUBLE_EQ(toast_placement(in).bottom, c.bottom) << c.name;
    }
}

TEST(ToastPlacement, AQuickReplyPushesTheToastAboveItButNotOutOfTheWindow) {
    auto in = placement();
    in.conversation_open = true;
    in.avoid = AvoidRegion{10, 130};
    EXPECT_DOUBLE_EQ(toast_placement(in).bottom, 142) << "12 points above the region";
    in.avoid = AvoidRegion{80, 130};  // its bottom edge is above the toast's top
    EXPECT_DOUBLE_EQ(toast_placement(in).bottom, 24);
    in.avoid = AvoidRegion{0, 20};  // its top lies below the toast
    EXPECT_DOUBLE_EQ(toast_placement(in).bottom, 24);
    in.window_height = 100;
    in.avoid = AvoidRegion{0, 95};
    in.last_height = 30;  // measured smaller than the minimum: the minimum counts
    EXPECT_DOUBLE_EQ(toast_placement(in).bottom, 56) << "stops at the top edge";
}

TEST(ToastLayer, AVanishedToastFadesOutAndANewOneReplacesItAtOnce) {
    ToastLayer layer;
    auto f = toast_frame(layer, model("Marked Done"), false, t0);
    EXPECT_EQ(f.opacity, 1);
    EXPECT_TRUE(f.interactive);
    EXPECT_FALSE(f.fading);

    f = toast_frame(layer, std::nullopt, false, t0 + 1s);
    ASSERT_TRUE(f.model);
    EXPECT_EQ(f.model->text, "Marked Done");
    EXPECT_EQ(f.opacity, 1) << "the fade starts in this frame";
    EXPECT_FALSE(f.interactive) << "a fading toast takes no clicks";
    EXPECT_TRUE(f.fading);
    const double mid = toast_frame(layer, std::nullopt, false, t0 + 1s + 30ms).opacity;
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 0.5) << "ease-out: most of the fade happens early";
    f = toast_frame(layer, std::nullopt, false, t0 + 1s + 120ms);
    EXPECT_FALSE(f.model);
    EXPECT_FALSE(f.fading);
    EXPECT_FALSE(layer.kept);

    toast_frame(layer, model("One"), false, t0);
    toast_frame(layer, std::nullopt, false, t0 + 1s);
    f = toast_frame(layer, model("Two"), false, t0 + 1s + 50ms);
    EXPECT_EQ(f.model->text, "Two");
    EXPECT_EQ(f.opacity, 1);
    EXPECT_FALSE(layer.exit_start);
}

TEST(ToastLayer, ReducedMotionDropsAVanishedToastAtOnce) {
    ToastLayer layer;
    toast_frame(layer, model("Moved to Trash"), true, t0);
    const auto f = toast_frame(layer, std::nullopt, true, t0 + 1s);
    EXPECT_FALSE(f.model);
    EXPECT_FALSE(layer.kept);
}

TEST(Toast, ButtonIdsIconsAndAnnouncements) {
    EXPECT_EQ(toast_button_id("action:a:3", ToastActionKind::Undo), "toast-action:1:action:a:3");
    EXPECT_EQ(toast_button_id(std::nullopt, ToastActionKind::RestartEngine), "toast-action:4:");
    EXPECT_EQ(toast_button_id("k", ToastActionKind::Dismiss), "toast-dismiss:k");
    EXPECT_EQ(tone_icon(ToastTone::Neutral), parvex_client::icons::IconName::kDone);
    EXPECT_EQ(tone_icon(ToastTone::Progress), parvex_client::icons::IconName::kSend);
    EXPECT_EQ(tone_icon(ToastTone::Error), parvex_client::icons::IconName::kSpam);

    EXPECT_FALSE(announcement_text("", true, 3));
    EXPECT_EQ(announcement_text("Marked Done", true, 1), "Marked Done");
    EXPECT_EQ(announcement_text("Marked Done", true, 4), "Marked Done (4)");
    EXPECT_EQ(announcement_text("Marked Done", false, 4), "Marked Done");
    EXPECT_EQ(live_region("k1", "Marked Done"),
              (LiveRegion{"mail-status-live-region:k1", "Marked Done"}));
    EXPECT_EQ(live_region("k1", std::nullopt), LiveRegion{});
}

}  // namespace toast_test
