#include "parvex_gmail/client.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

namespace http = parvex_base::http;
using namespace parvex_gmail;
using namespace parvex_gmail::client;

http::Response answer(int status, std::string body, http::Headers headers = {}) {
    http::Response r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

TEST(AnswerTest, EmptyAndNullAnswersByType) {
    // 204 without a body reads as null: fine for the types without a record, not for records.
    EXPECT_TRUE(GmailClient::read_json<NoAnswer>(answer(204, ""), false).ok());
    EXPECT_TRUE(GmailClient::read_json<Ignored>(answer(204, ""), false).ok());
    auto j = GmailClient::read_json<nlohmann::json>(answer(204, ""), false);
    ASSERT_TRUE(j.ok());
    EXPECT_TRUE(j->is_null());
    auto p = GmailClient::read_json<Profile>(answer(204, ""), true);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().message, kUnreadableMessage);
    EXPECT_TRUE(p.error().maybe_sent);
    // 200 with an empty body is unreadable for every type.
    EXPECT_FALSE(GmailClient::read_json<Ignored>(answer(200, ""), false).ok());
    EXPECT_FALSE(GmailClient::read_json<NoAnswer>(answer(200, "{}"), false).ok());
    EXPECT_TRUE(GmailClient::read_json<NoAnswer>(answer(200, " null \r\n"), false).ok());
    EXPECT_FALSE(GmailClient::read_json<nlohmann::json>(answer(200, "{} x"), false).ok());
    // The profile needs its address.
    EXPECT_FALSE(GmailClient::read_json<Profile>(answer(200, R"({"historyId":"1"})"), false).ok());
    auto ok = GmailClient::read_json<Profile>(
        answer(200, R"({"emailAddress":"a@b.c","historyId":"9"})"), false);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->email_address, "a@b.c");
}

TEST(AnswerTest, LimitStatusAndRetryAfter) {
    EXPECT_TRUE(GmailClient::read_json_limited<nlohmann::json>(answer(200, "[1]"), 3, false).ok());
    auto over = GmailClient::read_json_limited<nlohmann::json>(answer(200, "[1] "), 3, false);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, GmailErrorKind::Oversized);
    // The limit comes before the status.
    auto over_error = GmailClient::read_json_limited<nlohmann::json>(answer(500, "xxxx"), 3, false);
    EXPECT_EQ(over_error.error().kind, GmailErrorKind::Oversized);

    auto with_ra =
        GmailClient::read_json<nlohmann::json>(answer(429, "", {{"Retry-After", "3600"}}), false);
    ASSERT_TRUE(with_ra.error().retry_at);
    EXPECT_GE(*with_ra.error().retry_at, GmailClient::now() + 3'599'000);
    // A value with a byte outside visible ASCII counts as absent.
    auto bad_ra =
        GmailClient::read_json<nlohmann::json>(answer(503, "", {{"Retry-After", "36\x01"}}), true);
    EXPECT_FALSE(bad_ra.error().retry_at);
    EXPECT_TRUE(bad_ra.error().maybe_sent);
    // A body that is not UTF-8 still reaches the status mapping.
    auto bin = GmailClient::read_json<nlohmann::json>(answer(404, "\xff\xfe label"), false);
    EXPECT_EQ(bin.error().kind, GmailErrorKind::Invalid);
    EXPECT_EQ(bin.error().status, 404);
}

TEST(AnswerTest, AccountIds) {
    EXPECT_EQ(GmailClient::account_id_for("  User@Example.COM\t"), "gmail:user@example.com");
    EXPECT_EQ(GmailClient::account_id_for(""), "gmail:");
    // Unicode white space and the full lower-case mapping, as the bound id is made.
    EXPECT_EQ(GmailClient::account_id_for("\xC2\xA0\xC3\x84rger@Example.DE\xE3\x80\x80"),
              "gmail:\xC3\xA4rger@example.de");
}

}  // namespace
