// The HTML job pool: slots, sharing, deadlines and remembered expiries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "parvex_core/documents/html_jobs.hpp"

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace documents_html_jobs_test {

using namespace std::chrono_literals;
namespace async = parvex_base::async;
namespace docs = parvex_core::documents;

// Polls a condition that other threads make true (no timing is assumed; the limit only stops a
// broken test from hanging).
template <typename F>
bool eventually(F f) {
    for (int i = 0; i < 20000; ++i) {
        if (f())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

struct Pool : ::testing::Test {
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 6}};
    std::shared_ptr<async::ManualClock> clock = std::make_shared<async::ManualClock>();
    docs::HtmlWork work{rt, clock, 2s};
    docs::HtmlJobs<std::uint64_t> jobs{work, work.trackers, 2s};

    using Outcome = parvex_core::EngineResult<std::optional<std::uint64_t>>;

    template <typename F>
    async::JoinHandle<Outcome> call(std::string key, F f) {
        return rt.spawn(jobs.run(std::move(key), std::move(f)));
    }

    void TearDown() override { rt.shutdown(); }
};

TEST_F(Pool, CallersOfOneKeyShareOneJob) {
    std::atomic<int> runs{0};
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    auto work_fn = [&runs, open] {
        ++runs;
        open.wait();
        return std::uint64_t{7};
    };
    auto a = call("k", work_fn);
    ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
    auto b = call("k", work_fn);
    ASSERT_TRUE(eventually([&] { return clock->sleepers() == 2; }));
    gate.set_value();
    auto ra = a.wait_blocking().value();
    auto rb = b.wait_blocking().value();
    ASSERT_TRUE(ra.ok() && rb.ok());
    EXPECT_EQ(*ra, std::optional<std::uint64_t>(7));
    EXPECT_EQ(*rb, std::optional<std::uint64_t>(7));
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(Pool, FifthKeyIsBusyAndSlowJobsExpire) {
    std::atomic<int> started{0};
    std::atomic<int> runs{0};
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    auto slow = [&started, &runs, open] {
        ++started;
        ++runs;
        open.wait();
        return std::uint64_t{1};
    };
    std::vector<async::JoinHandle<Outcome>> callers;
    for (int i = 0; i < 5; ++i)
        callers.push_back(call("key" + std::to_string(i), slow));
    ASSERT_TRUE(eventually([&] { return started.load() == 4 && clock->sleepers() == 5; }));
    clock->advance(2s);
    int busy = 0;
    int nothing = 0;
    for (auto& c : callers) {
        auto r = c.wait_blocking().value();
        if (!r.ok()) {
            EXPECT_EQ(r.error().message(), docs::kBusyText);
            ++busy;
        } else {
            EXPECT_FALSE(r->has_value());
            ++nothing;
        }
    }
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(nothing, 4);
    gate.set_value();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(work.trackers->mu);
        return work.trackers->running.empty() && work.trackers->expired.size() == 4;
    }));
    // An expired key answers nothing at once, without running its work again.
    auto again = call("key0", slow).wait_blocking().value();
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(runs.load(), 4);
}

TEST_F(Pool, ThrowingWorkAnswersNothingAndIsRemembered) {
    std::atomic<int> runs{0};
    auto boom = [&runs]() -> std::uint64_t {
        ++runs;
        throw std::runtime_error("hostile mail");
    };
    auto first = call("bad", boom).wait_blocking().value();
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first->has_value());
    auto second = call("bad", boom).wait_blocking().value();
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->has_value());
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(Pool, WorkEndingAfterItsDeadlineLosesItsValue) {
    // Finishing 1 ns before the deadline keeps the value; 1 ns after it does not. (At the
    // deadline itself the caller's wait ends too, and which one is seen first is a race.)
    auto at_deadline = call("on-time", [this] {
        clock->advance(2s - 1ns);
        return std::uint64_t{5};
    });
    auto r = at_deadline.wait_blocking().value();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::optional<std::uint64_t>(5));
    auto late = call("late", [this] {
        clock->advance(2s + 1ns);
        return std::uint64_t{5};
    });
    auto l = late.wait_blocking().value();
    ASSERT_TRUE(l.ok());
    EXPECT_FALSE(l->has_value());
}

TEST_F(Pool, ExpiredKeysAreForgottenAfter1024) {
    {
        std::lock_guard lock(work.trackers->mu);
        for (int i = 0; i < 1024; ++i)
            work.trackers->remember_expired("old" + std::to_string(i));
        EXPECT_EQ(work.trackers->expired.size(), 1024u);
        work.trackers->remember_expired("new");
        EXPECT_EQ(work.trackers->expired.size(), 1u);
    }
    auto r = call("old0", [] { return std::uint64_t{3}; }).wait_blocking().value();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::optional<std::uint64_t>(3));
}

}  // namespace documents_html_jobs_test
