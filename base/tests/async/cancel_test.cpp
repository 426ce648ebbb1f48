// Cancelling a task at each of its await points must leave every primitive as if the task had
// never waited there: no lock, permit or sleeper left behind, and the undo guard run once.
#include "parvex_base/async/broadcast.hpp"
#include "parvex_base/async/channel.hpp"
#include "parvex_base/async/clock.hpp"
#include "parvex_base/async/mutex.hpp"
#include "parvex_base/async/oneshot.hpp"
#include "parvex_base/async/scope_guard.hpp"
#include "parvex_base/async/watch.hpp"

#include "loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
namespace pa = parvex_base::async;
using pa::Task;

struct Rig {
    pa::Mutex m;
    std::optional<pa::Mutex::Guard> held = m.try_lock();
    pa::Semaphore s{0};
    pa::ManualClock clock;
    std::pair<pa::Sender<int>, pa::Receiver<int>> ch = pa::channel<int>(1);
    std::pair<pa::OneShotSender<int>, pa::OneShotReceiver<int>> one = pa::oneshot<int>();
    pa::Watch<int> w{0};
    pa::Broadcast<int> b{4};
    pa::Broadcast<int>::Receiver listener = b.subscribe();
    int stage = -1;
    int undone = 0;

    static constexpr int kStages = 7;

    // Lets the worker past await point `k`.
    void release(int k) {
        switch (k) {
            case 0:
                held.reset();
                break;
            case 1:
                s.add_permits(1);
                break;
            case 2:
                clock.advance(10ms);
                break;
            case 3:
                ASSERT_TRUE(ch.first.try_send(1).ok());
                break;
            case 4:
                ASSERT_TRUE(one.first.send(1));
                break;
            case 5:
                w.set(1);
                break;
            case 6:
                b.send(1);
                break;
        }
    }
};

Task<void> worker(Rig& r) {
    pa::ScopeGuard undo([&] { ++r.undone; });
    r.stage = 0;
    auto guard = co_await r.m.lock();
    r.stage = 1;
    auto permit = co_await r.s.acquire(1);
    r.stage = 2;
    co_await r.clock.sleep_for(10ms);
    r.stage = 3;
    (void)co_await r.ch.second.recv();
    r.stage = 4;
    (void)co_await r.one.second.receive();
    r.stage = 5;
    (void)co_await r.w.changed(0);
    r.stage = 6;
    (void)co_await r.listener.recv();
    r.stage = 7;
    undo.dismiss();
}

TEST(Cancellation, AtEveryAwaitPointReleasesEverything) {
    for (int k = 0; k <= Rig::kStages; ++k) {
        SCOPED_TRACE(k);
        parvex_test::Loop loop;
        Rig r;
        auto task = loop.spawn(worker(r));
        loop.run();
        for (int i = 0; i < k; ++i) {
            r.release(i);
            loop.run();
        }
        ASSERT_EQ(r.stage, k);
        task.abort();
        loop.run();
        auto result = task.wait_blocking();
        if (k == Rig::kStages) {
            EXPECT_TRUE(result.ok());
            EXPECT_EQ(r.undone, 0);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, pa::AsyncErrorKind::cancelled);
            EXPECT_EQ(r.undone, 1);
        }
        r.held.reset();
        EXPECT_FALSE(r.m.is_locked());
        EXPECT_EQ(r.m.waiters(), 0u);
        // A permit the test added is back; one it did not add was never taken.
        EXPECT_EQ(r.s.available(), k >= 2 ? 1u : 0u);
        r.s.add_permits(1);
        EXPECT_TRUE(r.s.try_acquire(1));
        EXPECT_EQ(r.clock.sleepers(), 0u);
    }
}

TEST(ScopeGuard, RunsOnExceptionAndNotWhenDismissed) {
    int runs = 0;
    try {
        pa::ScopeGuard g([&] { ++runs; });
        throw 1;
    } catch (int) {
    }
    {
        pa::ScopeGuard g([&] { ++runs; });
        g.dismiss();
    }
    {
        pa::ScopeGuard g([&] { ++runs; });
        auto moved = std::move(g);  // runs once, from the new owner
    }
    EXPECT_EQ(runs, 2);
}

}  // namespace
