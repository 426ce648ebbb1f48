// The product's launch configuration: the built-in client's checks in their order, trimming,
// and the failure text carried in place of the client.
#include <gtest/gtest.h>

#include <string>

#include "parvex_rpc/launch.hpp"

namespace parvex_rpc::testing {
namespace {

const std::string kLaunchClientId =
    "1234567890123-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
const std::string kLaunchSecret = "ABCDEF-abcdefghijklmnopqrstuvwxyz12";

constexpr const char* kNoClient =
    "Google sign-in is not configured for this build. Set PARVEX_GOOGLE_CLIENT_ID and "
    "PARVEX_GOOGLE_CLIENT_SECRET, then restart. See docs/google-oauth.md.";
constexpr const char* kBadId =
    "PARVEX_GOOGLE_CLIENT_ID is not a Google Desktop app client ID. See docs/google-oauth.md.";
constexpr const char* kNoSecret =
    "PARVEX_GOOGLE_CLIENT_SECRET is missing. Google requires it for Desktop app clients. See "
    "docs/google-oauth.md.";
constexpr const char* kBadSecret =
    "PARVEX_GOOGLE_CLIENT_SECRET is malformed. See docs/google-oauth.md.";

TEST(LaunchConfig, ClientChecksInTheirOrder) {
    struct Case {
        std::string id;
        std::string secret;
        const char* problem;  // none: usable
    };
    const Case cases[] = {
        {kLaunchClientId, kLaunchSecret, nullptr},
        {"", "", kNoClient},
        {" \t\u00a0", kLaunchSecret, kNoClient},
        {"not-a-client", "", kBadId},
        {kLaunchClientId, "", kNoSecret},
        {kLaunchClientId, "  ", kNoSecret},
        {kLaunchClientId, "ABC DEF", kBadSecret},
        {kLaunchClientId, "ABC\tDEF", kBadSecret},
        {kLaunchClientId, "ABC\u00a0DEF", kBadSecret},
        {kLaunchClientId, std::string("ABC\0DEF", 7), kBadSecret},
        {kLaunchClientId, std::string(4096, 'a'), nullptr},
        {kLaunchClientId, std::string(4097, 'a'), kBadSecret},
        {"  " + kLaunchClientId + "\n", "\u2003" + kLaunchSecret + " ", nullptr},
    };
    for (const auto& c : cases) {
        auto problem = launch::client_problem(c.id, c.secret);
        if (c.problem == nullptr)
            EXPECT_FALSE(problem.has_value()) << c.id << " / " << c.secret;
        else
            EXPECT_EQ(problem.value_or(""), c.problem) << c.id << " / " << c.secret;
    }
}

TEST(LaunchConfig, TrimmedClientOrItsFailureTextInTheConfiguration) {
    auto vault = std::make_shared<parvex_gmail::oauth::MemoryVault>();
    auto good = launch::product_engine_config(" " + kLaunchClientId, kLaunchSecret + "\n", vault);
    ASSERT_TRUE(good.google.has_value());
    EXPECT_EQ(good.google->client_id, kLaunchClientId);
    EXPECT_EQ(good.google->client_secret, kLaunchSecret);
    EXPECT_FALSE(good.google_unavailable.has_value());
    EXPECT_EQ(good.vault, vault);
    EXPECT_EQ(good.html_budget, std::chrono::seconds(2));

    auto bad = launch::product_engine_config(kLaunchClientId, "", vault);
    EXPECT_FALSE(bad.google.has_value());
    EXPECT_EQ(bad.google_unavailable.value_or(""), kNoSecret);
    EXPECT_EQ(bad.vault, vault);
}

}  // namespace
}  // namespace parvex_rpc::testing
