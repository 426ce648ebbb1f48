#include "parvex_base/async/time.hpp"
#include "parvex_base/async/clock.hpp"
#include "parvex_base/async/notifier.hpp"
#include "parvex_base/async/runtime.hpp"
#include "parvex_base/async/scope_guard.hpp"

#include "loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using parvex_base::async::ManualClock;
using parvex_base::async::Notifier;
using parvex_base::async::ScopeGuard;
using parvex_base::async::Task;
using parvex_test::Loop;
namespace pa = parvex_base::async;

TEST(ManualClock, SleepersWakeInDeadlineOrderWhenTimeReachesThem) {
    Loop loop;
    ManualClock clock(5'000);
    std::vector<int> order;
    auto sleeper = [](ManualClock& c, std::chrono::milliseconds d, std::vector<int>& o,
                      int id) -> Task<void> {
        co_await c.sleep_for(d);
        o.push_back(id);
    };
    loop.spawn(sleeper(clock, 30ms, order, 30));
    loop.spawn(sleeper(clock, 10ms, order, 10));
    loop.spawn(sleeper(clock, 20ms, order, 20));
    loop.spawn(sleeper(clock, 10ms, order, 11));
    loop.spawn(sleeper(clock, -5ms, order, 0));  // already due
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{0}));
    EXPECT_EQ(clock.sleepers(), 4u);
    clock.advance(9ms);
    loop.run();
    EXPECT_EQ(order.size(), 1u);
    clock.advance(11ms);
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{0, 10, 11, 20}));
    EXPECT_EQ(clock.wall_ms(), 5'020);
    clock.advance(10ms);
    loop.run();
    EXPECT_EQ(order.back(), 30);
    EXPECT_EQ(clock.elapsed(), 30ms);
}

Task<void> wait_forever(Notifier& n, int& undone) {
    ScopeGuard undo([&] { ++undone; });
    co_await n.wait();
}

TEST(Race, TheLoserIsCancelledAndFinishedBeforeTheRaceReturns) {
    Loop loop;
    ManualClock clock;
    Notifier n;
    int undone = 0;
    std::optional<bool> timed_out;
    loop.spawn([](ManualClock& c, Notifier& no, int& u, std::optional<bool>& t) -> Task<void> {
        auto r = co_await pa::with_timeout(c, 50ms, wait_forever(no, u));
        t = !r.has_value();
        // The loser has been unwound by now.
        EXPECT_EQ(u, 1);
        EXPECT_EQ(no.waiters(), 0u);
    }(clock, n, undone, timed_out));
    loop.run();
    EXPECT_EQ(n.waiters(), 1u);
    clock.advance(50ms);
    loop.run();
    EXPECT_EQ(timed_out, true);

    // Now the operation wins: the timer is the loser and leaves the clock.
    timed_out.reset();
    loop.spawn([](ManualClock& c, Notifier& no, int& u, std::optional<bool>& t) -> Task<void> {
        auto r = co_await pa::with_timeout(c, 50ms, wait_forever(no, u));
        t = !r.has_value();
    }(clock, n, undone, timed_out));
    loop.run();
    n.notify_all();
    loop.run();
    EXPECT_EQ(timed_out, false);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Race, ReturnsTheWinnersValueAndRethrowsOuterCancellation) {
    Loop loop;
    ManualClock clock;
    Notifier n;
    int undone = 0;
    std::optional<std::size_t> index;
    loop.spawn([](ManualClock& c, std::optional<std::size_t>& i) -> Task<void> {
        auto v = co_await pa::race(
            [](ManualClock& cl) -> Task<int> {
                co_await cl.sleep_for(5ms);
                co_return 7;
            }(c),
            [](ManualClock& cl) -> Task<std::string> {
                co_await cl.sleep_for(9ms);
                co_return "late";
            }(c));
        i = v.index();
        EXPECT_EQ(std::get<0>(v), 7);
    }(clock, index));
    loop.run();
    clock.advance(5ms);
    loop.run();
    EXPECT_EQ(index, 0u);

    auto outer = loop.spawn([](ManualClock& c, Notifier& no, int& u) -> Task<void> {
        co_await pa::with_timeout(c, 1h, wait_forever(no, u));
    }(clock, n, undone));
    loop.run();
    outer.abort();
    loop.run();
    auto r = outer.wait_blocking();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, pa::AsyncErrorKind::cancelled);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(SteadyTimer, WithTimeoutOnTheRealClockCancelsTheOperation) {
    pa::Runtime rt;
    Notifier n;
    int undone = 0;
    auto h = rt.spawn([](Notifier& no, int& u) -> Task<bool> {
        auto r = co_await pa::with_timeout(1ms, wait_forever(no, u));
        co_return r.has_value();
    }(n, undone));
    auto r = h.wait_blocking();
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    EXPECT_EQ(undone, 1);
}

}  // namespace
