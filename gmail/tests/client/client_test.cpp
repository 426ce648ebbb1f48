#include "parvex_gmail/client.hpp"

#include <parvex_base/async/runtime.hpp>
#include <parvex_tools/gmail_double/server.hpp>

#include <nlohmann/json.hpp>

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
namespace gd = parvex_tools::gmail_double;
using namespace parvex_gmail;
using namespace parvex_gmail::client;
using requests::kUrgent;

// A token source over the double's token issuing; counts refreshes and invalidations.
class DoubleTokens final : public TokenSource {
  public:
    explicit DoubleTokens(gd::Server& server)
        : server_(server), token_(server.issue_tokens().access_token) {}
    Task<GmailResult<std::string>> authorization() override {
        std::lock_guard lock(mu_);
        co_return "Bearer " + token_;
    }
    Task<GmailResult<void>> refresh() override {
        refreshes.fetch_add(1);
        if (fail_refresh)
            co_return parvex_base::Err{GmailError::make(GmailErrorKind::Authentication)};
        auto fresh = server_.issue_tokens().access_token;
        std::lock_guard lock(mu_);
        token_ = std::move(fresh);
        co_return GmailResult<void>{};
    }
    void invalidate() override { invalidations.fetch_add(1); }

    std::atomic<int> refreshes{0};
    std::atomic<int> invalidations{0};
    std::atomic<bool> fail_refresh{false};

  private:
    gd::Server& server_;
    std::mutex mu_;
    std::string token_;
};

struct Fixture : ::testing::Test {
    gd::Server server{gd::Options{.email = " User@Example.com"}};
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<DoubleTokens> tokens;
    std::shared_ptr<requests::Requests> scheduler;
    std::shared_ptr<requests::MemoryCooldownStore> store =
        std::make_shared<requests::MemoryCooldownStore>();
    std::shared_ptr<GmailClient> client;

    void SetUp() override {
        ASSERT_TRUE(server.start().ok());
        tokens = std::make_shared<DoubleTokens>(server);
        scheduler = requests::Requests::make(std::make_shared<requests::SystemClock>());
        scheduler->attach_store(store, std::nullopt, &rt.blocking());
        client = build(true);
    }

    std::shared_ptr<GmailClient> build(bool bound, bool read_only = false,
                                       std::shared_ptr<async::ManualClock> retry_clock = nullptr) {
        ClientConfig config;
        config.base_url = server.base_url();
        config.retry_base_delay = std::chrono::milliseconds(retry_clock ? 1000 : 0);
        config.retry_clock = retry_clock;
        config.read_only = read_only;
        auto made = GmailClient::make(rt.executor(), config, tokens, scheduler);
        EXPECT_TRUE(made.ok());
        auto c = std::move(made).value();
        if (bound)
            c->bind_account("gmail:user@example.com");
        return c;
    }

    template <typename T>
    T run(Task<T> task) {
        return rt.spawn(std::move(task)).wait_blocking().value();
    }

    static Task<GmailResult<nlohmann::json>> labels(std::shared_ptr<GmailClient> c,
                                                    std::uint32_t context = 0) {
        auto t = c->get<nlohmann::json>("users/me/labels", {}, 1, context);
        co_return co_await std::move(t);
    }

    std::size_t count(const std::string& path) { return server.requests_to(path).size(); }
};

Claim recording_claim(std::shared_ptr<std::vector<bool>> calls, std::shared_ptr<std::mutex> mu) {
    return [calls, mu](bool sending) -> Task<GmailResult<void>> {
        {
            std::lock_guard lock(*mu);
            calls->push_back(sending);
        }
        co_return GmailResult<void>{};
    };
}

TEST_F(Fixture, IdentityCheckedOnceAndMismatchRefused) {
    // Two ordinary requests reaching an unverified client make one profile read.
    auto a = rt.spawn(labels(client));
    auto b = rt.spawn(labels(client));
    EXPECT_TRUE(a.wait_blocking().value().ok());
    EXPECT_TRUE(b.wait_blocking().value().ok());
    EXPECT_EQ(count("users/me/profile"), 1u);
    EXPECT_TRUE(client->verified());
    EXPECT_TRUE(run(labels(client)).ok());
    EXPECT_EQ(count("users/me/profile"), 1u);

    // A client of another mailbox is refused before its request is made.
    server.clear_requests();
    auto other = build(false);
    other->bind_account("gmail:someone@else.com");
    auto r = run(labels(other));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Authentication);
    EXPECT_EQ(r.error().message, kMismatchMessage);
    EXPECT_EQ(count("users/me/labels"), 0u);
    EXPECT_FALSE(other->verified());

    // The profile read itself is not checked first, and does not verify.
    server.clear_requests();
    auto fresh = build(true);
    EXPECT_TRUE(run(fresh->profile()).ok());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(fresh->verified());

    // An unbound client needs no check.
    server.clear_requests();
    EXPECT_TRUE(run(labels(build(false))).ok());
    EXPECT_EQ(count("users/me/profile"), 0u);
}

TEST_F(Fixture, IdentityFollowsTheUnicodeRulesOfTheBoundId) {
    // The bound id trims Unicode white space and lower-cases fully; the profile's address is
    // read by the same rule, so these mailboxes are their own.
    const char* addresses[] = {
        "\xC3\x84rger@example.de",              // Ärger@example.de
        "\xC2\xA0\xC3\x84RGER@Example.DE\xC2\xA0",  // no-break spaces around it
        "\xE2\x80\x83\xC3\x84rger@example.de",    // an em space in front
    };
    for (const char* address : addresses) {
        gd::Server mailbox{gd::Options{.email = address}};
        ASSERT_TRUE(mailbox.start().ok());
        ClientConfig config;
        config.base_url = mailbox.base_url();
        config.retry_base_delay = std::chrono::milliseconds(0);
        auto made = GmailClient::make(rt.executor(), config,
                                      std::make_shared<DoubleTokens>(mailbox), scheduler);
        ASSERT_TRUE(made.ok());
        auto c = std::move(made).value();
        c->bind_account("gmail:\xC3\xA4rger@example.de");
        auto r = run(labels(c));
        EXPECT_TRUE(r.ok()) << address << ": " << (r.ok() ? "" : r.error().message);
        EXPECT_TRUE(c->verified()) << address;
    }
}

TEST_F(Fixture, ExpiredTokenRefreshedOnceForConcurrentRequests) {
    ASSERT_TRUE(run(labels(client)).ok());
    server.expire_access_tokens();
    std::vector<async::JoinHandle<GmailResult<nlohmann::json>>> jobs;
    for (int i = 0; i < 4; ++i)
        jobs.push_back(rt.spawn(labels(client, kUrgent)));
    for (auto& j : jobs)
        EXPECT_TRUE(j.wait_blocking().value().ok());
    EXPECT_EQ(tokens->refreshes.load(), 1);

    // 401 again after the refresh: Authentication, no second refresh.
    server.inject(gd::Fault::http(401).on("GET", "users/me/labels").count(2));
    auto r = run(labels(client));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Authentication);
    EXPECT_EQ(tokens->refreshes.load(), 2);

    // A failing refresh is returned in place of the 401.
    server.inject(gd::Fault::http(401).on("GET", "users/me/labels"));
    tokens->fail_refresh = true;
    auto f = run(labels(client));
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().kind, GmailErrorKind::Authentication);
    EXPECT_FALSE(f.error().status.has_value());
}

TEST_F(Fixture, ServerFailuresRetriedThreeTimes) {
    ASSERT_TRUE(run(labels(client)).ok());
    server.clear_requests();
    server.inject(gd::Fault::http(503).on("GET", "users/me/labels").count(3));
    EXPECT_TRUE(run(labels(client)).ok());
    EXPECT_EQ(count("users/me/labels"), 4u);
    server.clear_requests();
    server.inject(gd::Fault::http(500).on("GET", "users/me/labels").count(4));
    auto r = run(labels(client));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Server);
    EXPECT_EQ(count("users/me/labels"), 4u);

    // Oversized and malformed answers are not retried.
    server.clear_requests();
    server.inject(gd::Fault::of(gd::Fault::Kind::Oversized)
                      .on("GET", "users/me/labels")
                      .with_size(kDefaultLimit + 1));
    auto big = run(labels(client));
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().kind, GmailErrorKind::Oversized);
    server.inject(gd::Fault::of(gd::Fault::Kind::MalformedJson).on("GET", "users/me/labels"));
    auto bad = run(labels(client));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, kUnreadableMessage);
    EXPECT_EQ(count("users/me/labels"), 2u);
}

using parvex_gmail::test_support::eventually;

TEST_F(Fixture, RetryDelaysDoubleOnTheFakeClock) {
    auto manual = std::make_shared<async::ManualClock>();
    auto c = build(false, false, manual);
    const std::string path = "users/me/labels";
    // Three server failures, then success: waits of 1 s, 2 s and 4 s.
    server.inject(gd::Fault::http(503).on("GET", path).count(3));
    auto job = rt.spawn(labels(c));
    const std::chrono::milliseconds waits[] = {std::chrono::milliseconds(1000),
                                               std::chrono::milliseconds(2000),
                                               std::chrono::milliseconds(4000)};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(eventually([&] { return manual->sleepers() == 1; }));
        EXPECT_EQ(count(path), i + 1);
        manual->advance(waits[i] - std::chrono::milliseconds(1));
        EXPECT_EQ(manual->sleepers(), 1u);  // not yet due
        manual->advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(eventually([&] { return count(path) == i + 2; }));
    }
    EXPECT_TRUE(job.wait_blocking().value().ok());
    EXPECT_EQ(count(path), 4u);
}

TEST_F(Fixture, UrgentReadRetriedAfterRateLimitOnTheFakeClock) {
    auto manual = std::make_shared<async::ManualClock>(GmailClient::now());
    auto clock = std::make_shared<requests::ToolkitClock>(manual, 0.0);
    scheduler = requests::Requests::make(clock);
    auto c = build(false);
    const std::string path = "users/me/labels";
    server.inject(gd::Fault::http(429).on("GET", path).with_retry_after("1"));
    auto job = rt.spawn(labels(c, kUrgent));
    // The retry waits in the scheduler for the cool-down and for quota, on the fake clock.
    ASSERT_TRUE(eventually([&] { return count(path) == 1 && manual->sleepers() > 0; }));
    for (int i = 0; i < 200 && !job.is_finished(); ++i) {
        if (manual->sleepers() > 0)
            manual->advance(std::chrono::milliseconds(250));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto r = job.wait_blocking().value();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(count(path), 2u);
}

TEST_F(Fixture, RateLimitWithRetryAfterInBothForms) {
    ASSERT_TRUE(run(labels(client)).ok());
    // Delta seconds.
    server.inject(gd::Fault::http(429).on("GET", "users/me/labels").with_retry_after("120"));
    const auto before = GmailClient::now();
    auto r = run(labels(client));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Quota);
    ASSERT_TRUE(r.error().retry_at);
    EXPECT_NEAR(static_cast<double>(*r.error().retry_at - before), 120000.0, 2000.0);
    EXPECT_NEAR(static_cast<double>(client->cooldown_until()),
                static_cast<double>(*r.error().retry_at), 5.0);
    ASSERT_TRUE(store->saved());
    EXPECT_FALSE(store->saved()->daily_limit);
    // During the cool-down an ordinary request is refused without reaching Gmail.
    server.clear_requests();
    auto refused = run(labels(client));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, GmailErrorKind::Quota);
    EXPECT_EQ(server.requests().size(), 0u);

    // An HTTP date, on a fresh scheduler.
    scheduler = requests::Requests::make(std::make_shared<requests::SystemClock>());
    auto c2 = build(false);
    const std::int64_t target = (GmailClient::now() / 1000 + 7200) * 1000;
    const std::time_t secs = static_cast<std::time_t>(target / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    server.inject(gd::Fault::http(429, gd::ErrorShape::RateLimit)
                      .on("GET", "users/me/labels")
                      .with_retry_after(date));
    auto d = run(labels(c2));
    ASSERT_FALSE(d.ok());
    ASSERT_TRUE(d.error().retry_at);
    EXPECT_NEAR(static_cast<double>(*d.error().retry_at), static_cast<double>(target), 5.0);
}

TEST_F(Fixture, DailyLimitCoolsDownEveryRequest) {
    ASSERT_TRUE(run(labels(client)).ok());
    server.inject(gd::Fault::http(403, gd::ErrorShape::DailyLimit).on("GET", "users/me/labels"));
    auto r = run(labels(client, kUrgent));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().daily_limit);
    EXPECT_EQ(r.error().message, kDailyLimitMessage);
    ASSERT_TRUE(store->saved());
    EXPECT_TRUE(store->saved()->daily_limit);
    EXPECT_GE(store->saved()->duration_ms, 3'599'000);
    EXPECT_GE(client->cooldown_until(), GmailClient::now() + 3'590'000);
    server.clear_requests();
    auto urgent = run(labels(client, kUrgent));
    ASSERT_FALSE(urgent.ok());
    EXPECT_EQ(urgent.error().message, kDailyLimitMessage);
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(Fixture, ReadOnlyAndWorkWindow) {
    auto ro = build(true, true);
    auto writing = [](std::shared_ptr<GmailClient> c) -> Task<GmailResult<nlohmann::json>> {
        auto t =
            c->safe_request<nlohmann::json>("users/me/labels", {}, std::string(R"({"name":"x"})"),
                                            requests::Ticket::make(0), "POST", 5, 0);
        co_return co_await std::move(t);
    };
    auto w = run(writing(ro));
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message, kReadOnlyMessage);
    EXPECT_EQ(count("users/me/labels"), 0u);

    auto work = limit::WorkLimit::make();
    EXPECT_FALSE(work->remaining());
    EXPECT_TRUE(work->admit_dispatch().ok());
    client->set_work_limit(work);
    client->set_work_limit(limit::WorkLimit::make());  // the first stays
    EXPECT_TRUE(run(labels(client)).ok());
    work->close();
    EXPECT_EQ(work->remaining(), std::chrono::steady_clock::duration::zero());
    server.clear_requests();
    auto stopped = run(labels(client));
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, GmailErrorKind::Stopped);
    EXPECT_EQ(stopped.error().message, "Mail checks stopped until Parvex is open again.");
    EXPECT_EQ(server.requests().size(), 0u);
    // A client without a window goes on.
    EXPECT_TRUE(run(labels(build(false))).ok());
    // A deadline 10 s ahead admits work but no more dispatches.
    limit::WorkLimit soon(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    EXPECT_TRUE(soon.admit().ok());
    EXPECT_FALSE(soon.admit_dispatch().ok());
}

TEST_F(Fixture, LabelChangeRepeatsOnlyWhenNothingLeft) {
    ASSERT_TRUE(run(labels(client)).ok());
    auto ids = server.message_ids();
    ASSERT_TRUE(
        server
            .add_message({.raw = "From: a@b.c\r\nTo: user@example.com\r\nSubject: s\r\n\r\nhi\r\n"})
            .ok());
    const auto id = server.message_ids().front();
    const std::string path = "users/me/messages/" + id + "/modify";
    const std::string body = R"({"addLabelIds":["STARRED"],"removeLabelIds":[]})";
    auto calls = std::make_shared<std::vector<bool>>();
    auto mu = std::make_shared<std::mutex>();
    auto change = [&](Claim claim) {
        auto t = client->post_label_change(path, body, 5, 0, std::move(claim));
        return rt.spawn(std::move(t)).wait_blocking().value();
    };

    // Applied, then the answer lost: never repeated, maybe sent.
    server.inject(gd::Fault::of(gd::Fault::Kind::AppliedThenLost).on("POST", path));
    auto lost = change(recording_claim(calls, mu));
    ASSERT_FALSE(lost.ok());
    EXPECT_TRUE(lost.error().maybe_sent);
    EXPECT_EQ(count(path), 1u);
    EXPECT_EQ(*calls, std::vector<bool>{true});

    // A 400 answer: not repeated.
    calls->clear();
    server.inject(gd::Fault::http(400).on("POST", path));
    auto refused = change(recording_claim(calls, mu));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().maybe_sent);
    EXPECT_EQ(count(path), 2u);

    // 401: one forced refresh and one repeat, with the claim undone in between.
    calls->clear();
    const int refreshes = tokens->refreshes.load();
    server.inject(gd::Fault::http(401).on("POST", path));
    auto after_refresh = change(recording_claim(calls, mu));
    EXPECT_TRUE(after_refresh.ok());
    EXPECT_EQ(tokens->refreshes.load(), refreshes + 1);
    EXPECT_EQ(*calls, (std::vector<bool>{true, false, true}));

    // Connections refused four times: four claims and three undos, the last error returned.
    calls->clear();
    ASSERT_TRUE(server.set_refusing(true).ok());
    auto offline = change(recording_claim(calls, mu));
    ASSERT_TRUE(server.set_refusing(false).ok());
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error().kind, GmailErrorKind::Offline);
    EXPECT_FALSE(offline.error().maybe_sent);
    EXPECT_EQ(*calls, (std::vector<bool>{true, false, true, false, true, false, true}));

    // A failing claim: nothing is sent.
    server.clear_requests();
    Claim failing = [](bool) -> Task<GmailResult<void>> {
        co_return parvex_base::Err{
            GmailError::with_message(GmailErrorKind::Invalid, "database is locked")};
    };
    auto unclaimed = change(failing);
    ASSERT_FALSE(unclaimed.ok());
    EXPECT_EQ(unclaimed.error().message, "database is locked");
    EXPECT_EQ(count(path), 0u);

    // A batch answered 204 is not read.
    auto batch = client->post_label_change_answered(
        "users/me/messages/batchModify", R"({"ids":[")" + id + R"("],"addLabelIds":["STARRED"]})",
        50, 0, true, recording_claim(calls, mu));
    auto b = rt.spawn(std::move(batch)).wait_blocking().value();
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(b->is_null());
}

TEST_F(Fixture, SendIsNeverRepeated) {
    ASSERT_TRUE(run(labels(client)).ok());
    const std::string raw = "From: user@example.com\r\nTo: x@y.z\r\nSubject: hi\r\n\r\nbody\r\n";
    auto send = [&](std::function<bool()> gate) {
        auto t = client->send_gated(raw, std::nullopt, std::nullopt, 0, std::move(gate));
        return rt.spawn(std::move(t)).wait_blocking().value();
    };
    const std::string path = "users/me/messages/send";

    auto sent = send(nullptr);
    ASSERT_EQ(sent.kind, SendOutcome::Kind::Sent);
    EXPECT_TRUE(sent.receipt.id && sent.receipt.thread_id);
    EXPECT_EQ(count(path), 1u);

    server.inject(gd::Fault::of(gd::Fault::Kind::AppliedThenLost).on("POST", path));
    auto lost = send(nullptr);
    EXPECT_EQ(lost.kind, SendOutcome::Kind::Failed);
    ASSERT_TRUE(lost.error);
    EXPECT_TRUE(lost.error->maybe_sent);
    EXPECT_EQ(count(path), 2u);

    server.inject(gd::Fault::http(500).on("POST", path));
    EXPECT_EQ(send(nullptr).kind, SendOutcome::Kind::Failed);
    EXPECT_EQ(count(path), 3u);

    auto stopped = send([] { return true; });
    EXPECT_EQ(stopped.kind, SendOutcome::Kind::Refused);
    EXPECT_EQ(stopped.error->kind, GmailErrorKind::Stopped);
    EXPECT_EQ(count(path), 3u);

    server.inject(gd::Fault::http(401).on("POST", path));
    auto unauthorised = send(nullptr);
    EXPECT_EQ(unauthorised.kind, SendOutcome::Kind::Refused);
    EXPECT_EQ(tokens->invalidations.load(), 1);
    EXPECT_EQ(count(path), 4u);

    // A 429 answer starts the cool-down and is not repeated.
    server.inject(gd::Fault::http(429).on("POST", path).with_retry_after("30"));
    auto limited = send(nullptr);
    EXPECT_EQ(limited.kind, SendOutcome::Kind::Refused);
    EXPECT_EQ(limited.error->kind, GmailErrorKind::Quota);
    EXPECT_EQ(count(path), 5u);
    EXPECT_GT(client->cooldown_until(), 0);

    ASSERT_TRUE(server.set_refusing(true).ok());
    auto offline = send(nullptr);
    ASSERT_TRUE(server.set_refusing(false).ok());
    // Refused by the cool-down before anything is sent.
    EXPECT_EQ(offline.kind, SendOutcome::Kind::Refused);
}

// A token source whose header value cannot be sent (it holds a line break).
class BrokenTokens final : public TokenSource {
  public:
    Task<GmailResult<std::string>> authorization() override {
        co_return std::string("Bearer abc\r\nX-Injected: 1");
    }
    Task<GmailResult<void>> refresh() override { co_return GmailResult<void>{}; }
    void invalidate() override {}
};

TEST_F(Fixture, AWriteThatCannotBeBuiltIsRefusedAsNeverSent) {
    ClientConfig config;
    config.base_url = server.base_url();
    config.retry_base_delay = std::chrono::milliseconds(0);
    auto made =
        GmailClient::make(rt.executor(), config, std::make_shared<BrokenTokens>(), scheduler);
    ASSERT_TRUE(made.ok());
    auto c = std::move(made).value();  // unbound: no identity check first

    // The claim runs before the HTTP client builds the request; the refusal to build it is
    // still known not to have left the machine.
    std::atomic<int> gate_calls{0};
    auto t = c->send_gated("From: a@b.c\r\n\r\nx", std::nullopt, std::nullopt, 0, [&] {
        gate_calls.fetch_add(1);
        return false;
    });
    auto sent = rt.spawn(std::move(t)).wait_blocking().value();
    EXPECT_EQ(gate_calls.load(), 1);
    EXPECT_EQ(sent.kind, SendOutcome::Kind::Refused);
    ASSERT_TRUE(sent.error);
    EXPECT_FALSE(sent.error->maybe_sent);

    auto written = run(c->post_once_method("PATCH", "users/me/labels/Label_1", "{}", 5, 0));
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.error().maybe_sent);
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(Fixture, ClosingTheWindowSparesADispatchedWrite) {
    ASSERT_TRUE(run(labels(client)).ok());
    auto work = limit::WorkLimit::make();
    client->set_work_limit(work);
    const std::string path = "users/me/labels/Label_1";
    server.inject(gd::Fault::of(gd::Fault::Kind::Stall).on("PATCH", path));
    auto first = rt.spawn(client->post_once_method("PATCH", path, R"({"name":"n"})", 5, 0));
    for (int i = 0; i < 5000 && server.stalled_count() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(server.stalled_count(), 1u);
    // The second write waits for the exclusive lane; closing the window cuts it off unsent.
    auto second = rt.spawn(client->post_once_method("PATCH", path, R"({"name":"m"})", 5, 0));
    for (int i = 0; i < 5000 && scheduler->counters().waiting == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    work->close();
    auto s = second.wait_blocking().value();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, GmailErrorKind::Stopped);
    server.release_stalled();
    auto f = first.wait_blocking().value();
    ASSERT_FALSE(f.ok());
    EXPECT_NE(f.error().kind, GmailErrorKind::Stopped);
    EXPECT_TRUE(f.error().maybe_sent);
    EXPECT_EQ(count(path), 1u);
}

}  // namespace
