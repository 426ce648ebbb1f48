#include "parvex_base/async/notifier.hpp"
#include "parvex_base/async/runtime.hpp"
#include "parvex_base/async/watch.hpp"

#include "loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

using parvex_base::async::Notifier;
using parvex_base::async::Task;
using parvex_base::async::Watch;
using parvex_test::Loop;

Task<void> wait_and_count(Notifier& n, int& woken) {
    co_await n.wait();
    ++woken;
}

TEST(Notifier, RegistrationBeforeTheCheckCatchesAWakeUpBeforeTheWait) {
    Loop loop;
    Notifier n;
    bool done = false;
    loop.spawn([](Notifier& no, bool& d) -> Task<void> {
        auto reg = no.register_waiter();
        // The wake-up lands here, between the check and the wait.
        no.notify_all();
        co_await reg.wait();
        d = true;
    }(n, done));
    loop.run();
    EXPECT_TRUE(done);
}

TEST(Notifier, NotifyAllWakesOnlyThoseRegisteredAndKeepsNothing) {
    Loop loop;
    Notifier n;
    int woken = 0;
    n.notify_all();  // nobody registered: nothing is kept
    for (int i = 0; i < 3; ++i)
        loop.spawn(wait_and_count(n, woken));
    loop.run();
    EXPECT_EQ(woken, 0);
    EXPECT_EQ(n.waiters(), 3u);
    n.notify_all();
    loop.run();
    EXPECT_EQ(woken, 3);
    loop.spawn(wait_and_count(n, woken));
    loop.run();
    EXPECT_EQ(woken, 3);
}

TEST(Notifier, NotifyOneWakesTheOldestOrKeepsASinglePermit) {
    Loop loop;
    Notifier n;
    int woken = 0;
    n.notify_one();
    n.notify_one();  // still one permit
    loop.spawn(wait_and_count(n, woken));
    loop.spawn(wait_and_count(n, woken));
    loop.run();
    EXPECT_EQ(woken, 1);
    n.notify_one();
    loop.run();
    EXPECT_EQ(woken, 2);
}

TEST(Notifier, AWakeUpForADroppedRegistrationGoesToTheNextWaiter) {
    Loop loop;
    Notifier n;
    int woken = 0;
    auto first = n.register_waiter();
    loop.spawn(wait_and_count(n, woken));
    loop.run();
    n.notify_one();  // picks `first`, which never waits
    EXPECT_TRUE(first.notified());
    first = Notifier::Registration{};
    loop.run();
    EXPECT_EQ(woken, 1);
}

TEST(Notifier, NoWakeUpIsLostAcrossWorkerThreads) {
    // A consumer that waits for every increment of a counter must see the last one, however
    // the two threads interleave.
    parvex_base::async::Runtime rt;
    Notifier n;
    std::atomic<int> counter{0};
    constexpr int kRounds = 2000;
    auto consumer = rt.spawn([](Notifier& no, std::atomic<int>& c) -> Task<int> {
        int seen = 0;
        while (seen < kRounds) {
            auto reg = no.register_waiter();
            int now = c.load();
            if (now != seen) {
                seen = now;
                continue;
            }
            co_await reg.wait();
        }
        co_return seen;
    }(n, counter));
    auto producer = rt.spawn([](Notifier& no, std::atomic<int>& c) -> Task<void> {
        for (int i = 0; i < kRounds; ++i) {
            c.fetch_add(1);
            no.notify_all();
            if (i % 16 == 0)
                co_await parvex_test::yield_now();
        }
    }(n, counter));
    EXPECT_TRUE(producer.wait_blocking().ok());
    auto r = consumer.wait_blocking();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, kRounds);
}

TEST(Watch, WaitersSeeTheLatestVersionAndCloseEndsTheWait) {
    Loop loop;
    Watch<int> w(10);
    std::vector<int> seen;
    bool ended = false;
    loop.spawn([](Watch<int>& wa, std::vector<int>& s, bool& e) -> Task<void> {
        std::uint64_t version = wa.version();
        for (;;) {
            auto next = co_await wa.changed(version);
            if (!next)
                break;
            s.push_back(next->value);
            version = next->version;
        }
        e = true;
    }(w, seen, ended));
    loop.run();
    EXPECT_TRUE(seen.empty());
    w.set(11);
    w.set(12);  // both before the watcher runs: it sees only the latest
    loop.run();
    w.modify([](int&) { return false; });  // no change, no wake-up
    loop.run();
    w.modify([](int& v) {
        v += 1;
        return true;
    });
    loop.run();
    EXPECT_EQ(seen, (std::vector<int>{12, 13}));
    EXPECT_EQ(w.get().version, 3u);
    w.close();
    loop.run();
    EXPECT_TRUE(ended);
}

}  // namespace
