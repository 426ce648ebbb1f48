// The engine's tick task on a manual clock: the first tick at once and then one per period, an
// early request, a tick that throws, and the stop signal.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_core/engine/engine.hpp>
#include <parvex_core/triage/hooks.hpp>
#include <parvex_base/async/time.hpp>
#include <parvex_engine/launch.hpp>
#include <parvex_engine/tick.hpp>
#include <parvex_gmail/requests.hpp>

namespace {

namespace async = parvex_base::async;
using namespace std::chrono_literals;

// Triage's hooks, with a tick step that throws while `throws_left` is above zero.
class ThrowingHooks final : public parvex_core::triage::TriageHooks {
  public:
    std::atomic<int> throws_left{0};

    async::Task<parvex_core::EngineResult<std::vector<parvex_model::mail::Thread>>> replied_reminders(
        std::shared_ptr<parvex_core::engine::Engine> engine,
        std::shared_ptr<parvex_core::engine::Session> session) override {
        if (throws_left.fetch_sub(1) > 0)
            throw std::runtime_error("tick step broke");
        auto asking = TriageHooks::replied_reminders(std::move(engine), std::move(session));
        co_return co_await std::move(asking);
    }
};

// Waits (polling, bounded) until the condition holds; false when it never does.
template <typename F>
bool tick_eventually(F condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

struct TickTaskTest : ::testing::Test {
    std::string root;
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<async::ManualClock> clock = std::make_shared<async::ManualClock>();
    std::shared_ptr<ThrowingHooks> hooks = std::make_shared<ThrowingHooks>();
    std::shared_ptr<parvex_core::engine::Engine> engine;
    std::shared_ptr<async::Watch<bool>> stop = std::make_shared<async::Watch<bool>>(false);
    std::shared_ptr<parvex_engine::TickStats> stats = std::make_shared<parvex_engine::TickStats>();
    async::JoinHandle<void> task;

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "parvex-tick-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        auto config = parvex_core::engine::EngineConfig::defaults();
        config.clock = std::make_shared<parvex_gmail::requests::ToolkitClock>(clock);
        config.hooks = hooks;
        parvex_core::engine::LaunchSettings launch;
        launch.data_dir = root + "/data";
        launch.background = true;
        auto opened = rt.spawn(parvex_core::engine::Engine::open_for_launch(rt, launch, std::move(config)))
                          .wait_blocking()
                          .value();
        ASSERT_TRUE(opened.ok()) << opened.error().message();
        engine = std::move(opened).value();
    }

    void start() { task = rt.spawn(parvex_engine::tick_task(engine, stop, stats)); }

    // The task is waiting on the clock for its next period.
    bool asleep() { return clock->sleepers() > 0; }

    void TearDown() override {
        stop->set(true);
        if (task.valid()) {
            EXPECT_TRUE(task.wait_blocking().ok());
        }
        engine.reset();
        rt.shutdown();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

TEST_F(TickTaskTest, RunsAtOnceThenOncePerPeriod) {
    start();
    ASSERT_TRUE(tick_eventually([&] { return stats->started.load() == 1 && asleep(); }));
    clock->advance(4900ms);
    ASSERT_TRUE(tick_eventually([&] { return asleep(); }));
    EXPECT_EQ(stats->started.load(), 1u);
    clock->advance(100ms);
    ASSERT_TRUE(tick_eventually([&] { return stats->started.load() == 2 && asleep(); }));
    // A late period is run once, not made up.
    clock->advance(17000ms);
    ASSERT_TRUE(tick_eventually([&] { return stats->started.load() == 3 && asleep(); }));
    EXPECT_EQ(stats->started.load(), 3u);
}

TEST_F(TickTaskTest, AnEarlyRequestRunsATickAtOnceAndRestartsThePeriod) {
    start();
    ASSERT_TRUE(tick_eventually([&] { return stats->started.load() == 1 && asleep(); }));
    clock->advance(3000ms);
    engine->wake_tick();
    ASSERT_TRUE(tick_eventually([&] { return stats->started.load() == 2 && asleep(); }));
    // The next period is due 5 s after the request, not 5 s after the first tick.
    clock->advance(2500ms);
    ASSERT_TRUE(tick_eventually([&] { return asleep(); }));
    EXPECT_EQ(stats->started.load(), 2u);
    clock->advance(2500ms);
    ASSERT_TRUE(tick_eventually([&] { return stats->started.load() == 3; }));
}

TEST_F(TickTaskTest, ATickThatThrowsIsShownAndTheNextTickRuns) {
    hooks->throws_left = 1;
    start();
    ASSERT_TRUE(tick_eventually([&] { return stats->crashed.load() == 1 && asleep(); }));
    const auto accounts = engine->accounts();
    ASSERT_FALSE(accounts.empty());
    auto status = engine->sync_status(accounts.front());
    ASSERT_TRUE(status.ok());
    ASSERT_TRUE(status->message.has_value());
    EXPECT_EQ(*status->message, "Background mail check failed: tick step broke");
    clock->advance(5000ms);
    ASSERT_TRUE(tick_eventually([&] { return stats->started.load() == 2 && asleep(); }));
    EXPECT_EQ(stats->crashed.load(), 1u);
}

TEST_F(TickTaskTest, TheStopSignalEndsTheTask) {
    start();
    ASSERT_TRUE(tick_eventually([&] { return stats->started.load() == 1 && asleep(); }));
    stop->set(true);
    EXPECT_TRUE(task.wait_blocking().ok());
    EXPECT_EQ(stats->started.load(), 1u);
}

}  // namespace

namespace tick_exit {

parvex_base::async::Task<void> tick_task_that_fails() {
    throw std::runtime_error("tick task broke");
    co_return;
}

parvex_base::async::Task<void> tick_task_that_ends() {
    co_return;
}

parvex_base::async::Task<void> tick_task_that_waits() {
    co_await parvex_base::async::sleep_for(std::chrono::hours(1));
}

// What the shutdown makes of the tick task's end: the exit code is 1 unless it ended normally.
TEST(TickTaskEnd, OnlyATickTaskThatEndedNormallyGivesExitCodeZero) {
    parvex_base::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 1}};
    auto exit_code = [&](parvex_base::async::JoinHandle<void> task) {
        auto waiting = parvex_engine::wait_tick_task(std::move(task));
        const bool ok = rt.spawn(std::move(waiting)).wait_blocking().value();
        return ok ? parvex_engine::kExitOk : parvex_engine::kExitFailure;
    };
    EXPECT_EQ(exit_code(rt.spawn(tick_task_that_ends())), parvex_engine::kExitOk);
    EXPECT_EQ(exit_code(rt.spawn(tick_task_that_fails())), parvex_engine::kExitFailure);
    auto waiting = rt.spawn(tick_task_that_waits());
    waiting.abort();
    EXPECT_EQ(exit_code(std::move(waiting)), parvex_engine::kExitFailure);
    rt.shutdown();
}

}  // namespace tick_exit
