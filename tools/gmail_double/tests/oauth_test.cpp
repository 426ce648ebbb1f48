#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace parvex_tools::gmail_double::testing {
namespace {

using nlohmann::json;

const std::string kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const std::string kScope =
    "https://www.googleapis.com/auth/gmail.modify https://www.googleapis.com/auth/userinfo.profile";

std::string challenge(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr);
    return b64url(std::string(reinterpret_cast<const char*>(digest), len));
}

std::map<std::string, std::string> query_of(const std::string& url) {
    std::map<std::string, std::string> out;
    std::size_t q = url.find('?');
    std::string rest = q == std::string::npos ? "" : url.substr(q + 1);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t amp = rest.find('&', pos);
        std::string piece = rest.substr(pos, amp == std::string::npos ? rest.npos : amp - pos);
        std::size_t eq = piece.find('=');
        std::string value = piece.substr(eq + 1);
        std::string decoded;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '%' && i + 2 < value.size()) {
                decoded.push_back(
                    static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                decoded.push_back(value[i] == '+' ? ' ' : value[i]);
            }
        }
        out[piece.substr(0, eq)] = decoded;
        if (amp == std::string::npos)
            break;
        pos = amp + 1;
    }
    return out;
}

class GmailDoubleOAuth : public DoubleTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DoubleTest::SetUp());
        redirect = "http://127.0.0.1:54321";
    }

    // The authorization request as the engine builds it.
    HttpResponse authorize(const std::string& client_id, const std::string& verifier = kVerifier,
                           const std::string& method = "S256") {
        std::string target = "/o/oauth2/v2/auth?response_type=code&client_id=" + encode(client_id) +
                             "&state=st4te-x&code_challenge=" + challenge(verifier) +
                             "&code_challenge_method=" + method +
                             "&redirect_uri=" + encode(redirect) + "&scope=" + encode(kScope) +
                             "&access_type=offline&prompt=select_account+consent" +
                             "&include_granted_scopes=true";
        return client->get(target);
    }

    std::string code() {
        auto res = authorize(Options{}.client_id);
        EXPECT_EQ(res.status, 302);
        return query_of(res.header("location"))["code"];
    }

    HttpResponse token(const std::string& form, const std::string& basic = {}) {
        std::vector<std::pair<std::string, std::string>> headers = {
            {"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
        if (!basic.empty())
            headers.emplace_back("Authorization", "Basic " + basic);
        auto r = client->send("POST", "/token", form, headers);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : HttpResponse{};
    }

    std::string basic(const std::string& id, const std::string& secret) {
        return mime::base64_encode(encode(id) + ":" + encode(secret));
    }

    std::string exchange_form(const std::string& c, const std::string& verifier = kVerifier) {
        return "grant_type=authorization_code&code=" + encode(c) + "&code_verifier=" + verifier +
               "&redirect_uri=" + encode(redirect);
    }

    std::string redirect;
};

TEST_F(GmailDoubleOAuth, SignInRedirectsWithCodeAndStateThenTokensOpenTheMailbox) {
    auto res = authorize(Options{}.client_id);
    ASSERT_EQ(res.status, 302);
    std::string location = res.header("location");
    EXPECT_TRUE(location.starts_with(redirect + "?")) << location;
    auto params = query_of(location);
    EXPECT_EQ(params["state"], "st4te-x");
    ASSERT_FALSE(params["code"].empty());
    EXPECT_EQ(params["scope"], kScope);

    Options defaults;
    auto tokens =
        token(exchange_form(params["code"]), basic(defaults.client_id, defaults.client_secret));
    ASSERT_EQ(tokens.status, 200) << tokens.body;
    EXPECT_TRUE(tokens.header("content-type").starts_with("application/json"));
    json t = tokens.json();
    EXPECT_EQ(t["token_type"], "Bearer");
    EXPECT_EQ(t["expires_in"], 3599);
    EXPECT_EQ(t["scope"], kScope);
    ASSERT_TRUE(t["refresh_token"].is_string());

    client->set_bearer(t["access_token"]);
    EXPECT_EQ(client->get(api("profile")).status, 200);

    // A code is good for one exchange only.
    auto again =
        token(exchange_form(params["code"]), basic(defaults.client_id, defaults.client_secret));
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json()["error"], "invalid_grant");

    // Refreshing gives a new access token; expiring makes requests answer 401 until then.
    server->expire_access_tokens();
    EXPECT_EQ(client->get(api("profile")).status, 401);
    auto refreshed = token("grant_type=refresh_token&refresh_token=" + encode(t["refresh_token"]),
                           basic(defaults.client_id, defaults.client_secret));
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_FALSE(refreshed.json().contains("refresh_token"));
    EXPECT_NE(refreshed.json()["access_token"], t["access_token"]);
    client->set_bearer(refreshed.json()["access_token"]);
    EXPECT_EQ(client->get(api("profile")).status, 200);

    server->revoke_refresh_tokens();
    auto revoked = token("grant_type=refresh_token&refresh_token=" + encode(t["refresh_token"]),
                         basic(defaults.client_id, defaults.client_secret));
    EXPECT_EQ(revoked.status, 400);
    EXPECT_EQ(revoked.json()["error"], "invalid_grant");
}

TEST_F(GmailDoubleOAuth, TokenEndpointChecksVerifierClientAndRedirect) {
    Options d;
    struct Case {
        std::string name;
        std::string verifier;
        std::string basic;
        std::string redirect;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"wrong verifier", kVerifier + "x", basic(d.client_id, d.client_secret), redirect, 400,
         "invalid_grant"},
        {"wrong secret", kVerifier, basic(d.client_id, "nope"), redirect, 401, "invalid_client"},
        {"unknown client", kVerifier, basic("other.apps", d.client_secret), redirect, 401,
         "invalid_client"},
        {"no client authentication", kVerifier, "", redirect, 401, "invalid_client"},
        {"other redirect", kVerifier, basic(d.client_id, d.client_secret), "http://127.0.0.1:1",
         400, "redirect_uri_mismatch"},
    };
    for (const auto& c : cases) {
        std::string form = "grant_type=authorization_code&code=" + encode(code()) +
                           "&code_verifier=" + c.verifier + "&redirect_uri=" + encode(c.redirect);
        auto res = token(form, c.basic);
        EXPECT_EQ(res.status, c.status) << c.name;
        EXPECT_EQ(res.json()["error"], c.error) << c.name;
    }
    EXPECT_EQ(token("grant_type=password", basic(d.client_id, d.client_secret)).json()["error"],
              "unsupported_grant_type");
}

TEST(GmailDoubleOAuthPublicClient, AnEmptySecretLetsTheClientIdAloneAuthenticate) {
    Options options;
    options.client_secret = "";
    Server server(options);
    ASSERT_TRUE(server.start().ok());
    HttpClient client(server.port());
    std::string target =
        "/o/oauth2/v2/auth?response_type=code&client_id=" + encode(options.client_id) +
        "&state=s&code_challenge=" + challenge(kVerifier) +
        "&code_challenge_method=S256&redirect_uri=" + encode("http://127.0.0.1:9") +
        "&scope=" + encode(kScope);
    auto location = client.get(target).header("location");
    std::string form = "grant_type=authorization_code&code=" + encode(query_of(location)["code"]) +
                       "&code_verifier=" + kVerifier + "&client_id=" + encode(options.client_id) +
                       "&redirect_uri=" + encode("http://127.0.0.1:9");
    auto res = client.send("POST", "/token", form,
                           {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->status, 200) << res->body;
}

TEST_F(GmailDoubleOAuth, AuthorizationRefusals) {
    // Google's own error pages: no redirect for an unknown client or a foreign redirect URI.
    EXPECT_EQ(authorize("unknown.apps.googleusercontent.com").status, 401);
    redirect = "https://attacker.example/cb";
    EXPECT_EQ(authorize(Options{}.client_id).status, 400);
    redirect = "http://127.0.0.1:54321";

    // Errors the user or Google causes come back to the redirect URI with the state.
    auto plain = authorize(Options{}.client_id, kVerifier, "plain");
    EXPECT_EQ(query_of(plain.header("location"))["error"], "invalid_request");
    server->fail_next_authorization("access_denied");
    auto denied = query_of(authorize(Options{}.client_id).header("location"));
    EXPECT_EQ(denied["error"], "access_denied");
    EXPECT_EQ(denied["state"], "st4te-x");
    EXPECT_EQ(denied.count("code"), 0u);
    EXPECT_FALSE(query_of(authorize(Options{}.client_id).header("location"))["code"].empty());

    // A user who unticks the Gmail permission grants only the profile scope.
    server->set_granted_scope("https://www.googleapis.com/auth/userinfo.profile");
    auto params = query_of(authorize(Options{}.client_id).header("location"));
    Options d;
    auto tokens = token(exchange_form(params["code"]), basic(d.client_id, d.client_secret));
    EXPECT_EQ(tokens.json()["scope"], "https://www.googleapis.com/auth/userinfo.profile");
}

TEST(GmailDoubleOAuthLifetime, TokensPastTheirLifetimeAnswer401) {
    Options options;
    options.token_lifetime_seconds = 0;
    Server server(options);
    ASSERT_TRUE(server.start().ok());
    HttpClient client(server.port());
    client.set_bearer(server.issue_tokens().access_token);
    EXPECT_EQ(client.get(api("profile")).status, 401);
}

}  // namespace
}  // namespace parvex_tools::gmail_double::testing
