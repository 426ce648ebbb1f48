// Shared conversation body reads: one Gmail read per conversation at a time, its outcome copied
// to every waiting caller, promotion, and a leader that goes away.
#include "parvex_gmail/mailbox.hpp"

#include "../support/double_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::mailbox;
using namespace parvex_gmail::testing;

class SharedReads : public DoubleFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DoubleFixture::SetUp());
        id = add("shared", "One body.");
        // Verify the mailbox first, so that only conversation reads reach the double below.
        ASSERT_TRUE(run(client->profile(0)).ok());
        ASSERT_TRUE(run(client->verify_identity(0)).ok());
        server.clear_requests();
    }

    // Starts the leader with its read held at the double.
    parvex_base::async::JoinHandle<GmailResult<Thread>> stalled_leader(
        std::uint32_t context = requests::kDeferred, std::function<bool()> cancelled = {}) {
        server.inject(gd::Fault::of(gd::Fault::Kind::Stall).on("GET", "users/me/threads/*"));
        auto job = rt.spawn(client->thread_shared(id, context, std::move(cancelled)));
        EXPECT_TRUE(eventually([&] { return server.stalled_count() == 1; }));
        return job;
    }
    BodyReads::SharedRead entry() {
        std::lock_guard lock(client->body_reads()->mu);
        auto it = client->body_reads()->reads.find(id);
        return it == client->body_reads()->reads.end() ? BodyReads::SharedRead{} : it->second;
    }
    bool follower_waits() {
        auto e = entry();
        return e.wake && e.wake->waiters() == 1;
    }

    std::string id;
};

TEST_F(SharedReads, FollowersGetACopyOfTheOneRead) {
    auto leader = stalled_leader();
    auto follower = rt.spawn(client->thread_shared(id, requests::kDeferred));
    ASSERT_TRUE(eventually([&] { return follower_waits(); }));
    server.release_stalled();  // the leader's read is retried and answered
    auto a = leader.wait_blocking().value();
    auto b = follower.wait_blocking().value();
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(count("users/me/threads/*"), 2u);  // the held attempt and its retry, nothing more
    EXPECT_TRUE(client->body_reads()->reads.empty());
}

TEST_F(SharedReads, FollowersGetTheFailureToo) {
    auto leader = stalled_leader();
    server.inject(gd::Fault::http(404).on("GET", "users/me/threads/*"));
    auto follower = rt.spawn(client->thread_shared(id, 0));
    ASSERT_TRUE(eventually([&] { return follower_waits(); }));
    server.release_stalled();
    auto a = leader.wait_blocking().value();
    auto b = follower.wait_blocking().value();
    ASSERT_FALSE(a.ok());
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(a.error(), b.error());
    EXPECT_EQ(b.error().status, 404);
}

TEST_F(SharedReads, AnAbandonedLeaderHandsOverCancelled) {
    auto leader = stalled_leader();
    auto follower = rt.spawn(client->thread_shared(id, 0));
    ASSERT_TRUE(eventually([&] { return follower_waits(); }));
    leader.abort();
    auto b = follower.wait_blocking().value();
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().kind, GmailErrorKind::Cancelled);
    EXPECT_EQ(b.error().message, "Search cancelled.");
    EXPECT_FALSE(b.error().status);
    EXPECT_TRUE(client->body_reads()->reads.empty());
    // The next call starts a read of its own.
    server.release_stalled();
    server.clear_requests();
    auto again = run(client->thread_shared(id, 0));
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(count("users/me/threads/*"), 1u);
}

TEST_F(SharedReads, PromotionByAnUrgentFollowerOrByName) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto leader = stalled_leader(requests::kDeferred | requests::kIdle, [stop] { return stop->load(); });
    auto ticket = entry().ticket;
    ASSERT_TRUE(ticket);
    // A follower without the urgent bit changes nothing.
    auto calm = rt.spawn(client->thread_shared(id, requests::kDeferred));
    ASSERT_TRUE(eventually([&] { return follower_waits(); }));
    EXPECT_EQ(ticket->context(), requests::kDeferred | requests::kIdle);
    // An urgent follower promotes: urgent set, deferred cleared, idle kept, check dropped.
    stop->store(true);
    EXPECT_TRUE(ticket->is_cancelled());
    auto urgent = rt.spawn(client->thread_shared(id, requests::kUrgent));
    ASSERT_TRUE(eventually([&] { return entry().wake->waiters() == 2; }));
    EXPECT_EQ(ticket->context(), requests::kUrgent | requests::kIdle);
    EXPECT_FALSE(ticket->is_cancelled());

    client->promote_read("no read runs for this id");  // nothing happens
    server.release_stalled();
    EXPECT_TRUE(leader.wait_blocking().value().ok());
    EXPECT_TRUE(calm.wait_blocking().value().ok());
    EXPECT_TRUE(urgent.wait_blocking().value().ok());
}

TEST_F(SharedReads, AReadWaitingInTheQueueEndsWhenItsFlagIsSet) {
    // Hold the queue with a rate-limit cool-down, so the read waits in it.
    server.inject(gd::Fault::http(429).on("GET", "users/me/threads/*").with_retry_after("3600"));
    EXPECT_FALSE(run(client->thread_shared(id, 0)).ok());
    auto paused = std::make_shared<std::atomic<bool>>(false);
    auto waiting = rt.spawn(client->thread_shared(id, requests::kUrgent, paused));
    ASSERT_TRUE(eventually([&] { return follower_waits() || entry().ticket != nullptr; }));
    paused->store(true);
    auto r = waiting.wait_blocking().value();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Cancelled);
    EXPECT_EQ(count("users/me/threads/*"), 1u);  // only the rate-limited read reached Gmail
}

TEST_F(SharedReads, PromoteReadByName) {
    auto leader = stalled_leader(requests::kDeferred);
    client->promote_read(id);
    EXPECT_EQ(entry().ticket->context(), requests::kUrgent);
    server.release_stalled();
    EXPECT_TRUE(leader.wait_blocking().value().ok());
}

}  // namespace
