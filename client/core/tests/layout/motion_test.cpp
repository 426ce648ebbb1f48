#include "parvex_client/layout/motion.hpp"

#include <gtest/gtest.h>

namespace motion_test {
using namespace parvex_client::layout;
using namespace std::chrono_literals;

const Instant t0 = Instant(std::chrono::hours(10));

TEST(Easing, CurvesStartAndEndInPlaceAndNeverTurnBack) {
    for (auto ease : {ease_slide, ease_out_quint}) {
        EXPECT_EQ(ease(0), 0);
        EXPECT_EQ(ease(1), 1);
        EXPECT_EQ(ease(-1), 0);
        EXPECT_EQ(ease(2), 1);
        double last = 0;
        for (int i = 1; i <= 100; ++i) {
            const double v = ease(i / 100.0);
            EXPECT_GE(v, last - 1e-9) << i;
            last = v;
        }
    }
    // Both ease out: well past halfway at the midpoint.
    EXPECT_GT(ease_slide(0.5), 0.8);
    EXPECT_GT(ease_out_quint(0.5), 0.9);
    EXPECT_NEAR(cubic_bezier(0, 0, 1, 1, 0.3), 0.3, 1e-6) << "the linear curve";
}

TEST(ContextSlide, TimesFollowTheDistanceAndTheDirection) {
    struct Case {
        double from;
        double target;
        std::chrono::milliseconds duration;
    } cases[] = {{1, 0, 120ms}, {0, 1, 160ms}, {0.5, 0, 60ms}, {0.5, 1, 80ms}};
    for (const auto& c : cases) {
        const ContextSlide slide{t0, c.from};
        const auto start = slide.openness(c.target, t0);
        EXPECT_DOUBLE_EQ(start.openness, c.from);
        EXPECT_FALSE(start.finished);
        EXPECT_FALSE(slide.openness(c.target, t0 + c.duration - 1ms).finished) << c.from;
        const auto end = slide.openness(c.target, t0 + c.duration);
        EXPECT_TRUE(end.finished) << c.from << "->" << c.target;
        EXPECT_DOUBLE_EQ(end.openness, c.target);
    }
    const ContextSlide still{t0, 0.4};
    EXPECT_TRUE(still.openness(0.4, t0).finished) << "a slide to where it is ends at once";
    EXPECT_DOUBLE_EQ(still.openness(0.4, t0).openness, 0.4);
}

TEST(Slide, SidebarAndDrawerSlidesTakeTimeInProportionToTheirDistance) {
    const auto fold = Slide::to(1, 0, t0, kSidebarSlidePerUnit);
    EXPECT_TRUE(fold.at(t0 + 199ms).running);
    EXPECT_FALSE(fold.at(t0 + 200ms).running);
    EXPECT_EQ(fold.at(t0 + 200ms).value, 0);
    const auto half = Slide::to(0.5, 0, t0, kDrawerClosePerUnit);
    EXPECT_FALSE(half.at(t0 + 80ms).running) << "half the way: half of 0.16 s";
    const auto mid = Slide::to(0, 1, t0, kDrawerOpenPerUnit).at(t0 + 100ms);
    EXPECT_GT(mid.value, 0.5);
    EXPECT_LT(mid.value, 1);
}

TEST(Motion, EntranceAndOpeningsHoldBodiesForTheirTransition) {
    Motion m;
    m.reader_entered = t0;
    m.html_hold_until = t0 + 160ms;
    EXPECT_TRUE(m.reader_entering(t0 + 159ms));
    EXPECT_FALSE(m.reader_entering(t0 + 160ms));
    EXPECT_TRUE(m.holds_html("any message", t0 + 100ms)) << "every body waits for the entrance";
    EXPECT_FALSE(m.holds_html("any message", t0 + 160ms));
    m.opening["m1"] = t0;
    EXPECT_TRUE(m.opening_now("m1", t0 + 150ms));
    EXPECT_FALSE(m.opening_now("m1", t0 + 200ms)) << "stale before it is swept";
    EXPECT_FALSE(m.opening_now("unknown", t0));
    m.arm_message_expand("m2", true);
    m.arm_message_expand("m2", false);
    m.arm_message_expand("absent", false);
    EXPECT_TRUE(m.expand_marks.empty());
}

class SyncMotion : public ::testing::Test {
  protected:
    bool frame(ContentPhase phase, std::uint64_t generation, bool loaded, Instant now,
               bool reduce = false) {
        return sync_motion(m, {phase, generation, loaded, &expanded, reduce, now});
    }
    Motion m;
    std::set<std::string> expanded;
};

TEST_F(SyncMotion, AnOpenedConversationEntersOnceItsContentIsLoaded) {
    frame(ContentPhase::List, 0, false, t0);
    m.opening_generation = 1;
    EXPECT_FALSE(frame(ContentPhase::Reader, 1, false, t0 + 10ms)) << "still loading";
    EXPECT_EQ(m.opening_generation, 1u) << "the armed opening waits";
    EXPECT_TRUE(frame(ContentPhase::Reader, 1, true, t0 + 50ms));
    EXPECT_EQ(m.entrances, 1u);
    EXPECT_EQ(m.reader_entered, t0 + 50ms);
    EXPECT_EQ(m.html_hold_until, t0 + 210ms);
    EXPECT_FALSE(m.opening_generation);
    EXPECT_FALSE(frame(ContentPhase::Reader, 1, true, t0 + 60ms)) << "the same frame state";
    EXPECT_EQ(m.entrances, 1u);
}

TEST_F(SyncMotion, ReducedMotionStartsNoEntranceAndHoldsNoBodies) {
    frame(ContentPhase::List, 0, false, t0);
    m.opening_generation = 1;
    EXPECT_FALSE(frame(ContentPhase::Reader, 1, true, t0, true));
    EXPECT_FALSE(m.html_hold_until);
    EXPECT_EQ(m.entrances, 0u);
}

TEST_F(SyncMotion, OnlyArmedExpansionsOpen) {
    expanded = {"a"};
    frame(ContentPhase::Reader, 1, true, t0);
    EXPECT_TRUE(m.opening.empty()) << "messages expanded with the conversation get no opening";

    m.arm_message_expand("b", true);
    expanded = {"a", "b", "c"};  // c was expanded without a mark
    EXPECT_TRUE(frame(ContentPhase::Reader, 1, true, t0 + 10ms));
    EXPECT_TRUE(m.opening.contains("b"));
    EXPECT_FALSE(m.opening.contains("c"));
    EXPECT_TRUE(m.expand_marks.empty());

    m.arm_message_expand("d", true);
    frame(ContentPhase::Reader, 1, true, t0 + 20ms);  // d not expanded yet: the mark is spent
    expanded.insert("d");
    frame(ContentPhase::Reader, 1, true, t0 + 30ms);
    EXPECT_FALSE(m.opening.contains("d")) << "a mark counts only in the frame after it was armed";

    frame(ContentPhase::Reader, 1, true, t0 + 10ms + 160ms);
    EXPECT_FALSE(m.opening.contains("b")) << "swept after its 160 ms";
}

TEST_F(SyncMotion, LeavingTheReaderResetsEverything) {
    expanded = {"a"};
    frame(ContentPhase::Reader, 1, true, t0);
    m.opening["a"] = t0;
    m.reader_entered = t0;
    m.arm_message_expand("x", true);
    frame(ContentPhase::Composer, 1, true, t0 + 1ms);
    EXPECT_TRUE(m.opening.empty());
    EXPECT_TRUE(m.expand_marks.empty());
    EXPECT_FALSE(m.reader_entered);
}

}  // namespace motion_test
