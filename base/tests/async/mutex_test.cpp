#include "parvex_base/async/mutex.hpp"

#include "loop.hpp"

#include "parvex_base/async/runtime.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using parvex_base::async::AsyncErrorKind;
using parvex_base::async::JoinHandle;
using parvex_base::async::Mutex;
using parvex_base::async::Semaphore;
using parvex_base::async::Task;
using parvex_test::Loop;

Task<void> take_and_record(Mutex& m, std::vector<int>& order, int id) {
    auto guard = co_await m.lock();
    order.push_back(id);
}

TEST(Mutex, WaitersGetTheLockInArrivalOrderAndNobodyBargesIn) {
    Loop loop;
    Mutex m;
    std::vector<int> order;
    auto held = m.try_lock();
    ASSERT_TRUE(held);
    for (int i = 0; i < 5; ++i) {
        loop.spawn(take_and_record(m, order, i));
        loop.run();
    }
    EXPECT_EQ(m.waiters(), 5u);
    held->unlock();
    // The lock went to the oldest waiter directly: a newcomer cannot take it in between.
    EXPECT_FALSE(m.try_lock());
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(m.is_locked());
    EXPECT_TRUE(m.try_lock());
}

TEST(Mutex, CancelledWaiterLeavesTheQueueWithoutTheLock) {
    Loop loop;
    Mutex m;
    std::vector<int> order;
    auto held = m.try_lock();
    std::vector<JoinHandle<void>> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(loop.spawn(take_and_record(m, order, i)));
        loop.run();
    }
    tasks[1].abort();
    loop.run();
    EXPECT_EQ(m.waiters(), 2u);
    held->unlock();
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
    EXPECT_FALSE(m.is_locked());
    EXPECT_EQ(tasks[1].wait_blocking().error().kind, AsyncErrorKind::cancelled);
}

TEST(Mutex, LockHandedToAWaiterThatIsCancelledMeanwhilePassesOn) {
    // Both orders of "unlock hands over" and "the new owner is aborted" must end with the lock
    // reaching the next waiter and finally being free.
    for (bool abort_first : {false, true}) {
        Loop loop;
        Mutex m;
        std::vector<int> order;
        auto held = m.try_lock();
        auto a = loop.spawn(take_and_record(m, order, 0));
        loop.run();
        auto b = loop.spawn(take_and_record(m, order, 1));
        loop.run();
        if (abort_first)
            a.abort();
        held->unlock();
        if (!abort_first)
            a.abort();
        loop.run();
        EXPECT_EQ(order.back(), 1) << abort_first;
        EXPECT_FALSE(m.is_locked()) << abort_first;
        EXPECT_EQ(m.waiters(), 0u);
    }
}

TEST(Mutex, GuardMayOutliveTheMutex) {
    auto m = std::make_unique<Mutex>();
    auto guard = m->try_lock();
    m.reset();
    guard->unlock();
    EXPECT_FALSE(guard->owns_lock());
}

TEST(Mutex, ExcludesAcrossWorkerThreads) {
    parvex_base::async::Runtime rt;
    Mutex m;
    int counter = 0;  // deliberately unsynchronised: only the mutex protects it
    std::vector<JoinHandle<void>> tasks;
    for (int t = 0; t < 8; ++t) {
        tasks.push_back(rt.spawn([](Mutex& mu, int& c) -> Task<void> {
            for (int i = 0; i < 200; ++i) {
                auto g = co_await mu.lock();
                int seen = c;
                co_await parvex_test::yield_now();  // hold the lock across a suspension
                c = seen + 1;
            }
        }(m, counter)));
    }
    for (auto& t : tasks)
        EXPECT_TRUE(t.wait_blocking().ok());
    EXPECT_EQ(counter, 1600);
}

Task<void> acquire_and_record(Semaphore& s, std::uint64_t n, std::vector<int>& order, int id) {
    auto permit = co_await s.acquire(n);
    order.push_back(id);
    permit.forget();
}

TEST(Semaphore, LargeRequestAtTheHeadHoldsBackSmallerOnes) {
    Loop loop;
    Semaphore s(2);
    std::vector<int> order;
    auto all = s.try_acquire(2);
    ASSERT_TRUE(all);
    loop.spawn(acquire_and_record(s, 2, order, 0));
    loop.run();
    loop.spawn(acquire_and_record(s, 1, order, 1));
    loop.run();
    s.add_permits(1);
    loop.run();
    EXPECT_TRUE(order.empty()) << "the one-permit request must not pass the two-permit head";
    EXPECT_FALSE(s.try_acquire(1)) << "nor may a newcomer";
    s.add_permits(2);
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.available(), 0u);
}

TEST(Semaphore, CancelledHeadLetsTheNextWaiterThrough) {
    Loop loop;
    Semaphore s(1);
    std::vector<int> order;
    auto permit = s.try_acquire(1);
    auto big = loop.spawn(acquire_and_record(s, 3, order, 0));
    loop.run();
    loop.spawn(acquire_and_record(s, 1, order, 1));
    loop.run();
    permit->release();
    loop.run();
    EXPECT_TRUE(order.empty());
    big.abort();
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1}));
}

}  // namespace
