#include "../../src/rpc/bridge_channels.hpp"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "parvex_base/async/runtime.hpp"

namespace bridge_channels_test {
using namespace parvex_client::rpc;

Bell make_bell() {
    return std::make_shared<parvex_base::async::Notifier>();
}

RpcEvent changed(std::uint64_t revision) {
    return StateChanged{"acct", revision};
}

std::uint64_t revision_of(const std::optional<RpcEvent>& e) {
    return e ? std::get<StateChanged>(*e).revision : 0;
}

TEST(EventChannel, WakesTheReaderOncePerBatch) {
    EventQueue q(8, make_bell());
    std::atomic<int> wakes{0};
    q.set_wake([&] { ++wakes; });
    for (std::uint64_t i = 1; i <= 3; ++i) {
        auto e = changed(i);
        ASSERT_EQ(q.try_push(e), EventQueue::Push::sent);
    }
    EXPECT_EQ(wakes.load(), 1);
    // The reader takes some; more events during the batch wake nobody.
    EXPECT_EQ(revision_of(q.try_next()), 1u);
    auto e4 = changed(4);
    q.try_push(e4);
    EXPECT_EQ(wakes.load(), 1);
    while (q.try_next()) {
    }
    // Found none: the next event wakes again.
    auto e5 = changed(5);
    q.try_push(e5);
    EXPECT_EQ(wakes.load(), 2);
}

TEST(EventChannel, AWakeMissedBeforeTheReaderSetItsCallbackComesAtOnce) {
    EventQueue q(8, make_bell());
    auto e = changed(1);
    q.try_push(e);
    int wakes = 0;
    q.set_wake([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);
}

TEST(EventChannel, AFullChannelHoldsTheSenderUntilTheReaderTakesOne) {
    parvex_base::async::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    EventQueue q(2, make_bell());
    for (std::uint64_t i = 1; i <= 2; ++i) {
        auto e = changed(i);
        ASSERT_EQ(q.try_push(e), EventQueue::Push::sent);
    }
    auto third = changed(3);
    EXPECT_EQ(q.try_push(third), EventQueue::Push::full);
    auto sending = runtime.spawn(q.send(changed(3)));
    EXPECT_EQ(revision_of(q.try_next()), 1u);
    auto sent = sending.wait_blocking();
    ASSERT_TRUE(sent.ok());
    EXPECT_TRUE(*sent);
    // Nothing was dropped and the order holds.
    EXPECT_EQ(revision_of(q.try_next()), 2u);
    EXPECT_EQ(revision_of(q.try_next()), 3u);
    EXPECT_FALSE(q.try_next().has_value());
    runtime.shutdown();
}

TEST(EventChannel, AReaderThatLeavesReleasesAWaitingSender) {
    parvex_base::async::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    EventQueue q(1, make_bell());
    auto first = changed(1);
    q.try_push(first);
    auto sending = runtime.spawn(q.send(changed(2)));
    q.close_reader();
    auto sent = sending.wait_blocking();
    ASSERT_TRUE(sent.ok());
    EXPECT_FALSE(*sent);
    auto later = changed(3);
    EXPECT_EQ(q.try_push(later), EventQueue::Push::closed);
    EXPECT_TRUE(q.reader_gone());
    runtime.shutdown();
}

TEST(EventChannel, IsClosedOnlyOnceTheBridgeEndedAndEveryEventWasTaken) {
    EventQueue q(4, make_bell());
    int wakes = 0;
    q.set_wake([&] { ++wakes; });
    auto e = changed(1);
    q.try_push(e);
    q.end();
    EXPECT_FALSE(q.closed());
    EXPECT_GE(wakes, 1);
    EXPECT_TRUE(q.try_next().has_value());
    EXPECT_TRUE(q.closed());
}

TEST(ControlChannel, RefusesWhenFullOrClosedAndReportsClosedOnceEmpty) {
    auto bell = make_bell();
    ControlQueue bounded(2, bell);
    EXPECT_EQ(bounded.offer(control::Restart{}), ControlQueue::Offer::accepted);
    EXPECT_EQ(bounded.offer(control::Restart{}), ControlQueue::Offer::accepted);
    EXPECT_EQ(bounded.offer(control::Restart{}), ControlQueue::Offer::full);
    bounded.close_senders();
    EXPECT_EQ(bounded.offer(control::Shutdown{}), ControlQueue::Offer::closed);
    EXPECT_FALSE(bounded.closed()) << "two messages still wait";
    EXPECT_TRUE(bounded.take().has_value());
    EXPECT_TRUE(bounded.take().has_value());
    EXPECT_TRUE(bounded.closed());

    ControlQueue unbounded(0, bell);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(unbounded.offer(control::Restart{}), ControlQueue::Offer::accepted);
    unbounded.close_receiver();
    EXPECT_EQ(unbounded.offer(control::Restart{}), ControlQueue::Offer::closed);
    EXPECT_FALSE(unbounded.waiting());
}

}  // namespace bridge_channels_test
