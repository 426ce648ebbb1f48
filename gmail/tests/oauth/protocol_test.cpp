// The token endpoint protocol: requests of both grants, strict answer reading, the outcome of
// every kind of answer the endpoint (here the double) can give.
#include "parvex_gmail/oauth.hpp"
#include "parvex_gmail/oauth_protocol.hpp"

#include "../support/double_fixture.hpp"

#include <parvex_mime/base64.hpp>

#include <gtest/gtest.h>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::oauth;
using namespace parvex_gmail::oauth::protocol;
using namespace parvex_gmail::testing;
using Kind = ExchangeOutcome::Kind;

TEST(OAuthErrorCode, OnlyKnownCodesPassExactly) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"invalid_grant", "invalid_grant"},   {"INVALID_GRANT", "other"},
        {"invalid_grant ", "other"},          {"admin_policy_enforced", "admin_policy_enforced"},
        {"redirect_uri_mismatch", "other"},   {"", "other"},
        {"temporarily_unavailable", "temporarily_unavailable"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oauth_error_code(c.in), c.out) << c.in;
}

TEST(TokenRequest, FormBodyAndClientAuthentication) {
    struct Case {
        const char* name;
        GoogleClient client;
        TokenGrant grant;
        std::string body;
        std::string authorization;  // empty: no header
    };
    const std::vector<Case> cases = {
        {"refresh with a secret", {"id", "secret"}, RefreshToken{"1//r t"},
         "grant_type=refresh_token&refresh_token=1%2F%2Fr+t",
         "Basic " + parvex_mime::base64::encode("id:secret")},
        {"refresh without a secret", {"id", ""}, RefreshToken{"r"},
         "grant_type=refresh_token&refresh_token=r&client_id=id", ""},
        {"code with a secret", {"a:b c", "s~*"}, AuthorizationCode{"4/x", "v", "http://127.0.0.1:9"},
         "grant_type=authorization_code&code=4%2Fx&code_verifier=v&redirect_uri=http%3A%2F%2F127.0."
         "0.1%3A9",
         "Basic " + parvex_mime::base64::encode("a%3Ab+c:s%7E*")},
        {"code without a secret", {"id", ""}, AuthorizationCode{"c", "v", "u"},
         "grant_type=authorization_code&code=c&code_verifier=v&client_id=id&redirect_uri=u", ""},
    };
    for (const auto& c : cases) {
        auto r = token_request("http://127.0.0.1:1/token", c.client, c.grant);
        EXPECT_EQ(r.method, "POST") << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        EXPECT_EQ(r.headers.get("Authorization").value_or(""), c.authorization) << c.name;
        EXPECT_EQ(r.headers.get("Accept"), "application/json") << c.name;
        EXPECT_EQ(r.headers.get("Content-Type"), "application/x-www-form-urlencoded") << c.name;
    }
}

TEST(TokenAnswers, ReadStrictly) {
    std::string deep = R"({"access_token":"a","token_type":"b","x":)";
    for (int i = 0; i < 128; ++i)
        deep += "[";
    for (int i = 0; i < 128; ++i)
        deep += "]";
    deep += "}";
    struct Case {
        const char* name;
        std::string body;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"complete", R"( {"access_token":"a","token_type":"Bearer","expires_in":3599,"scope":"s","id_token":"i"} )",
         true},
        {"leading line feed", "\n\r\t{\"access_token\":\"a\",\"token_type\":\"x\"}", true},
        {"no token_type", R"({"access_token":"a"})", false},
        {"fractional expires_in", R"({"access_token":"a","token_type":"b","expires_in":1.5})",
         false},
        {"negative expires_in", R"({"access_token":"a","token_type":"b","expires_in":-1})", false},
        {"text after the object", R"({"access_token":"a","token_type":"b"} x)", false},
        {"a repeated key", R"({"access_token":"a","access_token":"b","token_type":"b"})", false},
        {"an array", R"(["a","b"])", false},
        {"nested 129 deep", deep, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(token_response(c.body).has_value(), c.reads) << c.name;
    EXPECT_TRUE(error_body(R"({"error":"invalid_grant","error_description":"d"})"));
    EXPECT_FALSE(error_body(R"({"error_description":"d"})"));
}

class Exchange : public DoubleFixture {
  protected:
    ExchangeOutcome refresh_with(const std::string& refresh_token) {
        auto http = http_client(rt.executor());
        EXPECT_TRUE(http.ok());
        return run(exchange(*http, server.token_url(),
                            GoogleClient{"parvex-test-client.apps.googleusercontent.com",
                                         "parvex-test-secret"},
                            RefreshToken{refresh_token}));
    }
};

TEST_F(Exchange, ClassifiesEveryKindOfAnswer) {
    const auto refresh = server.issue_tokens().refresh_token;
    const std::string usable = R"({"access_token":"a","token_type":"Bearer"})";
    std::string at_limit = R"({"access_token":"a","token_type":"Bearer","pad":")";
    at_limit += std::string(kMaxAnswerBytes - at_limit.size() - 2, 'x') + "\"}";
    ASSERT_EQ(at_limit.size(), kMaxAnswerBytes);
    std::string over_limit = at_limit;
    over_limit.insert(over_limit.size() - 2, "x");
    struct Case {
        const char* name;
        std::optional<gd::Fault> fault;
        Kind kind;
        std::optional<std::uint16_t> status;
    };
    const std::vector<Case> cases = {
        {"a real refresh", std::nullopt, Kind::Tokens, 200},
        {"HTML type with a JSON body", gd::Fault::raw(200, "text/html", usable), Kind::Unusable,
         200},
        {"no type at all", gd::Fault::raw(200, "", usable), Kind::Tokens, 200},
        {"JSON type in capitals with a charset",
         gd::Fault::raw(200, "Application/JSON; charset=utf-8", usable), Kind::Tokens, 200},
        {"empty 200", gd::Fault::raw(200, "application/json", ""), Kind::Unusable, 200},
        {"body of exactly 64 KiB", gd::Fault::raw(200, "application/json", at_limit), Kind::Tokens,
         200},
        {"one byte more", gd::Fault::raw(200, "application/json", over_limit), Kind::Unusable, 200},
        {"an oversized busy page", gd::Fault::raw(503, "text/html", std::string(70'000, 'x')),
         Kind::Unusable, 503},
        {"an oversized error body", gd::Fault::raw(400, "application/json", over_limit),
         Kind::Unusable, 400},
        {"an error body", gd::Fault::oauth(400, "invalid_grant"), Kind::Rejected, 400},
        {"another 2xx with an error body",
         gd::Fault::raw(201, "application/json", R"({"error":"x"})"), Kind::Rejected, 201},
        {"an HTML error page", gd::Fault::raw(400, "text/html", "<html>Bad</html>"), Kind::Unusable,
         400},
        {"a reset connection", gd::Fault::of(gd::Fault::Kind::Reset), Kind::Unusable, std::nullopt},
        {"a cut-off answer", gd::Fault::of(gd::Fault::Kind::CutBody), Kind::Unusable, std::nullopt},
    };
    for (const auto& c : cases) {
        server.clear_faults();
        if (c.fault) {
            auto f = *c.fault;
            server.inject(f.on("POST", "/token"));
        }
        auto outcome = refresh_with(refresh);
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
    }
    auto rejected = refresh_with("not a token");
    EXPECT_EQ(rejected.kind, Kind::Rejected);
    EXPECT_EQ(rejected.error.error, "invalid_grant");
    // Nothing listening: no status.
    ASSERT_TRUE(server.set_refusing(true).ok());
    EXPECT_EQ(refresh_with(refresh).kind, Kind::Unusable);
    ASSERT_TRUE(server.set_refusing(false).ok());
}

}  // namespace
