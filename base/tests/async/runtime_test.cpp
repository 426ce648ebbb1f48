#include "parvex_base/async/runtime.hpp"
#include "parvex_base/async/channel.hpp"
#include "parvex_base/async/clock.hpp"
#include "parvex_base/async/mutex.hpp"
#include "parvex_base/async/notifier.hpp"
#include "parvex_base/async/oneshot.hpp"
#include "parvex_base/async/scope_guard.hpp"
#include "parvex_base/async/time.hpp"

#include "loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using parvex_base::async::AsyncErrorKind;
using parvex_base::async::JoinHandle;
using parvex_base::async::Runtime;
using parvex_base::async::ScopeGuard;
using parvex_base::async::Task;
namespace pa = parvex_base::async;

TEST(Runtime, JoinGivesTheValueTheFailureOrTheCancellation) {
    Runtime rt;
    auto ok = rt.spawn([]() -> Task<int> { co_return 42; }());
    auto fails = rt.spawn([]() -> Task<int> {
        throw std::runtime_error("boom");
        co_return 0;
    }());
    pa::Notifier never;
    auto aborted = rt.spawn([](pa::Notifier& n) -> Task<void> { co_await n.wait(); }(never));
    // A task may join another from inside the runtime.
    auto joiner = rt.spawn([](JoinHandle<int> h) -> Task<int> {
        auto r = co_await h.join();
        co_return r.ok() ? *r + 1 : -1;
    }(std::move(ok)));
    aborted.abort();

    EXPECT_EQ(*joiner.wait_blocking(), 43);
    auto f = fails.wait_blocking();
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().kind, AsyncErrorKind::failed);
    EXPECT_EQ(f.error().message, "boom");
    auto a = aborted.wait_blocking();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().kind, AsyncErrorKind::cancelled);
}

TEST(Runtime, OnlyOneJoinerGetsTheValue) {
    Runtime rt;
    auto h = rt.spawn([]() -> Task<std::string> { co_return "once"; }());
    auto copy = h;
    auto stopper = h.abort_handle();
    EXPECT_EQ(*h.wait_blocking(), "once");
    auto second = copy.wait_blocking();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "task already joined");
    EXPECT_TRUE(stopper.is_finished());
    stopper.abort();  // harmless once finished
}

TEST(Runtime, ShutdownLeavesNoTaskRunning) {
    std::atomic<int> undone{0};
    std::atomic<int> started{0};
    pa::Notifier never;
    pa::Mutex m;
    pa::ManualClock clock;
    auto held = m.try_lock();
    auto [tx, rx] = pa::channel<int>(1);
    std::vector<JoinHandle<void>> handles;
    {
        Runtime rt;
        auto guarded = [&](auto body) {
            return [](std::atomic<int>& u, std::atomic<int>& s, auto b) -> Task<void> {
                ScopeGuard undo([&] { ++u; });
                ++s;
                co_await b();
            }(undone, started, body);
        };
        for (int i = 0; i < 5; ++i) {
            handles.push_back(rt.spawn(guarded([&]() -> Task<void> { co_await never.wait(); })));
            handles.push_back(rt.spawn(guarded([&]() -> Task<void> { (void)co_await m.lock(); })));
            handles.push_back(
                rt.spawn(guarded([&]() -> Task<void> { co_await clock.sleep_for(1h); })));
            handles.push_back(
                rt.spawn(guarded([&]() -> Task<void> { co_await pa::sleep_for(1h); })));
            handles.push_back(rt.spawn(guarded([&]() -> Task<void> { (void)co_await rx.recv(); })));
        }
        while (started.load() < 25)
            std::this_thread::yield();
        rt.shutdown();
        EXPECT_EQ(rt.live_tasks(), 0u);
        EXPECT_EQ(undone.load(), 25);
        // Nothing starts once the runtime is stopping.
        auto late = rt.spawn([]() -> Task<int> { co_return 1; }());
        EXPECT_EQ(late.wait_blocking().error().kind, AsyncErrorKind::shut_down);
    }
    for (auto& h : handles)
        EXPECT_EQ(h.wait_blocking().error().kind, AsyncErrorKind::cancelled);
    EXPECT_EQ(never.waiters(), 0u);
    EXPECT_EQ(m.waiters(), 0u);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(BlockingPool, RunsWorkOffTheRuntimeAndHandsBackValuesAndExceptions) {
    Runtime rt;
    auto h = rt.spawn([](Runtime& r) -> Task<std::string> {
        auto caller = std::this_thread::get_id();
        auto worker = co_await r.blocking().run([] { return std::this_thread::get_id(); });
        EXPECT_NE(worker, caller);
        std::string s = co_await r.blocking().run([] { return std::string(1000, 'x'); });
        int side = 0;
        co_await r.blocking().run([&side] { side = 5; });
        EXPECT_EQ(side, 5);
        try {
            co_await r.blocking().run([]() -> int { throw std::runtime_error("disk"); });
        } catch (const std::runtime_error& e) {
            s = std::string(e.what()) + std::to_string(s.size());
        }
        co_return s;
    }(rt));
    auto r = h.wait_blocking();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "disk1000");
}

}  // namespace
