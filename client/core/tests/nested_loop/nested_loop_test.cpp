#include "parvex_client/nested_loop/nested_loop.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace nested_loop_test {
using namespace parvex_client::nested_loop;
using std::chrono::milliseconds;

// A stand-in for the application: `busy` while another update runs.
struct Target {
    bool busy = false;
    int steps = 0;
};

// A timer that runs its tasks only when the test says so, recording each wait.
struct FakeTimer {
    std::vector<milliseconds> waits;
    std::deque<std::function<void()>> due;
    Schedule schedule() {
        return [this](milliseconds delay, std::function<void()> task) {
            waits.push_back(delay);
            due.push_back(std::move(task));
        };
    }
    bool fire() {
        if (due.empty())
            return false;
        auto task = std::move(due.front());
        due.pop_front();
        task();
        return true;
    }
};

struct Outcome {
    std::optional<std::optional<int>> result;  // unset: not finished
};

void start(const std::shared_ptr<Target>& target, FakeTimer& timer, Outcome& run) {
    update<Target, int>(
        target, timer.schedule(), [](Target& t) { return !t.busy; },
        [](Target& t) { return ++t.steps; }, [&run](std::optional<int> r) { run.result = r; });
}

TEST(NestedUpdate, AStepBlockedByAnotherUpdateRunsOnceItHasEnded) {
    struct Case {
        const char* what;
        int busy_attempts;  // attempts that find another update running
        std::vector<milliseconds> waits;
    };
    const Case cases[] = {
        {"free at once", 0, {}},
        {"one retry", 1, {milliseconds(10)}},
        {"the wait doubles, then stays at 250 ms",
         8,
         {milliseconds(10), milliseconds(20), milliseconds(40), milliseconds(80), milliseconds(160),
          milliseconds(250), milliseconds(250), milliseconds(250)}},
    };
    for (const auto& c : cases) {
        auto target = std::make_shared<Target>();
        FakeTimer timer;
        Outcome run;
        target->busy = c.busy_attempts > 0;
        start(target, timer, run);
        for (int i = 1; i < c.busy_attempts; ++i) {
            ASSERT_TRUE(timer.fire()) << c.what;
            EXPECT_EQ(target->steps, 0) << c.what << ": never inside the other update";
        }
        target->busy = false;
        if (c.busy_attempts > 0) {
            ASSERT_TRUE(timer.fire()) << c.what;
        }
        EXPECT_EQ(timer.waits, c.waits) << c.what;
        ASSERT_TRUE(run.result) << c.what;
        EXPECT_EQ(*run.result, std::optional<int>(1)) << c.what << ": run exactly once";
        EXPECT_FALSE(timer.fire()) << c.what << ": nothing left waiting";
    }
}

TEST(NestedUpdate, EachCallStartsAgainAtTheShortestWait) {
    auto target = std::make_shared<Target>();
    FakeTimer timer;
    Outcome first;
    Outcome second;
    target->busy = true;
    start(target, timer, first);
    ASSERT_TRUE(timer.fire());
    start(target, timer, second);
    EXPECT_EQ(timer.waits,
              (std::vector<milliseconds>{milliseconds(10), milliseconds(20), milliseconds(10)}));
}

TEST(NestedUpdate, AReleasedTargetEndsTheTaskWithoutItsStep) {
    auto target = std::make_shared<Target>();
    FakeTimer timer;
    Outcome run;
    target->busy = true;
    start(target, timer, run);
    target.reset();
    ASSERT_TRUE(timer.fire());
    ASSERT_TRUE(run.result);
    EXPECT_EQ(*run.result, std::nullopt);
    EXPECT_FALSE(timer.fire());
}

}  // namespace nested_loop_test
