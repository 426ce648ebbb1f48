// The shared server state: revisions and their broadcast, notices, new-mail queues, the sign-in
// cancel flag, the request lock's order, and the event pump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/time.hpp>

#include "../../src/server/pump.hpp"
#include "parvex_rpc/request_lock.hpp"
#include "parvex_rpc/shared.hpp"

namespace async = parvex_base::async;
namespace rpc = parvex_rpc::rpc;
using parvex_core::notifications::NewMail;

namespace {
std::shared_ptr<rpc::Shared> a_shared() {
    return std::make_shared<rpc::Shared>(std::nullopt, false, rpc::BrowserOpener{});
}
NewMail mail(std::string id, std::string title = "T", std::string body = "B") {
    NewMail m;
    m.id = std::move(id);
    m.title = std::move(title);
    m.body = std::move(body);
    return m;
}
template <typename T>
T run(async::Runtime& rt, async::Task<T> task) {
    return rt.spawn(std::move(task)).wait_blocking().value();
}
}  // namespace

TEST(SharedState, RevisionStartsAtOneAndEveryListenerSeesEachRaise) {
    auto shared = a_shared();
    EXPECT_EQ(shared->revision(), 1u);
    auto a = shared->subscribe_revisions();
    auto b = shared->subscribe_revisions();
    EXPECT_EQ(shared->bump(), 2u);
    EXPECT_EQ(shared->bump(), 3u);
    for (auto* r : {&a, &b}) {
        EXPECT_EQ(r->try_recv()->value(), 2u);
        EXPECT_EQ(r->try_recv()->value(), 3u);
    }
    // A listener more than 64 raises behind skips the oldest.
    auto slow = shared->subscribe_revisions();
    for (int i = 0; i < 100; ++i)
        shared->bump();
    auto first = slow.try_recv();
    ASSERT_TRUE(first.has_value());
    ASSERT_FALSE(first->ok());
    EXPECT_EQ(first->error().missed, 36u);
    EXPECT_EQ(slow.try_recv()->value(), 40u);
}

TEST(SharedState, NoticesReplaceEachOtherPerAccount) {
    auto shared = a_shared();
    EXPECT_EQ(shared->notice("a").number, 0u);
    shared->record_notice({std::nullopt, 9, "a", "Marked Done", false});
    shared->record_notice({2, std::nullopt, "a", "Archived 2", true});
    const auto n = shared->notice("a");
    EXPECT_EQ(n.number, 2u);
    EXPECT_EQ(n.message, "Archived 2");
    EXPECT_EQ(n.count, 2u);
    EXPECT_TRUE(n.error);
    shared->clear_notice("a");
    EXPECT_EQ(shared->notice("a").number, 0u);
}

TEST(SharedState, NewMailQueuesNumberTheirOwnSequencesAndKeepTheLastHundred) {
    auto shared = a_shared();
    auto one = std::make_shared<rpc::Alerts>();
    auto two = std::make_shared<rpc::Alerts>();
    shared->add_alerts(one);
    shared->add_alerts(two);
    shared->announce({mail("a"), mail("b"), mail("c")});
    EXPECT_EQ(one->size(), 3u);
    EXPECT_EQ(two->notifications().back().sequence, 3u);
    {
        auto gone = std::make_shared<rpc::Alerts>();
        shared->add_alerts(gone);
    }
    std::vector<NewMail> many;
    for (int i = 0; i < 147; ++i)
        many.push_back(mail("m" + std::to_string(i), std::string(300, 't'), std::string(2048, 'b')));
    shared->announce(many);
    const auto kept = one->notifications();
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front().sequence, 51u);
    EXPECT_EQ(kept.back().sequence, 150u);
    EXPECT_EQ(kept.back().title.size(), 256u);
    EXPECT_EQ(kept.back().body.size(), 2048u);

    EXPECT_FALSE(one->ack(151));
    EXPECT_EQ(one->size(), 100u);
    EXPECT_TRUE(one->ack(10));
    EXPECT_EQ(one->size(), 100u);
    EXPECT_TRUE(one->ack(150));
    EXPECT_EQ(one->size(), 0u);
}

TEST(SharedState, SignInCancelAndCommitExcludeEachOther) {
    rpc::SignInCancel a;
    EXPECT_TRUE(a.cancel());
    EXPECT_TRUE(a.cancel());
    EXPECT_FALSE(a.commit());
    EXPECT_TRUE(a.signal().get().value);
    EXPECT_TRUE(a.engine_flag()->cancelled());
    rpc::SignInCancel b;
    EXPECT_TRUE(b.commit());
    EXPECT_TRUE(b.commit());
    EXPECT_FALSE(b.cancel());
    EXPECT_FALSE(b.signal().get().value);

    rpc::ConnectOperationState op;
    op.id = "x";
    op.authorization_url = "https://a";
    EXPECT_FALSE(op.summary().authorization_url);
    op.callback_scheme = "parvex";
    EXPECT_TRUE(op.summary().authorization_url);
    EXPECT_EQ(op.summary().kind, "connect");
}

TEST(RequestLock, ExclusiveWaitsForReadersAndHoldsBackLaterOnes) {
    async::Runtime rt({.worker_threads = 2, .blocking_threads = 1});
    auto lock = std::make_shared<rpc::RequestLock>();
    auto order = std::make_shared<std::vector<std::string>>();
    auto mu = std::make_shared<std::mutex>();
    auto note = [order, mu](std::string s) {
        std::lock_guard l(*mu);
        order->push_back(std::move(s));
    };
    auto first = run(rt, lock->shared());
    auto exclusive = rt.spawn([](std::shared_ptr<rpc::RequestLock> l, auto note_fn) -> async::Task<void> {
        auto g = co_await l->exclusive();
        note_fn("exclusive");
    }(lock, note));
    // Once the exclusive taker is queued, a reader that comes after it waits behind it.
    while (!lock->exclusive_queued())
        std::this_thread::yield();
    auto later = rt.spawn([](std::shared_ptr<rpc::RequestLock> l, auto note_fn) -> async::Task<void> {
        auto g = co_await l->shared();
        note_fn("later reader");
    }(lock, note));
    {
        std::lock_guard l(*mu);
        EXPECT_TRUE(order->empty());
    }
    first.unlock();
    ASSERT_TRUE(exclusive.wait_blocking().ok());
    ASSERT_TRUE(later.wait_blocking().ok());
    EXPECT_EQ(*order, (std::vector<std::string>{"exclusive", "later reader"}));
}

TEST(EventPump, EveryEventRaisesTheRevisionOnceAfterRecordingIt) {
    async::Runtime rt({.worker_threads = 2, .blocking_threads = 1});
    auto shared = a_shared();
    auto alerts = std::make_shared<rpc::Alerts>();
    shared->add_alerts(alerts);
    async::Broadcast<parvex_core::engine::EngineEvent> events(8);
    auto revisions = shared->subscribe_revisions();
    auto pumping = rt.spawn(parvex_rpc::server::pump(shared, events.subscribe()));
    events.send(parvex_core::engine::Notice{std::nullopt, std::nullopt, "a", "Marked Done", false});
    events.send(parvex_core::engine::Changed{""});
    events.send(parvex_core::engine::NewMailEvent{{mail("x"), mail("y"), mail("z")}});
    events.send(parvex_core::engine::NewMailEvent{{}});
    for (std::uint64_t expected = 2; expected <= 5; ++expected) {
        auto got = run(rt, revisions.recv());
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, expected);
        if (expected == 2) {
            EXPECT_EQ(shared->notice("a").message, "Marked Done");
        }
    }
    EXPECT_EQ(alerts->size(), 3u);
    // A pump that fell behind raises once for the loss.
    for (int i = 0; i < 20; ++i)
        events.send(parvex_core::engine::Changed{"a"});
    events.close();
    ASSERT_TRUE(pumping.wait_blocking().ok());
    EXPECT_GE(shared->revision(), 5u + 8u);
}
