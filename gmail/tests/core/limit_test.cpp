#include "parvex_gmail/limit.hpp"

#include <parvex_base/async/runtime.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../support/eventually.hpp"

namespace {

namespace async = parvex_base::async;
using namespace parvex_gmail;
using namespace parvex_gmail::limit;
using namespace std::chrono_literals;

using parvex_gmail::test_support::eventually;
// The request scheduler's tests name the same alias through their own using-directive; this one
// hides both where the two files share a unity batch.
template <typename T>
using GmailResult = parvex_gmail::limit::GmailResult<T>;

// An operation that runs until it is cancelled, noting that it started.
Task<GmailResult<int>> forever(std::shared_ptr<std::atomic<bool>> started,
                               std::shared_ptr<std::atomic<bool>> dispatch,
                               std::shared_ptr<std::atomic<bool>> released) {
    started->store(true);
    if (dispatch)
        dispatch->store(true, std::memory_order_release);
    while (!released->load()) {
        auto t = async::sleep_for(1ms);
        co_await std::move(t);
    }
    co_return 7;
}

Task<GmailResult<int>> run_bound(std::shared_ptr<WorkLimit> w, Task<GmailResult<int>> op) {
    auto t = w->bound<int>(std::move(op));
    co_return co_await std::move(t);
}

Task<GmailResult<int>> run_until_dispatched(std::shared_ptr<WorkLimit> w,
                                            std::shared_ptr<std::atomic<bool>> flag,
                                            Task<GmailResult<int>> op) {
    auto t = w->bound_until_dispatched<int>(flag, std::move(op));
    co_return co_await std::move(t);
}

Task<void> wait_closed(std::shared_ptr<WorkLimit> w) {
    auto t = w->closed();
    co_await std::move(t);
}

TEST(WorkLimitTest, OpenThenClosed) {
    async::Runtime rt;
    auto w = WorkLimit::make();
    EXPECT_FALSE(w->remaining());
    EXPECT_TRUE(w->admit().ok());
    EXPECT_TRUE(w->admit_dispatch().ok());
    auto earlier = rt.spawn(wait_closed(w));
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto cut = rt.spawn(run_bound(w, forever(started, nullptr, released)));
    ASSERT_TRUE(eventually([&] { return started->load(); }));
    EXPECT_FALSE(earlier.is_finished());

    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto sent_started = std::make_shared<std::atomic<bool>>(false);
    auto spared = rt.spawn(run_until_dispatched(w, flag, forever(sent_started, flag, released)));
    ASSERT_TRUE(eventually([&] { return sent_started->load(); }));

    w->close();
    EXPECT_TRUE(earlier.wait_blocking().ok());
    auto r = cut.wait_blocking().value();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Stopped);
    EXPECT_EQ(r.error().message, "Mail checks stopped until Parvex is open again.");
    // The dispatched request runs to its own end.
    EXPECT_FALSE(spared.is_finished());
    released->store(true);
    EXPECT_EQ(spared.wait_blocking().value().value(), 7);

    EXPECT_EQ(w->remaining(), std::chrono::steady_clock::duration::zero());
    EXPECT_FALSE(w->admit().ok());
    EXPECT_FALSE(w->admit_dispatch().ok());
    EXPECT_TRUE(rt.spawn(wait_closed(w)).wait_blocking().ok());
    auto never = std::make_shared<std::atomic<bool>>(false);
    auto after = rt.spawn(run_bound(w, forever(never, nullptr, released))).wait_blocking().value();
    EXPECT_FALSE(after.ok());
    EXPECT_FALSE(never->load());

    // A passed deadline counts as closed.
    auto past = std::make_shared<WorkLimit>(std::chrono::steady_clock::now() - 1s);
    EXPECT_EQ(past->remaining(), std::chrono::steady_clock::duration::zero());
    EXPECT_TRUE(rt.spawn(wait_closed(past)).wait_blocking().ok());
}

}  // namespace
