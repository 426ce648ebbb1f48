// The quit guard: every termination request waits for the client's decision exactly once.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "parvex_client/platform/quit_guard.hpp"

namespace quit_guard_test {
using parvex_client::platform::QuitGuard;

// A guard whose posted work waits in a queue and whose termination requests are counted and
// answered by the guard itself, as the application does.
struct Harness {
    std::deque<std::function<void()>> posted;
    int ended = 0;
    QuitGuard guard{[this](std::function<void()> work) { posted.push_back(std::move(work)); },
                    [this] {
                        if (guard.should_terminate())
                            ++ended;
                    }};
    void run_posted() {
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
    }
};

TEST(QuitGuard, StepsOfATermination) {
    // Each step, in order, on one guard: what it returns and the three flags after it.
    enum class Step { Request, Take, Allow, Drop, RunPosted };
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<bool> results;  // per step (RunPosted: always true)
        bool requested, pending, allowed;
        int ended;
    };
    using S = Step;
    const std::vector<Case> cases = {
        {"a request is refused and recorded", {S::Request}, {false}, true, true, false, 0},
        {"a second request is absorbed",
         {S::Request, S::Request},
         {false, false},
         true,
         true,
         false,
         0},
        {"taking clears only the request",
         {S::Request, S::Take, S::Take},
         {false, true, false},
         false,
         true,
         false,
         0},
        {"allowing ends the program on a later turn",
         {S::Request, S::Take, S::Allow, S::RunPosted},
         {false, true, true, true},
         false,
         false,
         false,
         1},
        {"allowing does not end the program at once",
         {S::Request, S::Take, S::Allow},
         {false, true, true},
         false,
         false,
         false,
         0},
        {"dropping ends nothing and a later quit works",
         {S::Request, S::Take, S::Drop, S::RunPosted, S::Request, S::Take},
         {false, true, true, true, false, true},
         false,
         true,
         false,
         0},
        {"finishing with nothing pending changes nothing",
         {S::Allow, S::Drop, S::RunPosted},
         {false, false, true},
         false,
         false,
         false,
         0},
        {"two quick requests give one end",
         {S::Request, S::Request, S::Take, S::Allow, S::RunPosted, S::Take},
         {false, false, true, true, true, false},
         false,
         false,
         false,
         1},
    };
    for (const auto& c : cases) {
        Harness h;
        ASSERT_EQ(c.steps.size(), c.results.size()) << c.name;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            bool result = true;
            switch (c.steps[i]) {
                case S::Request:
                    result = h.guard.should_terminate();
                    break;
                case S::Take:
                    result = h.guard.take_quit_request();
                    break;
                case S::Allow:
                    result = h.guard.finish_termination(true);
                    break;
                case S::Drop:
                    result = h.guard.finish_termination(false);
                    break;
                case S::RunPosted:
                    h.run_posted();
                    break;
            }
            EXPECT_EQ(result, c.results[i]) << c.name << " step " << i;
        }
        EXPECT_EQ(h.guard.quit_requested(), c.requested) << c.name;
        EXPECT_EQ(h.guard.termination_pending(), c.pending) << c.name;
        EXPECT_EQ(h.guard.termination_allowed(), c.allowed) << c.name;
        EXPECT_EQ(h.ended, c.ended) << c.name;
    }
}

TEST(Updater, IsUnavailableOnThisDesktop) {
    namespace updater = parvex_client::platform::updater;
    EXPECT_FALSE(updater::available());
    EXPECT_EQ(updater::automatic_checks(), -1);
    updater::set_automatic_checks(true);
    updater::check();
    EXPECT_EQ(updater::automatic_checks(), -1) << "switching has no effect without an updater";
}

}  // namespace quit_guard_test
