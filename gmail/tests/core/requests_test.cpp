#include "parvex_gmail/requests.hpp"

#include <parvex_base/async/runtime.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"

namespace {

namespace async = parvex_base::async;
using namespace parvex_gmail;
using namespace parvex_gmail::requests;
using namespace std::chrono_literals;

using parvex_gmail::test_support::eventually;

struct Gate {
    std::atomic<bool> open{false};
    async::Notifier n;
    Task<void> wait() {
        for (;;) {
            auto reg = n.register_waiter();
            if (open.load())
                co_return;
            co_await reg.wait();
        }
    }
    void release() {
        open = true;
        n.notify_all();
    }
};

struct Harness {
    std::shared_ptr<async::ManualClock> manual =
        std::make_shared<async::ManualClock>(1'700'000'000'000);
    std::shared_ptr<ToolkitClock> clock = std::make_shared<ToolkitClock>(manual, 0.5);
    std::shared_ptr<Requests> requests = Requests::make(clock);
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::mutex mu;
    std::vector<std::string> started;

    std::vector<std::string> order() {
        std::lock_guard lock(mu);
        return started;
    }
    void advance(std::chrono::milliseconds d) { manual->advance(d); }
    // Moves the fake clock on in 250 ms steps, each once somebody sleeps on it, until `job` ends.
    template <typename J>
    bool drive(J& job, int max_steps = 400) {
        for (int i = 0; i < max_steps * 20 && max_steps > 0; ++i) {
            if (job.is_finished())
                return true;
            if (manual->sleepers() == 0) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            manual->advance(250ms);
            --max_steps;
            std::this_thread::sleep_for(1ms);
        }
        return job.is_finished();
    }

    // One request whose attempt records its start, waits for `gate` and gives `outcome`.
    async::JoinHandle<GmailResult<int>> run(std::string name, std::uint32_t context,
                                            std::uint8_t lane, std::uint32_t cost,
                                            std::shared_ptr<Gate> gate,
                                            std::optional<GmailError> outcome = {},
                                            std::shared_ptr<Ticket> ticket = nullptr) {
        if (!ticket)
            ticket = Ticket::make(context);
        return rt.spawn(go(this, std::move(name), std::move(ticket), lane, cost, std::move(gate),
                           std::move(outcome)));
    }

    static Task<GmailResult<int>> go(Harness* h, std::string name, std::shared_ptr<Ticket> ticket,
                                     std::uint8_t lane, std::uint32_t cost,
                                     std::shared_ptr<Gate> gate,
                                     std::optional<GmailError> outcome) {
        auto attempt = [h, name, gate, outcome]() -> Task<GmailResult<int>> {
            {
                std::lock_guard lock(h->mu);
                h->started.push_back(name);
            }
            if (gate)
                co_await gate->wait();
            if (outcome)
                co_return parvex_base::Err{*outcome};
            co_return 1;
        };
        // Named first: g++ 12 destroys temporaries inside a co_await expression twice.
        auto task = h->requests->schedule<int>(std::move(ticket), cost, lane, std::move(attempt));
        co_return co_await std::move(task);
    }
};

GmailError quota_error(std::int64_t retry_at, bool daily = false) {
    auto e = GmailError::make(GmailErrorKind::Quota);
    e.retry_at = retry_at;
    e.status = 429;
    if (daily) {
        e.message = std::string(kDailyLimitMessage);
        e.daily_limit = true;
    }
    return e;
}

TEST(TicketTest, RanksPromotionAndCancelCheck) {
    EXPECT_EQ(Ticket::rank_of(0), 1);
    EXPECT_EQ(Ticket::rank_of(0x000101), 2);
    EXPECT_EQ(Ticket::rank_of(0x010000), 1);
    EXPECT_EQ(Ticket::rank_of(0x010001), -1);
    EXPECT_EQ(Ticket::rank_of(0x000001), 0);

    auto t = Ticket::make(0x010001);
    auto paused = std::make_shared<std::atomic<bool>>(false);
    t->cancel_when(paused);
    EXPECT_FALSE(t->is_cancelled());
    paused->store(true);
    EXPECT_TRUE(t->is_cancelled());
    t->promote();
    EXPECT_EQ(t->context(), 0x010100u);
    EXPECT_FALSE(t->is_cancelled());
}

TEST(RequestsTest, SharedLanesAndOrdinaryLimit) {
    Harness h;
    auto gate = std::make_shared<Gate>();
    auto a = h.run("a", 0, 0, 1, gate);
    auto b = h.run("b", 0, 0, 1, gate);
    auto c = h.run("c", 0, 0, 1, gate);
    ASSERT_TRUE(
        eventually([&] { return h.order().size() == 2 && h.requests->counters().waiting == 1; }));
    EXPECT_EQ(h.requests->counters().in_flight, 2u);
    // An urgent request takes the third shared slot at once.
    auto u = h.run("u", kUrgent, 0, 1, gate);
    ASSERT_TRUE(eventually([&] { return h.order().size() == 3; }));
    EXPECT_EQ(h.order().back(), "u");
    // An exclusive request is not limited by the shared lanes; a second one waits for it.
    auto x1 = h.run("x1", 0, 2, 1, gate);
    auto x2 = h.run("x2", 0, 2, 1, gate);
    ASSERT_TRUE(
        eventually([&] { return h.order().size() == 4 && h.requests->counters().waiting == 2; }));
    EXPECT_EQ(h.order().back().front(), 'x');
    gate->release();
    for (auto* j : {&a, &b, &c, &u, &x1, &x2})
        EXPECT_TRUE(j->wait_blocking().value().ok());
    EXPECT_EQ(h.order().size(), 6u);
    const auto k = h.requests->counters();
    EXPECT_EQ(k.in_flight + k.ordinary_in_flight + k.background_in_flight, 0u);
    EXPECT_FALSE(k.exclusive_busy);
}

TEST(RequestsTest, BackgroundLaneLimitAndRankOrder) {
    Harness h;
    auto hold = std::make_shared<Gate>();
    auto b1 = h.run("b1", 0, 1, 1, hold);
    auto b2 = h.run("b2", 0, 1, 1, hold);
    ASSERT_TRUE(eventually([&] { return h.order().size() == 2; }));
    auto b3 = h.run("b3", 0, 1, 1, hold);
    ASSERT_TRUE(eventually([&] { return h.requests->counters().waiting == 1; }));
    auto n0 = h.run("n0", 0, 0, 1, hold);
    ASSERT_TRUE(eventually([&] { return h.requests->counters().waiting == 2; }));
    EXPECT_EQ(h.requests->counters().background_in_flight, 2u);
    auto u0 = h.run("u0", kUrgent, 0, 1, hold);  // the ordinary limit does not bind urgent requests
    ASSERT_TRUE(eventually([&] { return h.order().size() == 3; }));
    EXPECT_EQ(h.order().back(), "u0");
    hold->release();
    for (auto* j : {&b1, &b2, &b3, &n0, &u0})
        EXPECT_TRUE(j->wait_blocking().value().ok());

    // Waiting requests go by rank, then by arrival: urgent, normal, deferred, deferred idle.
    Harness r;
    std::vector<std::shared_ptr<Gate>> slots;
    std::vector<async::JoinHandle<GmailResult<int>>> holders;
    for (int i = 0; i < 3; ++i) {
        slots.push_back(std::make_shared<Gate>());
        holders.push_back(r.run("h", kUrgent, 0, 1, slots.back()));
    }
    ASSERT_TRUE(eventually([&] { return r.order().size() == 3; }));
    auto after = std::make_shared<Gate>();
    auto idle = r.run("idle", kDeferred | kIdle, 0, 1, after);
    auto deferred = r.run("deferred", kDeferred, 0, 1, after);
    auto normal = r.run("normal", 0, 0, 1, after);
    auto urgent = r.run("urgent", kUrgent, 0, 1, after);
    ASSERT_TRUE(eventually([&] { return r.requests->counters().waiting == 4; }));
    // Each freed slot admits the best-ranked waiting request.
    for (std::size_t i = 0; i < 3; ++i) {
        slots[i]->release();
        ASSERT_TRUE(eventually([&] { return r.order().size() == 4 + i; }));
    }
    after->release();
    for (auto* j : {&idle, &deferred, &normal, &urgent})
        EXPECT_TRUE(j->wait_blocking().value().ok());
    for (auto& j : holders)
        EXPECT_TRUE(j.wait_blocking().value().ok());
    const auto o = r.order();
    EXPECT_EQ(std::vector<std::string>(o.begin() + 3, o.end()),
              (std::vector<std::string>{"urgent", "normal", "deferred", "idle"}));
}

TEST(RequestsTest, QuotaReserveAndHeadHoldsBack) {
    Harness h;
    auto open = std::make_shared<Gate>();
    open->release();
    ASSERT_TRUE(h.run("drain", kUrgent, 0, 500, open).wait_blocking().value().ok());
    // 500 units left: an ordinary 400-unit request needs 520 and waits; it holds back the
    // lower-ranked request behind it, but an urgent 400 goes at once.
    auto ordinary = h.run("ordinary", 0, 0, 400, open);
    ASSERT_TRUE(eventually(
        [&] { return h.requests->counters().waiting == 1 && h.manual->sleepers() > 0; }));
    auto low = h.run("low", kDeferred, 0, 1, open);
    ASSERT_TRUE(eventually([&] { return h.requests->counters().waiting == 2; }));
    EXPECT_TRUE(h.run("urgent", kUrgent, 0, 400, open).wait_blocking().value().ok());
    // 100 units left now: 420 more at 80 per second.
    ASSERT_TRUE(h.drive(ordinary));
    EXPECT_TRUE(ordinary.wait_blocking().value().ok());
    ASSERT_TRUE(h.drive(low));
    EXPECT_TRUE(low.wait_blocking().value().ok());
    const auto o = h.order();
    EXPECT_EQ(o, (std::vector<std::string>{"drain", "urgent", "ordinary", "low"}));
}

TEST(RequestsTest, CooldownRefusesNonUrgentAndUrgentWaits) {
    Harness h;
    auto store = std::make_shared<MemoryCooldownStore>();
    h.requests->attach_store(store, std::nullopt, &h.rt.blocking());
    const auto wall = h.clock->wall();
    auto r = h.run("limited", 0, 0, 1, nullptr, quota_error(wall + 5000)).wait_blocking().value();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Quota);
    EXPECT_EQ(r.error().retry_at, wall + 5000);
    ASSERT_TRUE(store->saved());
    EXPECT_EQ(*store->saved(), (SavedCooldown{wall + 5000, 5000, false}));
    EXPECT_EQ(h.requests->cooldown_until(), wall + 5000);
    // One request in flight outside a quiet period: no quiet period.
    EXPECT_EQ(h.requests->counters().quiet_until, 0);

    auto refused = h.run("normal", 0, 0, 1, nullptr).wait_blocking().value();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Gmail's rate limit was reached. Try again later.");
    EXPECT_EQ(refused.error().retry_at, wall + 5000);

    auto urgent = h.run("urgent", kUrgent, 0, 1, nullptr);
    ASSERT_TRUE(h.drive(urgent));
    EXPECT_TRUE(urgent.wait_blocking().value().ok());
    EXPECT_GE(h.clock->wall(), wall + 5000);
}

TEST(RequestsTest, QuietPeriodAfterConcurrentRateLimit) {
    Harness h;
    auto gate = std::make_shared<Gate>();
    const auto wall = h.clock->wall();
    auto x_gate = std::make_shared<Gate>();
    auto a = h.run("a", 0, 0, 1, gate, quota_error(wall + 1000));
    auto x = h.run("x", 0, 2, 1, x_gate);  // an exclusive request counts as concurrent
    ASSERT_TRUE(eventually([&] { return h.order().size() == 2; }));
    gate->release();  // the rate limit is answered while "x" is still in flight
    EXPECT_FALSE(a.wait_blocking().value().ok());
    x_gate->release();
    EXPECT_TRUE(x.wait_blocking().value().ok());
    const auto k = h.requests->counters();
    EXPECT_EQ(k.quiet_until, k.cooldown_until + 60000);
    EXPECT_EQ(k.rate, 40);

    // Past the cool-down but inside the quiet period only one shared request runs at a time.
    h.advance(2000ms);
    auto hold = std::make_shared<Gate>();
    auto u1 = h.run("u1", kUrgent, 0, 1, hold);
    auto u2 = h.run("u2", kUrgent, 0, 1, hold);
    ASSERT_TRUE(
        eventually([&] { return h.order().size() == 3 && h.requests->counters().waiting == 1; }));
    hold->release();
    EXPECT_TRUE(u1.wait_blocking().value().ok());
    EXPECT_TRUE(u2.wait_blocking().value().ok());
}

TEST(RequestsTest, DailyLimitRefusesEveryoneAndSurvivesRestart) {
    Harness h;
    auto store = std::make_shared<MemoryCooldownStore>();
    h.requests->attach_store(store, std::nullopt, &h.rt.blocking());
    const auto wall = h.clock->wall();
    auto r =
        h.run("d", 0, 0, 1, nullptr, quota_error(wall + 3'600'000, true)).wait_blocking().value();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().daily_limit);
    ASSERT_TRUE(store->saved());
    EXPECT_TRUE(store->saved()->daily_limit);
    EXPECT_EQ(store->saved()->duration_ms, 3'600'000);
    auto u = h.run("u", kUrgent, 0, 1, nullptr).wait_blocking().value();
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error().message, kDailyLimitMessage);
    EXPECT_EQ(u.error().status, 429);
    EXPECT_TRUE(u.error().daily_limit);

    // A new scheduler restores a daily cool-down with 30 minutes left; a passed one restores
    // nothing.
    Harness restarted;
    const auto now = restarted.clock->wall();
    restarted.requests->attach_store(store, SavedCooldown{now + 1'800'000, 3'600'000, true});
    auto again = restarted.run("u", kUrgent, 0, 1, nullptr).wait_blocking().value();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, kDailyLimitMessage);
    EXPECT_EQ(again.error().retry_at, now + 1'800'000);

    Harness stale;
    stale.requests->attach_store(store, SavedCooldown{stale.clock->wall() - 1, 3'600'000, true});
    EXPECT_TRUE(stale.run("n", 0, 0, 1, nullptr).wait_blocking().value().ok());
}

TEST(RequestsTest, FailedSaveReplacesTheErrorButKeepsTheCooldown) {
    Harness h;
    auto store = std::make_shared<MemoryCooldownStore>();
    h.requests->attach_store(store, std::nullopt, &h.rt.blocking());
    store->fail_next(GmailError::with_message(GmailErrorKind::Invalid, "disk I/O error"));
    auto r =
        h.run("a", 0, 0, 1, nullptr, quota_error(h.clock->wall() + 1000)).wait_blocking().value();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "disk I/O error");
    EXPECT_GT(h.requests->cooldown_until(), 0);
}

TEST(RequestsTest, SecondLimitOfAnEarlierDispatchHalvesTheRateOnce) {
    Harness h;
    auto gate = std::make_shared<Gate>();
    const auto wall = h.clock->wall();
    auto a = h.run("a", 0, 0, 1, gate, quota_error(wall));
    auto b = h.run("b", 0, 0, 1, gate, quota_error(wall + 8000));
    ASSERT_TRUE(eventually([&] { return h.order().size() == 2; }));
    h.advance(10ms);  // both were sent before either answer is handled
    gate->release();
    EXPECT_FALSE(a.wait_blocking().value().ok());
    EXPECT_FALSE(b.wait_blocking().value().ok());
    const auto k = h.requests->counters();
    EXPECT_EQ(k.rate, 40);
    EXPECT_EQ(h.requests->cooldown_until(), wall + 8000);  // its own Retry-After only
}

TEST(RequestsTest, CancelCheckAndPromotion) {
    Harness h;
    auto hold = std::make_shared<Gate>();
    std::vector<async::JoinHandle<GmailResult<int>>> holders;
    for (int i = 0; i < 3; ++i)
        holders.push_back(h.run("h", kUrgent, 0, 1, hold));
    ASSERT_TRUE(eventually([&] { return h.order().size() == 3; }));

    auto paused = std::make_shared<std::atomic<bool>>(false);
    auto cancelled_ticket = Ticket::make(0);
    cancelled_ticket->cancel_when(paused);
    auto promoted_ticket = Ticket::make(kDeferred);
    promoted_ticket->cancel_when(paused);
    auto c = h.run("c", 0, 0, 1, nullptr, {}, cancelled_ticket);
    auto p = h.run("p", 0, 0, 1, nullptr, {}, promoted_ticket);
    ASSERT_TRUE(eventually([&] { return h.requests->counters().waiting == 2; }));
    promoted_ticket->promote();
    paused->store(true);
    h.requests->remove(999);  // an unknown id changes nothing but wakes the waiters
    auto rc = c.wait_blocking().value();
    ASSERT_FALSE(rc.ok());
    EXPECT_EQ(rc.error().kind, GmailErrorKind::Cancelled);
    EXPECT_EQ(h.requests->counters().waiting, 1u);
    hold->release();
    EXPECT_TRUE(p.wait_blocking().value().ok());
    for (auto& j : holders)
        EXPECT_TRUE(j.wait_blocking().value().ok());
}

TEST(RequestsTest, AbandonedRequestsLeaveQueueAndLane) {
    Harness h;
    auto hold = std::make_shared<Gate>();
    auto running = h.run("r", 0, 2, 1, hold);
    ASSERT_TRUE(eventually([&] { return h.order().size() == 1; }));
    auto queued = h.run("q", 0, 2, 1, hold);
    ASSERT_TRUE(eventually([&] { return h.requests->counters().waiting == 1; }));
    queued.abort();
    EXPECT_FALSE(queued.wait_blocking().ok());
    EXPECT_EQ(h.requests->counters().waiting, 0u);
    running.abort();
    EXPECT_FALSE(running.wait_blocking().ok());
    EXPECT_FALSE(h.requests->counters().exclusive_busy);
}

}  // namespace

namespace {

// Notes on which thread the store was called; a store must never run on a runtime worker.
class ThreadCheckingStore final : public CooldownStore {
  public:
    explicit ThreadCheckingStore(async::Runtime& rt) : rt_(rt) {}
    GmailResult<std::optional<SavedCooldown>> load() override {
        on_worker = on_worker || rt_.running_in_this_thread();
        return std::optional<SavedCooldown>(SavedCooldown{1, 2, true});
    }
    GmailResult<void> save(const SavedCooldown&) override {
        on_worker = on_worker || rt_.running_in_this_thread();
        ++saves;
        return {};
    }
    std::atomic<bool> on_worker{false};
    std::atomic<int> saves{0};

  private:
    async::Runtime& rt_;
};

Task<GmailResult<std::optional<SavedCooldown>>> load_on(std::shared_ptr<CooldownStore> store,
                                                        async::BlockingPool* pool) {
    auto t = load_cooldown(std::move(store), pool);
    co_return co_await std::move(t);
}

TEST(RequestsTest, CooldownStoreRunsOnTheBlockingPool) {
    Harness h;
    auto store = std::make_shared<ThreadCheckingStore>(h.rt);
    auto loaded = h.rt.spawn(load_on(store, &h.rt.blocking())).wait_blocking().value();
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded.value(), (SavedCooldown{1, 2, true}));
    h.requests->attach_store(store, *loaded, &h.rt.blocking());
    auto r =
        h.run("a", 0, 0, 1, nullptr, quota_error(h.clock->wall() + 1000)).wait_blocking().value();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(store->saves.load(), 1);
    EXPECT_FALSE(store->on_worker.load());
}

TEST(SavedCooldownTest, JsonForm) {
    const SavedCooldown c{1'700'000'123'456, 3'600'000, true};
    const auto text = cooldown_to_json(c);
    EXPECT_EQ(text, R"({"until":1700000123456,"durationMs":3600000,"dailyLimit":true})");
    EXPECT_EQ(cooldown_from_json(text), c);
    EXPECT_FALSE(cooldown_from_json(R"({"until":1,"durationMs":2})"));
    EXPECT_FALSE(cooldown_from_json(R"({"until":"1","durationMs":2,"dailyLimit":false})"));
}

}  // namespace
