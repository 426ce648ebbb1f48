#include "../support/gmail_fixture.hpp"

#include <parvex_base/http/client.hpp>
#include <parvex_store/cache.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace engine_connect_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;
using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_gmail::oauth::Auth;
using parvex_gmail::oauth::CredentialVault;
using parvex_gmail::requests::GmailResult;
namespace gd = parvex_tools::gmail_double;
namespace http = parvex_base::http;

// A browser that signs in at the double and follows its redirect to the loopback listener.
parvex_gmail::oauth::BrowserOpener double_browser(parvex_base::async::Runtime& rt) {
    return [&rt](std::string url) -> parvex_gmail::client::Task<GmailResult<void>> {
        auto client = http::Client::create(rt.executor());
        if (!client.ok())
            co_return parvex_base::Err{GmailError::make(GmailErrorKind::Offline)};
        http::Request at_google;
        at_google.url = url;
        auto asking = client->send(at_google);
        auto answer = co_await std::move(asking);
        if (!answer.ok() || answer->status != 302 || !answer->headers.get("location"))
            co_return parvex_base::Err{GmailError::make(GmailErrorKind::Offline)};
        http::Request back;
        back.url = std::string(*answer->headers.get("location"));
        auto returning = client->send(back);
        (void)co_await std::move(returning);
        co_return GmailResult<void>{};
    };
}

// A vault whose writes fail; with `replace`, the failing write still leaves something else.
class FailingVault final : public CredentialVault {
  public:
    explicit FailingVault(std::shared_ptr<parvex_gmail::oauth::MemoryVault> inner, bool replace)
        : inner_(std::move(inner)), replace_(replace) {}
    parvex_gmail::client::Task<GmailResult<std::optional<Auth>>> read(std::string key) override {
        auto r = inner_->read(std::move(key));
        co_return co_await std::move(r);
    }
    parvex_gmail::client::Task<GmailResult<void>> write(std::string key, Auth auth) override {
        if (replace_) {
            auth.tokens.access_token = "something else";
            auto w = inner_->write(std::move(key), std::move(auth));
            (void)co_await std::move(w);
        }
        co_return parvex_base::Err{GmailError::with_message(GmailErrorKind::Invalid, "Keychain locked.")};
    }
    parvex_gmail::client::Task<GmailResult<void>> remove(std::string key) override {
        auto r = inner_->remove(std::move(key));
        co_return co_await std::move(r);
    }

  private:
    std::shared_ptr<parvex_gmail::oauth::MemoryVault> inner_;
    bool replace_;
};

struct ConnectTest : GmailFixture {
    EngineResult<std::string> connect_via(std::optional<std::string> expected = std::nullopt,
                                          std::shared_ptr<SignInCancel> cancel = nullptr) {
        if (!cancel)
            cancel = std::make_shared<SignInCancel>();
        return run(engine->connect_via(parvex_gmail::oauth::LoopbackRoute{double_browser(rt)},
                                       cancel, std::move(expected)));
    }
    void reopen_with(EngineConfig c) {
        engine = Engine::make(rt, *store, std::move(c));
        session = install(std::string(kAccount), "user@example.com", "gmail");
        ASSERT_TRUE(session);
    }
};

TEST_F(ConnectTest, AFirstSignInConnectsTheAccountAndItSyncs) {
    // A fresh engine without the account.
    auto c = gmail_config();
    engine = Engine::make(rt, *store, c);
    auto r = connect_via();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, kAccount);
    auto s = *engine->session(std::string(kAccount));
    EXPECT_TRUE(s->connected());
    EXPECT_EQ(s->email, "user@example.com");
    auto stored = run(vault->read(std::string(kAccount)));
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->client_id, google.client_id);
    EXPECT_TRUE((*stored)->tokens.refresh_token.has_value());
    // The PKCE sign-in went through the double's token endpoint once for the code.
    EXPECT_FALSE(server.requests_to("/token").empty());
    add("Hello");
    auto turn = run(engine->sync(std::string(kAccount)));
    EXPECT_TRUE(turn.ok()) << turn.error().message();
}

TEST_F(ConnectTest, OneSignInAtATimeAndOnlyWhenConfigured) {
    auto held = engine->sign_in_gate.try_acquire();
    ASSERT_TRUE(held);
    EXPECT_EQ(connect_via().error().message(), "Sign-in is already open in your browser.");
    held->release();

    auto c = gmail_config();
    c.google.reset();
    ASSERT_NO_FATAL_FAILURE(reopen_with(c));
    auto r = connect_via();
    EXPECT_EQ(r.error().message(), "Google sign-in is not configured for this build.");
    EXPECT_EQ(r.error().error_kind(), "engine.user_facing");
}

TEST_F(ConnectTest, AReconnectMustYieldTheSameMailbox) {
    const auto old_client = session->gmail();
    auto wrong = connect_via("other@example.com");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message(), "Sign in with other@example.com to keep using this mailbox.");
    EXPECT_EQ(session->gmail(), old_client);
    EXPECT_FALSE(session->tokens()->signed_out());

    auto right = connect_via("  User@Example.COM ");
    ASSERT_TRUE(right.ok()) << right.error().message();
    EXPECT_NE(session->gmail(), old_client);
    EXPECT_EQ(session->sync_status(), background::SyncStatus{});
}

TEST_F(ConnectTest, CancellingBeforeTheCommitStopsIt) {
    auto cancel = std::make_shared<SignInCancel>();
    EXPECT_TRUE(cancel->cancel());
    auto r = connect_via(std::nullopt, cancel);
    EXPECT_EQ(r.error().message(), "Google sign-in was cancelled.");
    // After the commit a cancel has no effect.
    auto committed = std::make_shared<SignInCancel>();
    EXPECT_TRUE(committed->commit());
    EXPECT_FALSE(committed->cancel());
    EXPECT_TRUE(committed->commit());
}

TEST_F(ConnectTest, AFailedVaultWriteRestoresOrSignsOut) {
    // The vault is left as it was: the old token source works again.
    {
        auto c = gmail_config();
        c.vault = std::make_shared<FailingVault>(vault, false);
        ASSERT_NO_FATAL_FAILURE(reopen_with(c));
        ASSERT_NO_FATAL_FAILURE(connect());
        const auto old_tokens = session->tokens();
        auto r = connect_via();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), "Keychain locked.");
        EXPECT_EQ(session->tokens(), old_tokens);
        EXPECT_FALSE(old_tokens->signed_out());
        EXPECT_TRUE(session->connected());
        EXPECT_FALSE(session->sync_status().failing);
    }
    // The vault holds something else now: the account is left signed out with a message.
    {
        auto c = gmail_config();
        c.vault = std::make_shared<FailingVault>(vault, true);
        ASSERT_NO_FATAL_FAILURE(reopen_with(c));
        ASSERT_NO_FATAL_FAILURE(connect());
        auto r = connect_via();
        ASSERT_FALSE(r.ok());
        EXPECT_FALSE(session->connected());
        EXPECT_FALSE(session->tokens());
        EXPECT_EQ(session->unavailable(), std::string(kUnsafeCredentialsText));
        auto st = session->sync_status();
        EXPECT_TRUE(st.failing);
        EXPECT_TRUE(st.needs_sign_in);
        EXPECT_EQ(st.message, std::string(kUnsafeCredentialsText));
    }
}

TEST_F(ConnectTest, SigningInAgainResumesDownloadsPausedUntilSignIn) {
    auto paused = store->blocking_atomic([](parvex_store::Connection& db) {
        return parvex_store::cache::set_cache_settings(
            db, kAccount,
            parvex_model::cache::CacheSettings{parvex_model::cache::OfflineRange::of_days(30),
                                               true, true});
    });
    ASSERT_TRUE(paused.ok());
    session->backfill.backfill_error.set("Google needs you to sign in again.");
    const auto generation = session->backfill.cache_generation.load();
    ASSERT_TRUE(connect_via().ok());
    auto settings = store->blocking_with([](parvex_store::Connection& db) {
        return parvex_store::cache::cache_settings(db, kAccount);
    });
    EXPECT_FALSE(settings->paused);
    EXPECT_FALSE(settings->until_sign_in);
    EXPECT_EQ(settings->range, parvex_model::cache::OfflineRange::of_days(30));
    EXPECT_EQ(session->backfill.cache_generation.load(), generation + 1);
    EXPECT_FALSE(session->backfill.backfill_error.get());
}

TEST_F(ConnectTest, OpeningRestoresStoredCredentials) {
    struct Case {
        const char* name;
        std::function<void(EngineConfig&, parvex_gmail::oauth::MemoryVault&)> prepare;
        bool connected;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"stored for this client",
         [&](EngineConfig&, parvex_gmail::oauth::MemoryVault& v) {
             (void)run(v.write(std::string(kAccount), signed_in_auth()));
         },
         true, std::nullopt},
        {"nothing stored", [](EngineConfig&, parvex_gmail::oauth::MemoryVault&) {}, false,
         std::nullopt},
        {"no Google client in this build",
         [&](EngineConfig& c, parvex_gmail::oauth::MemoryVault& v) {
             c.google.reset();
             (void)run(v.write(std::string(kAccount), signed_in_auth()));
         },
         false, "Google sign-in is not configured for this build."},
        {"another client",
         [&](EngineConfig&, parvex_gmail::oauth::MemoryVault& v) {
             auto auth = signed_in_auth();
             auth.client_id = "retired.apps.googleusercontent.com";
             (void)run(v.write(std::string(kAccount), auth));
         },
         false, std::string(parvex_gmail::oauth::kRetiredClientMessage)},
    };
    engine.reset();
    session.reset();
    const auto data_dir = store->data_dir();
    store.reset();
    for (const auto& c : cases) {
        auto config = gmail_config();
        auto v = std::make_shared<parvex_gmail::oauth::MemoryVault>();
        config.vault = v;
        c.prepare(config, *v);
        auto opened = run(Engine::open(rt, data_dir, config));
        ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error().message();
        auto s = *(*opened)->session(std::string(kAccount));
        EXPECT_EQ(s->connected(), c.connected) << c.name;
        EXPECT_EQ(s->unavailable(), c.reason) << c.name;
    }
}

}  // namespace engine_connect_test
