#include "parvex_gmail/error.hpp"

#include <parvex_base/http/error.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using K = GmailErrorKind;

constexpr std::int64_t kNow = 1'790'000'000'000;  // in 2026

TEST(GmailErrorTest, KindTablesAndConstructors) {
    EXPECT_EQ(parvex_gmail::kind_string(K::InvalidLabel), "gmail.invalid_label");
    EXPECT_EQ(parvex_gmail::kind_string(K::Stopped), "gmail.stopped");
    const auto e = GmailError::make(K::Cancelled);
    EXPECT_EQ(e.message, "Search cancelled.");
    EXPECT_FALSE(e.status || e.retry_at || e.reason || e.maybe_sent || e.daily_limit);
    EXPECT_EQ(GmailError::with_message(K::Invalid, "x").message, "x");
}

struct StatusCase {
    const char* name;
    std::uint16_t status;
    std::string body;
    std::optional<std::string> retry_after;
    K kind;
    std::string message;
    std::optional<std::string> reason;
    std::optional<std::int64_t> retry_at;
    bool daily = false;
    bool blocked = false;
};

std::string errors_body(const std::string& reasons_json, const std::string& message = "x") {
    return R"({"error":{"code":1,"message":")" + message + R"(","errors":)" + reasons_json + "}}";
}

TEST(GmailErrorTest, FromStatusTable) {
    const std::string rate = errors_body(R"([{"reason":"rateLimitExceeded"}])");
    const std::string daily = errors_body(R"([{"reason":"dailyLimitExceeded"}])");
    const StatusCase cases[] = {
        {"503 empty",
         503,
         "",
         std::nullopt,
         K::Server,
         "Gmail is temporarily unavailable.",
         {},
         {}},
        {"429 bare",
         429,
         "",
         std::nullopt,
         K::Quota,
         "Gmail's rate limit was reached. Try again later.",
         {},
         kNow},
        {"403 rate",
         403,
         rate,
         std::nullopt,
         K::Quota,
         "Gmail's rate limit was reached. Try again later.",
         {},
         kNow},
        {"403 daily", 403, daily, "10", K::Quota, std::string(parvex_gmail::kDailyLimitMessage),
         "daily_limit_exceeded", kNow + 3'600'000, true},
        {"429 sending",
         429,
         errors_body("[]", "User-rate limit exceeded (MAIL SENDING)"),
         std::nullopt,
         K::Invalid,
         "Gmail's sending limit for this account was reached. Try again later.",
         "mail_sending_limit",
         {}},
        {"400 gmail off",
         400,
         errors_body(R"([{"reason":"failedPrecondition"}])", "Mail service not enabled"),
         std::nullopt,
         K::Invalid,
         "This Google account does not have Gmail enabled.",
         "mail_service_disabled",
         {},
         false,
         true},
        {"400 off without reason",
         400,
         errors_body("[]", "Mail service not enabled"),
         std::nullopt,
         K::Invalid,
         "Gmail could not complete this request.",
         {},
         {}},
        {"403 domain",
         403,
         errors_body(R"([{"reason":"domainPolicy"}])"),
         std::nullopt,
         K::Invalid,
         "Your Google Workspace administrator has turned off Gmail access for apps.",
         "domain_policy",
         {},
         false,
         true},
        {"403 domain and rate", 403,
         errors_body(R"([{"reason":"domainPolicy"},{"reason":"rateLimitExceeded"}])"), std::nullopt,
         K::Quota, "Your Google Workspace administrator has turned off Gmail access for apps.",
         "domain_policy", kNow, false, true},
        {"invalid_grant",
         400,
         R"({"error":"invalid_grant"})",
         std::nullopt,
         K::Authentication,
         "Google needs you to sign in again.",
         {},
         {}},
        {"Invalid_Grant",
         400,
         R"({"error":"Invalid_Grant"})",
         std::nullopt,
         K::Invalid,
         "Gmail could not complete this request.",
         {},
         {}},
        {"404 label",
         404,
         R"({"error":{"message":"Label not found: X"}})",
         std::nullopt,
         K::InvalidLabel,
         "This Gmail label no longer exists.",
         {},
         {}},
        {"404 other",
         404,
         R"({"error":{"message":"Requested entity was not found."}})",
         std::nullopt,
         K::Invalid,
         "Gmail could not complete this request.",
         {},
         {}},
        {"403 label",
         403,
         R"({"error":{"message":"Invalid label"}})",
         std::nullopt,
         K::Permission,
         "Gmail denied this operation. Check account permissions.",
         {},
         {}},
        {"413 daily",
         413,
         daily,
         std::nullopt,
         K::Oversized,
         "This message is larger than Gmail's size limit.",
         "payload_too_large",
         {}},
        {"503 retry 0", 503, "", "0", K::Server, "Gmail is temporarily unavailable.", {}, {}},
        {"503 retry 1.5",
         503,
         "",
         " 1.5 ",
         K::Server,
         "Gmail is temporarily unavailable.",
         {},
         kNow + 1500},
        {"429 retry -5",
         429,
         "",
         "-5",
         K::Quota,
         "Gmail's rate limit was reached. Try again later.",
         {},
         kNow},
        {"429 retry NaN",
         429,
         "",
         "NaN",
         K::Quota,
         "Gmail's rate limit was reached. Try again later.",
         {},
         kNow},
        {"503 retry Infinity",
         503,
         "",
         "Infinity",
         K::Server,
         "Gmail is temporarily unavailable.",
         {},
         {}},
        {"503 past date",
         503,
         "",
         "Sun, 06 Nov 1994 08:49:37 GMT",
         K::Server,
         "Gmail is temporarily unavailable.",
         {},
         {}},
        {"trailing garbage",
         401 + 2,
         R"({"error":{"errors":[{"reason":"rateLimitExceeded"}]}} x)",
         std::nullopt,
         K::Permission,
         "Gmail denied this operation. Check account permissions.",
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> ra;
        if (c.retry_after)
            ra = *c.retry_after;
        const auto e = GmailError::from_status(c.status, c.body, ra, kNow);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.reason ? std::optional<std::string>(std::string(*e.reason)) : std::nullopt,
                  c.reason);
        EXPECT_EQ(e.retry_at, c.retry_at);
        EXPECT_EQ(e.daily_limit, c.daily);
        EXPECT_EQ(e.account_blocked, c.blocked);
        EXPECT_FALSE(e.maybe_sent);
    }
}

TEST(GmailErrorTest, DeeplyNestedBodyReadsAsNoBody) {
    // A 400 answer whose error member is nested 200,000 deep (400 KB, under the answer limit)
    // overflowed the stack while it was copied; now it is simply not Gmail's error shape.
    const std::size_t depth = 200'000;
    std::string body = R"({"error":)";
    body.append(depth, '[');
    body.append(depth, ']');
    body += "}";
    for (std::uint16_t status : {400, 403, 429}) {
        const auto deep = GmailError::from_status(status, body, std::nullopt, kNow);
        const auto none = GmailError::from_status(status, "", std::nullopt, kNow);
        EXPECT_EQ(deep.kind, none.kind) << status;
        EXPECT_EQ(deep.message, none.message) << status;
        EXPECT_EQ(deep.reason, none.reason) << status;
    }
    // A body just inside the limit is still read.
    std::string shallow = R"({"error":{"message":"Label name exists or conflicts","errors":)";
    shallow.append(200, '[');
    shallow.append(200, ']');
    shallow += "}}";
    EXPECT_EQ(GmailError::from_status(409, shallow, std::nullopt, kNow).kind,
              GmailError::from_status(409, R"({"error":{"message":"Label name exists or conflicts"}})",
                                      std::nullopt, kNow)
                  .kind);
}

TEST(GmailErrorTest, HttpDateForms) {
    const std::int64_t base = 784111777000;  // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", base},
        {"sun , 6 nov 1994 08:49:37 gmt", base},
        {"Sun, 06 Nov 1994 08:49:60 GMT", base + 22'000},
        {"Sun, 06 Nov 1994 08:49:37 +0200", base - 7'200'000},
        {"Sun, 06 Nov 1994 08:49:37 GMT (comment)", base},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", base},
        {"Sun Nov  6 08:49:37 1994", base},
        {"Sunday, 06-Nov-94 08:49:37 GMT", base},
        {"Sunday, 06-Nov-94 08:49:37 gmt", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parvex_gmail::http_date(c.text, kNow), c.ms);
    }
    // A two-digit year of this century, read in 2026.
    const auto d = parvex_gmail::http_date("Friday, 06-Nov-26 08:49:37 GMT", kNow);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, parvex_gmail::http_date("Fri, 06 Nov 2026 08:49:37 GMT", kNow));
}

TEST(GmailErrorTest, TransportErrors) {
    using parvex_base::http::ErrorKind;
    auto timeout = parvex_gmail::transport_error({ErrorKind::timeout_total, "t", true}, true);
    EXPECT_EQ(timeout.kind, K::Offline);
    EXPECT_EQ(timeout.message, "Gmail did not answer in time.");
    EXPECT_TRUE(timeout.maybe_sent);
    auto refused = parvex_gmail::transport_error({ErrorKind::connect, "c", false}, false);
    EXPECT_EQ(refused.kind, K::Offline);
    EXPECT_EQ(refused.message, "Can't reach Gmail. Check your connection.");
    EXPECT_FALSE(refused.maybe_sent);
}

}  // namespace
