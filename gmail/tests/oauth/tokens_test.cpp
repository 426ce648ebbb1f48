// The token source of a mailbox against the double's token endpoint: freshness, one refresh per
// expiry, saving before use, failures that change nothing, signing out; and Gmail requests that
// carry its tokens through expiry and revocation.
#include "parvex_gmail/oauth.hpp"

#include "../support/double_fixture.hpp"

#include <parvex_base/async/clock.hpp>

#include <gtest/gtest.h>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::oauth;
using namespace parvex_gmail::testing;

const GoogleClient kTokensClient{"parvex-test-client.apps.googleusercontent.com", "parvex-test-secret"};

// A memory vault whose writes can be refused.
class FlakyVault final : public CredentialVault {
  public:
    Task<GmailResult<std::optional<Auth>>> read(std::string key) override {
        auto reading = inner.read(std::move(key));
        co_return co_await std::move(reading);
    }
    Task<GmailResult<void>> write(std::string key, Auth auth) override {
        writes.fetch_add(1);
        if (refuse.load())
            co_return parvex_base::Err{GmailError::with_message(GmailErrorKind::Invalid, "locked")};
        auto writing = inner.write(std::move(key), std::move(auth));
        co_return co_await std::move(writing);
    }
    Task<GmailResult<void>> remove(std::string key) override {
        auto removing = inner.remove(std::move(key));
        co_return co_await std::move(removing);
    }
    MemoryVault inner;
    std::atomic<bool> refuse{false};
    std::atomic<int> writes{0};
};

class TokenSourceTest : public DoubleFixture {
  protected:
    std::shared_ptr<parvex_base::async::ManualClock> clock =
        std::make_shared<parvex_base::async::ManualClock>(1'700'000'000'000);
    std::shared_ptr<FlakyVault> vault = std::make_shared<FlakyVault>();

    Auth signed_in(std::optional<std::int64_t> expiry) {
        auto issued = server.issue_tokens();
        Auth a;
        a.client_id = kTokensClient.client_id;
        a.tokens.access_token = issued.access_token;
        a.tokens.refresh_token = issued.refresh_token;
        a.tokens.scope = "granted";
        a.tokens.token_type = "Bearer";
        a.tokens.expiry_date = expiry;
        return a;
    }
    std::shared_ptr<OAuthTokens> source(Auth a, std::string token_url = "") {
        auto made = OAuthTokens::make(rt.executor(), "gmail:user@example.com", kTokensClient, std::move(a),
                                      vault, token_url.empty() ? server.token_url() : token_url,
                                      clock);
        EXPECT_TRUE(made.ok());
        return std::move(made).value();
    }
    std::size_t token_requests() { return count("/token"); }
    std::optional<Auth> stored() {
        return run(vault->read("gmail:user@example.com")).value();
    }
};

TEST_F(TokenSourceTest, FreshTokensAreUsedAndDueOnesRefreshedOnce) {
    const auto now = clock->wall_ms();
    struct Case {
        const char* name;
        std::optional<std::int64_t> expiry;
        bool refreshes;
    };
    const std::vector<Case> cases = {
        {"expiring exactly within the margin", now + kRefreshMarginMs, true},
        {"one millisecond later", now + kRefreshMarginMs + 1, false},
        {"no expiry known", std::nullopt, false},
        {"expired", now - 1, true},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        auto auth = signed_in(c.expiry);
        auto src = source(auth);
        auto header = run(src->authorization());
        ASSERT_TRUE(header.ok()) << c.name << ": " << header.error();
        EXPECT_EQ(token_requests(), c.refreshes ? 1u : 0u) << c.name;
        EXPECT_EQ(*header == "Bearer " + *auth.tokens.access_token, !c.refreshes) << c.name;
        if (c.refreshes) {
            // Saved before use: the vault holds what the header carries.
            auto kept = stored();
            ASSERT_TRUE(kept) << c.name;
            EXPECT_EQ("Bearer " + *kept->tokens.access_token, *header) << c.name;
            EXPECT_EQ(kept->tokens.expiry_date, now + 3599 * 1000) << c.name;
            EXPECT_EQ(kept->tokens.refresh_token, auth.tokens.refresh_token) << c.name;
            EXPECT_EQ(kept->tokens.token_type, "Bearer") << c.name;
        }
    }
    // invalidate() makes the next authorization refresh; four callers at once cause one refresh.
    server.clear_requests();
    auto src = source(signed_in(std::nullopt));
    src->invalidate();
    std::vector<parvex_base::async::JoinHandle<GmailResult<std::string>>> jobs;
    for (int i = 0; i < 4; ++i)
        jobs.push_back(rt.spawn(src->authorization()));
    std::set<std::string> headers;
    for (auto& j : jobs)
        headers.insert(j.wait_blocking().value().value());
    EXPECT_EQ(headers.size(), 1u);
    EXPECT_EQ(token_requests(), 1u);
    // A forced refresh always asks the endpoint.
    ASSERT_TRUE(run(src->refresh()).ok());
    EXPECT_EQ(token_requests(), 2u);
}

TEST_F(TokenSourceTest, WhatARefreshAnswerLeavesOut) {
    auto src = source(signed_in(0));
    server.inject(gd::Fault::raw(200, "application/json",
                                 R"({"access_token":"new","token_type":"bearer"})")
                      .on("POST", "/token"));
    ASSERT_TRUE(run(src->authorization()).ok());
    auto a = run(src->auth());
    EXPECT_EQ(a.tokens.access_token, "new");
    EXPECT_TRUE(a.tokens.refresh_token);
    EXPECT_EQ(a.tokens.scope, "granted");       // kept
    EXPECT_EQ(a.tokens.expiry_date, std::nullopt);  // no expires_in: no expiry
    EXPECT_EQ(a.tokens.token_type, "Bearer");   // the answer's type is not kept
}

TEST_F(TokenSourceTest, RefusedVaultWriteKeepsTheTokensAndTriesAgain) {
    auto src = source(signed_in(0));
    vault->refuse = true;
    auto first = run(src->authorization());
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().kind, GmailErrorKind::Authentication);
    EXPECT_EQ(first.error().message, kUnsavedMessage);
    auto second = run(src->authorization());
    EXPECT_EQ(second.error().message, kUnsavedMessage);
    EXPECT_EQ(vault->writes.load(), 2);
    EXPECT_EQ(token_requests(), 1u);
    vault->refuse = false;
    auto third = run(src->authorization());
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(token_requests(), 1u);  // the token refreshed earlier, no new refresh
    EXPECT_EQ("Bearer " + *stored()->tokens.access_token, *third);
}

TEST_F(TokenSourceTest, FailedRefreshesChangeNothing) {
    struct Case {
        const char* name;
        std::optional<gd::Fault> fault;
        bool revoke;
        GmailErrorKind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"revoked refresh token", std::nullopt, true, GmailErrorKind::Authentication,
         std::string(kSignInAgainMessage)},
        {"HTML answer with 200", gd::Fault::raw(200, "text/html", "<html/>"),
         false, GmailErrorKind::Offline, "Can't reach Gmail. Check your connection."},
        {"503 page", gd::Fault::raw(503, "text/html", "<html/>"), false, GmailErrorKind::Server,
         std::string(kTokenServiceDownMessage)},
        {"429 with any code", gd::Fault::oauth(429, "invalid_grant"), false,
         GmailErrorKind::Server, std::string(kTokenServiceDownMessage)},
        {"400 temporarily_unavailable", gd::Fault::oauth(400, "temporarily_unavailable"), false,
         GmailErrorKind::Server, std::string(kTokenServiceDownMessage)},
        {"401 invalid_client", gd::Fault::oauth(401, "invalid_client"), false,
         GmailErrorKind::Authentication, std::string(kRetiredClientMessage)},
        {"connection reset", gd::Fault::of(gd::Fault::Kind::Reset), false, GmailErrorKind::Offline,
         "Can't reach Gmail. Check your connection."},
    };
    for (const auto& c : cases) {
        server.clear_faults();
        auto before = signed_in(0);
        ASSERT_TRUE(run(vault->write("gmail:user@example.com", before)).ok());
        if (c.revoke)
            server.revoke_refresh_tokens();
        if (c.fault) {
            auto f = *c.fault;
            server.inject(f.on("POST", "/token"));
        }
        auto src = source(before);
        auto r = run(src->authorization());
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
        EXPECT_FALSE(r.error().status) << c.name;
        EXPECT_EQ(run(src->auth()), before) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }
    // No refresh token, and an unparsable endpoint.
    auto none = signed_in(0);
    none.tokens.refresh_token.reset();
    EXPECT_EQ(run(source(none)->refresh()).error().message, kSignInAgainMessage);
    auto bad = run(source(signed_in(0), "not a url")->refresh());
    EXPECT_EQ(bad.error().kind, GmailErrorKind::Invalid);
    EXPECT_EQ(bad.error().message, kBadTokenUrlMessage);
}

TEST_F(TokenSourceTest, SignedOutHandsOutNothingUntilRestored) {
    auto src = source(signed_in(std::nullopt));
    ASSERT_TRUE(run(src->authorization()).ok());
    run(src->sign_out());
    EXPECT_TRUE(src->signed_out());
    auto refused = run(src->authorization());
    EXPECT_EQ(refused.error().message, kSignedOutMessage);
    EXPECT_EQ(run(src->refresh()).error().message, kSignedOutMessage);
    EXPECT_TRUE(run(src->auth()).tokens.access_token);  // still answers
    src->restore();
    EXPECT_TRUE(run(src->authorization()).ok());
}

TEST_F(TokenSourceTest, InvalidateWhileBusyChangesNothing) {
    auto src = source(signed_in(std::nullopt));
    server.inject(gd::Fault::of(gd::Fault::Kind::Stall).on("POST", "/token"));
    auto busy = rt.spawn(src->refresh());
    ASSERT_TRUE(eventually([&] { return server.stalled_count() == 1; }));
    src->invalidate();  // the lock is held by the refresh: no effect
    server.release_stalled();
    EXPECT_FALSE(busy.wait_blocking().value().ok());
    EXPECT_EQ(run(src->auth()).tokens.expiry_date, std::nullopt);
    src->invalidate();
    EXPECT_EQ(run(src->auth()).tokens.expiry_date, 0);
}

TEST_F(TokenSourceTest, GmailRequestsThroughExpiryAndRevocation) {
    auto src = source(signed_in(std::nullopt));
    auto made = GmailClient::make(rt.executor(), {.base_url = server.base_url()}, src,
                                  requests::Requests::make(std::make_shared<requests::SystemClock>()));
    ASSERT_TRUE(made.ok());
    auto gmail = std::move(made).value();
    ASSERT_TRUE(run(gmail->profile(0)).ok());
    // The access token expires at Google before its known expiry: the 401 refreshes once.
    server.expire_access_tokens();
    server.clear_requests();
    ASSERT_TRUE(run(gmail->profile(0)).ok());
    EXPECT_EQ(token_requests(), 1u);
    EXPECT_EQ(stored(), run(src->auth()));
    // Revoked: the refresh after the 401 is refused and nothing stored is removed.
    const auto kept = stored();
    server.expire_access_tokens();
    server.revoke_refresh_tokens();
    auto r = run(gmail->profile(0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Authentication);
    EXPECT_EQ(r.error().message, kSignInAgainMessage);
    EXPECT_EQ(stored(), kept);
}

TEST(MemoryVaultTest, ReadWriteRemove) {
    parvex_base::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
    MemoryVault vault;
    auto run = [&](auto task) { return rt.spawn(std::move(task)).wait_blocking().value(); };
    EXPECT_EQ(run(vault.read("k")).value(), std::nullopt);
    EXPECT_TRUE(run(vault.remove("k")).ok());
    Auth a{"id", {}};
    a.tokens.access_token = "t";
    EXPECT_TRUE(run(vault.write("k", a)).ok());
    EXPECT_EQ(run(vault.read("k")).value(), a);
    EXPECT_TRUE(run(vault.remove("k")).ok());
    EXPECT_EQ(run(vault.read("k")).value(), std::nullopt);
}

TEST(AuthJson, RoundTripAndRequiredKeys) {
    Auth a{"client", {}};
    a.tokens.refresh_token = "r";
    a.tokens.expiry_date = -5;
    const auto text = parvex_base::json::to_text(a);
    EXPECT_EQ(text, R"({"clientId":"client","tokens":{"refresh_token":"r","expiry_date":-5}})");
    auto back = parvex_base::json::read_text<Auth>(text, parvex_base::json::Duplicates::Refuse);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, a);
    EXPECT_FALSE(
        parvex_base::json::read_text<Auth>(R"({"clientId":"c"})", parvex_base::json::Duplicates::Refuse)
            .ok());
    auto nulls = parvex_base::json::read_text<Auth>(
        R"({"clientId":"c","tokens":{"access_token":null,"scope":"s"}})",
        parvex_base::json::Duplicates::Refuse);
    ASSERT_TRUE(nulls.ok());
    EXPECT_FALSE(nulls->tokens.access_token);
}

}  // namespace
