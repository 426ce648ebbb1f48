// Google sign-in and account disconnect over RPC: the demo-only refusal, one sign-in at a time
// with its operation in the shared slot, cancellation, and the disconnect that waits for an open
// sign-in to end.
#include "support.hpp"

namespace parvex_rpc::testing {
namespace {

// A product-mode engine with a Google client: a sign-in opens its loopback page and then waits in
// the browser step (the fixture's opener opens nothing) until it is cancelled.
struct SignInFixture : DemoEngineFixture {
    void SetUp() override {
        auto config = parvex_core::engine::EngineConfig::defaults();
        config.google = parvex_gmail::oauth::GoogleClient{"client.apps.googleusercontent.com",
                                                          "client-secret"};
        open(true, std::move(config));
    }

    // Waits for the sign-in's background work to end.
    void join_background() {
        for (auto& handle : shared->take_background())
            (void)handle.wait_blocking();
    }

    nlohmann::json operation() {
        auto op = shared->with_sign_in([](std::optional<rpc::ConnectOperationState>& slot) {
            return slot ? nlohmann::json(parvex_base::json::to_value(slot->summary()))
                        : nlohmann::json();
        });
        return op;
    }
};

TEST_F(DemoEngineFixture, SignInIsRefusedInIsolatedDemoMode) {
    for (const char* method : {"account.connect", "account.reconnect"}) {
        auto answer = call(method, {{"accountId", "demo"}});
        ASSERT_FALSE(answer.ok()) << method;
        EXPECT_EQ(answer.error().code, -32003) << method;
        EXPECT_EQ(answer.error().message,
                  "Gmail connection is unavailable in isolated demo mode. Open the product app to "
                  "connect an account.");
    }
    // Nothing is open to cancel or to hand a redirect to.
    auto cancel = call("account.connectCancel", {{"accountId", "demo"}});
    ASSERT_FALSE(cancel.ok());
    EXPECT_EQ(cancel.error().message, "This sign-in is no longer open.");
    auto callback = call("account.connectCallback", {{"accountId", "demo"},
                                                      {"operationId", "x"},
                                                      {"url", "http://127.0.0.1/?code=1"}});
    ASSERT_FALSE(callback.ok());
    EXPECT_EQ(callback.error().message, "This sign-in is no longer open.");
    EXPECT_EQ(code_of(call("account.connectCallback", {{"accountId", "demo"}, {"url", "x"}})),
              -32602);
    EXPECT_EQ(code_of(call("account.connectCancel", {{"accountId", "demo"}, {"operationId", nullptr}})),
              -32602);
}

TEST_F(SignInFixture, OneSignInRunsAndCancellingItEndsIt) {
    auto started = call("account.connect", {{"accountId", "demo"}});
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_TRUE((*started)["accepted"].get<bool>());
    const auto op = (*started)["operation"];
    EXPECT_EQ(op["state"], "running");
    EXPECT_EQ(op["kind"], "connect");
    EXPECT_EQ(op["message"], "Finish signing in with Google in your browser\u2026");
    const std::string id = op["id"].get<std::string>();

    // A second request joins the running sign-in instead of starting another.
    auto again = call("account.reconnect", {{"accountId", "demo"}});
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE((*again)["accepted"].get<bool>());
    EXPECT_EQ((*again)["operation"]["id"], id);

    // Disconnecting waits for the running connection to end.
    auto disconnect = call("account.disconnect", {{"accountId", "demo"}});
    ASSERT_FALSE(disconnect.ok());
    EXPECT_EQ(disconnect.error().message,
              "An account connection or switch is still running. Wait for it to finish.");

    // Cancelling another operation id changes nothing; cancelling this one ends it.
    auto wrong = call("account.connectCancel", {{"accountId", "demo"}, {"operationId", "other"}});
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message, "This sign-in is no longer open.");
    EXPECT_EQ(operation()["state"], "running");

    const auto before = shared->revision();
    auto cancelled = call("account.connectCancel", {{"accountId", "demo"}, {"operationId", id}});
    ASSERT_TRUE(cancelled.ok()) << cancelled.error().message;
    EXPECT_GT(shared->revision(), before);
    join_background();
    const auto ended = operation();
    EXPECT_EQ(ended["id"], id);
    EXPECT_EQ(ended["state"], "failed");
    EXPECT_EQ(ended["details"], "Error");
    EXPECT_FALSE(ended.contains("authorizationUrl"));
    // The connection stays on its account, and a second cancel finds nothing open.
    EXPECT_EQ(rpc->account_id(), "demo");
    auto twice = call("account.connectCancel", {{"accountId", "demo"}});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message, "This sign-in is no longer open.");

    // With the sign-in over, the engine's sign-in permit is free again.
    EXPECT_TRUE(engine->sign_in_gate.try_acquire().has_value());
}

// A build whose client failed its check at launch: the sign-in fails with that check's text.
struct UnusableClientFixture : SignInFixture {
    void SetUp() override {
        auto config = parvex_core::engine::EngineConfig::defaults();
        config.google_unavailable = "PARVEX_GOOGLE_CLIENT_SECRET is malformed. See docs/google-oauth.md.";
        open(true, std::move(config));
    }
};

TEST_F(UnusableClientFixture, SignInFailsWithTheLaunchCheckText) {
    auto started = call("account.connect", {{"accountId", "demo"}});
    ASSERT_TRUE(started.ok()) << started.error().message;
    join_background();
    const auto ended = operation();
    EXPECT_EQ(ended["state"], "failed");
    EXPECT_EQ(ended["message"], "PARVEX_GOOGLE_CLIENT_SECRET is malformed. See docs/google-oauth.md.");
}

TEST_F(SignInFixture, DisconnectChecksItsTarget) {
    EXPECT_EQ(code_of(call("account.disconnect", {{"accountId", "demo"}, {"targetAccountId", ""}})),
              -32602);
    auto unknown = call("account.disconnect", {{"accountId", "demo"}, {"targetAccountId", "nobody"}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, -32602);
    EXPECT_EQ(unknown.error().message, "Unknown account.");
    EXPECT_EQ(code_of(call("account.disconnect", {{"accountId", "demo-2"}})), -32001);

    // A sign-in the engine runs holds its permit: the disconnect waits for it too.
    auto permit = engine->sign_in_gate.try_acquire();
    ASSERT_TRUE(permit.has_value());
    auto held = call("account.disconnect", {{"accountId", "demo"}});
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().message, "Finish or cancel the sign-in open in your browser first.");
}

}  // namespace
}  // namespace parvex_rpc::testing
