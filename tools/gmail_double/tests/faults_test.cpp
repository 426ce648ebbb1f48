#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fixture.hpp"

namespace parvex_tools::gmail_double::testing {
namespace {

using nlohmann::json;

class GmailDoubleFaults : public DoubleTest {};

TEST_F(GmailDoubleFaults, StatusFaultsCarryGmailsErrorShapes) {
    struct Case {
        int status;
        ErrorShape shape;
        std::string reason;
        std::string message_part;
        std::string retry_after;
    };
    const std::vector<Case> cases = {
        {400, ErrorShape::FailedPrecondition, "failedPrecondition", "Mail service not enabled", ""},
        {400, ErrorShape::LabelNotFound, "invalidArgument", "Invalid label", ""},
        {401, ErrorShape::Standard, "authError", "invalid authentication credentials", ""},
        {403, ErrorShape::RateLimit, "rateLimitExceeded", "Rate Limit", ""},
        {403, ErrorShape::UserRateLimit, "userRateLimitExceeded", "User Rate Limit", ""},
        {403, ErrorShape::DailyLimit, "dailyLimitExceeded", "Daily Limit", "10"},
        {403, ErrorShape::DomainPolicy, "domainPolicy", "domain administrators", ""},
        {403, ErrorShape::Standard, "forbidden", "Forbidden", ""},
        {404, ErrorShape::Standard, "notFound", "not found", ""},
        {409, ErrorShape::Standard, "aborted", "exists", ""},
        {413, ErrorShape::Standard, "uploadTooLarge", "size exceeds", ""},
        {429, ErrorShape::Standard, "rateLimitExceeded", "Too many", "30"},
        {429, ErrorShape::RateLimit, "rateLimitExceeded", "Rate Limit",
         "Wed, 21 Oct 2026 07:28:00 GMT"},
        {429, ErrorShape::MailSending, "rateLimitExceeded", "(Mail sending)", ""},
        {500, ErrorShape::Standard, "backendError", "Internal error", ""},
        {503, ErrorShape::Standard, "backendError", "unavailable", "120"},
    };
    for (const auto& c : cases) {
        server->inject(Fault::http(c.status, c.shape)
                           .on("GET", "users/me/profile")
                           .with_retry_after(c.retry_after));
        auto res = client->get(api("profile"));
        SCOPED_TRACE(std::to_string(c.status) + " " + c.reason);
        EXPECT_EQ(res.status, c.status);
        json error = res.json()["error"];
        EXPECT_EQ(error["code"], c.status);
        EXPECT_EQ(error["errors"][0]["reason"], c.reason);
        EXPECT_NE(error["message"].get<std::string>().find(c.message_part), std::string::npos)
            << error.dump();
        EXPECT_EQ(res.header("retry-after"), c.retry_after);
        EXPECT_EQ(client->get(api("profile")).status, 200);  // the fault was used up
    }
}

TEST_F(GmailDoubleFaults, RawAnswersAreSentAsGiven) {
    struct Case {
        int status;
        std::string content_type, body;
    };
    const std::vector<Case> cases = {
        {200, "text/html; charset=utf-8", "<html>not json</html>"},
        {200, "", R"({"a":1})"},
        {400, "application/json", R"({"error":"invalid_grant"} trailing)"},
    };
    for (const auto& c : cases) {
        server->inject(Fault::raw(c.status, c.content_type, c.body).on("GET", "users/me/profile"));
        auto res = client->get(api("profile"));
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.header("content-type"), c.content_type);
        EXPECT_EQ(res.body, c.body);
    }
}

TEST_F(GmailDoubleFaults, FaultsMatchMethodAndPathSkipAndCount) {
    server->inject(Fault::http(503).on("GET", "users/me/threads*").after(1).count(2));
    std::vector<int> statuses;
    for (const char* path : {"threads", "threads/none", "labels", "threads", "threads"}) {
        statuses.push_back(client->get(api(path)).status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 503, 200, 503, 200}));
    EXPECT_EQ(client->post(api("threads/x/modify"), {{"addLabelIds", {"STARRED"}}}).status, 404);

    server->inject(Fault::http(500).on("", "/gmail/v1/users/me/labels").count(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client->get(api("labels")).status, 500);
    EXPECT_EQ(client->get(api("labels/INBOX")).status, 200);  // exact path only
    server->clear_faults();
    EXPECT_EQ(client->get(api("labels")).status, 200);

    // Faults apply to the OAuth endpoints too, with the token endpoint's own error body.
    server->inject(Fault::http(503).on("POST", "/token"));
    EXPECT_EQ(client->send("POST", "/token", "grant_type=refresh_token")->status, 503);
    server->inject(Fault::oauth(400, "admin_policy_enforced"));
    EXPECT_EQ(client->get(api("profile")).status, 200);  // only the token endpoint
    auto refused = client->send("POST", "/token", "grant_type=refresh_token");
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->json()["error"], "admin_policy_enforced");
}

TEST_F(GmailDoubleFaults, BrokenAnswers) {
    server->inject(Fault::of(Fault::Kind::Reset).on("GET", "users/me/profile"));
    auto reset = client->send("GET", api("profile"));
    EXPECT_FALSE(reset.ok());
    EXPECT_EQ(client->get(api("profile")).status, 200);  // a new connection works

    server->inject(Fault::of(Fault::Kind::CutBody).on("GET", "users/me/profile"));
    auto cut = client->send("GET", api("profile"));
    EXPECT_FALSE(cut.ok());

    server->inject(Fault::of(Fault::Kind::Oversized).with_size(100000));
    auto big = client->get(api("profile"));
    EXPECT_EQ(big.status, 200);
    EXPECT_EQ(big.body.size(), 100000u);
    EXPECT_TRUE(big.json().is_object());

    server->inject(Fault::of(Fault::Kind::MalformedJson));
    auto malformed = client->get(api("profile"));
    EXPECT_EQ(malformed.status, 200);
    EXPECT_TRUE(malformed.json().is_discarded());
}

TEST_F(GmailDoubleFaults, AppliedThenLostChangesTheMailboxButSendsNoAnswer) {
    std::string id = server->message_ids().back();
    server->inject(Fault::of(Fault::Kind::AppliedThenLost).on("POST", "users/me/messages/*"));
    auto lost = client->send("POST", api("messages/" + id + "/modify"),
                             json{{"addLabelIds", {"STARRED"}}}.dump());
    EXPECT_FALSE(lost.ok());
    auto labels = server->labels_of(id);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "STARRED"), labels.end());
}

TEST_F(GmailDoubleFaults, StalledRequestsWaitUntilReleased) {
    server->inject(Fault::of(Fault::Kind::Stall).on("GET", "users/me/history"));
    HttpClient other(server->port());
    other.set_bearer(server->issue_tokens().access_token);
    auto pending = std::async(std::launch::async,
                              [&] { return other.send("GET", api("history?startHistoryId=1")); });
    for (int i = 0; i < 10000 && server->stalled_count() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(server->stalled_count(), 1u);
    // Other connections are served meanwhile.
    EXPECT_EQ(client->get(api("profile")).status, 200);
    server->release_stalled();
    auto result = pending.get();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(server->stalled_count(), 0u);
    EXPECT_EQ(server->requests_to("users/me/history").size(), 1u);
}

TEST_F(GmailDoubleFaults, RefusedConnectionsThenListeningAgain) {
    ASSERT_TRUE(server->set_refusing(true).ok());
    HttpClient fresh(server->port());
    auto refused = fresh.send("GET", api("profile"));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("connect"), std::string::npos) << refused.error();
    EXPECT_FALSE(client->send("GET", api("profile")).ok());  // open connections were closed
    ASSERT_TRUE(server->set_refusing(false).ok());
    EXPECT_EQ(client->get(api("profile")).status, 200);
}

TEST_F(GmailDoubleFaults, RequestLogKeepsWhatWasSent) {
    server->clear_requests();
    auto token = server->issue_tokens().access_token;
    client->set_bearer(token);
    client->get(
        api("threads/a%2Fb?format=metadata&metadataHeaders=Subject&metadataHeaders=From"
            "&q=from%3A%22x%40y.z%22+lunch"));
    client->post(api("messages/batchModify"), {{"ids", {"1"}}, {"addLabelIds", {"STARRED"}}});
    auto log = server->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/gmail/v1/users/me/threads/a%2Fb");
    EXPECT_EQ(log[0].query,
              (std::vector<std::pair<std::string, std::string>>{{"format", "metadata"},
                                                                {"metadataHeaders", "Subject"},
                                                                {"metadataHeaders", "From"},
                                                                {"q", "from:\"x@y.z\" lunch"}}));
    EXPECT_EQ(log[0].param("metadataHeaders"), "Subject");
    EXPECT_EQ(log[0].authorization, "Bearer " + token);
    EXPECT_TRUE(log[0].body.empty());
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(json::parse(log[1].body)["addLabelIds"], json::array({"STARRED"}));
    EXPECT_EQ(log[1].content_type, "application/json");
    EXPECT_EQ(server->requests_to("users/me/threads/*").size(), 1u);
    EXPECT_EQ(server->requests_to("users/me/messages/batchModify").size(), 1u);
    // Both requests travelled on one kept-alive connection.
    EXPECT_EQ(client->connects(), 1);
    server->clear_requests();
    EXPECT_TRUE(server->requests().empty());
}

TEST(GmailDoubleLifecycle, StartsOnAFreePortAndStopsCleanly) {
    Server a, b;
    ASSERT_TRUE(a.start().ok());
    ASSERT_TRUE(b.start().ok());
    EXPECT_NE(a.port(), 0);
    EXPECT_NE(a.port(), b.port());
    EXPECT_EQ(a.base_url(), "http://127.0.0.1:" + std::to_string(a.port()) + "/gmail/v1/");
    EXPECT_EQ(a.token_url(), a.origin() + "/token");
    EXPECT_EQ(a.authorization_url(), a.origin() + "/o/oauth2/v2/auth");
    EXPECT_FALSE(a.start().ok());
    HttpClient client(a.port());
    EXPECT_EQ(client.get(api("profile")).status, 401);
    a.stop();
    EXPECT_FALSE(client.send("GET", api("profile")).ok());
    EXPECT_FALSE(a.start().ok());

    Options taken;
    taken.port = b.port();
    Server c(taken);
    EXPECT_FALSE(c.start().ok());
}

}  // namespace
}  // namespace parvex_tools::gmail_double::testing
