#include "parvex_base/async/channel.hpp"
#include "parvex_base/async/broadcast.hpp"
#include "parvex_base/async/oneshot.hpp"

#include "loop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using parvex_base::async::AsyncErrorKind;
using parvex_base::async::Broadcast;
using parvex_base::async::BroadcastGap;
using parvex_base::async::Task;
using parvex_test::Loop;
namespace pa = parvex_base::async;

TEST(Broadcast, SlowListenerLosesTheOldestAndIsToldTheGapOnce) {
    Loop loop;
    Broadcast<int> b(2);
    auto fast = b.subscribe();
    auto slow = b.subscribe();
    std::vector<int> fast_seen;
    loop.spawn([](Broadcast<int>::Receiver& r, std::vector<int>& out) -> Task<void> {
        for (;;) {
            auto v = co_await r.recv();
            if (!v)
                break;
            out.push_back(*v);
        }
    }(fast, fast_seen));
    for (int i = 1; i <= 5; ++i) {
        b.send(i);
        loop.run();
    }
    EXPECT_EQ(fast_seen, (std::vector<int>{1, 2, 3, 4, 5}));

    auto gap = slow.try_recv();
    ASSERT_TRUE(gap && !gap->ok());
    EXPECT_EQ(gap->error(), (BroadcastGap{BroadcastGap::Kind::lagged, 3}));
    EXPECT_EQ(slow.try_recv()->value(), 4);
    EXPECT_EQ(slow.try_recv()->value(), 5);
    EXPECT_FALSE(slow.try_recv());  // nothing waiting, still open

    b.close();
    loop.run();
    EXPECT_EQ(slow.try_recv()->error().kind, BroadcastGap::Kind::closed);
}

TEST(OneShot, DeliversTheValueOrReportsTheSenderGone) {
    Loop loop;
    {
        auto [tx, rx] = pa::oneshot<std::string>();
        std::optional<std::string> got;
        loop.spawn(
            [](pa::OneShotReceiver<std::string>& r, std::optional<std::string>& g) -> Task<void> {
                auto v = co_await r.receive();
                if (v)
                    g = *v;
            }(rx, got));
        loop.run();
        EXPECT_FALSE(got);
        EXPECT_TRUE(tx.send("hello"));
        loop.run();
        EXPECT_EQ(got, "hello");
    }
    {
        auto [tx, rx] = pa::oneshot<int>();
        std::optional<AsyncErrorKind> kind;
        loop.spawn([](pa::OneShotReceiver<int>& r, std::optional<AsyncErrorKind>& k) -> Task<void> {
            auto v = co_await r.receive();
            if (!v)
                k = v.error().kind;
        }(rx, kind));
        loop.run();
        { auto gone = std::move(tx); }
        loop.run();
        EXPECT_EQ(kind, AsyncErrorKind::closed);
    }
    {
        auto [tx, rx] = pa::oneshot<int>();
        { auto gone = std::move(rx); }
        EXPECT_TRUE(tx.receiver_gone());
        EXPECT_FALSE(tx.send(1));
    }
}

TEST(Channel, SendersWaitForRoomInOrderAndTheQueueKeepsOrder) {
    Loop loop;
    auto [tx, rx] = pa::channel<int>(1);
    auto tx2 = tx;
    EXPECT_TRUE(tx.try_send(1).ok());
    EXPECT_EQ(tx.try_send(9).error().kind, AsyncErrorKind::full);
    // Two senders wait for room; they must get it in the order they came.
    loop.spawn([](pa::Sender<int>& s) -> Task<void> { (void)co_await s.send(2); }(tx));
    loop.run();
    loop.spawn([](pa::Sender<int>& s) -> Task<void> { (void)co_await s.send(3); }(tx2));
    loop.run();
    std::vector<int> got;
    for (int i = 0; i < 3; ++i) {
        auto v = rx.try_recv();
        ASSERT_TRUE(v) << i;
        got.push_back(*v);
        loop.run();
    }
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(Channel, ClosesWhenTheLastSenderGoesAndFailsSendersWhenTheReceiverGoes) {
    Loop loop;
    {
        auto [tx, rx] = pa::channel<int>(4);
        auto tx2 = tx;
        std::vector<int> got;
        bool ended = false;
        loop.spawn([](pa::Receiver<int>& r, std::vector<int>& g, bool& e) -> Task<void> {
            while (auto v = co_await r.recv())
                g.push_back(*v);
            e = true;
        }(rx, got, ended));
        EXPECT_TRUE(tx.try_send(1).ok());
        { auto gone = std::move(tx); }
        loop.run();
        EXPECT_FALSE(ended) << "one sender is still there";
        EXPECT_TRUE(tx2.try_send(2).ok());
        { auto gone = std::move(tx2); }
        loop.run();
        EXPECT_TRUE(ended);
        EXPECT_EQ(got, (std::vector<int>{1, 2}));
    }
    {
        auto [tx, rx] = pa::channel<int>(1);
        EXPECT_TRUE(tx.try_send(1).ok());
        std::optional<AsyncErrorKind> kind;
        loop.spawn([](pa::Sender<int>& s, std::optional<AsyncErrorKind>& k) -> Task<void> {
            auto r = co_await s.send(2);
            if (!r)
                k = r.error().kind;
        }(tx, kind));
        loop.run();
        EXPECT_FALSE(kind);
        rx.close();
        loop.run();
        EXPECT_EQ(kind, AsyncErrorKind::closed);
        EXPECT_TRUE(tx.is_closed());
    }
}

}  // namespace
