// An engine connected to the Gmail API double: one Gmail account whose client holds the
// double's tokens.
#pragma once

#include "engine_fixture.hpp"

#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>
#include <parvex_tools/gmail_double/server.hpp>

#include <atomic>
#include <thread>
#include <mutex>

namespace parvex_core::testing {

namespace gd = parvex_tools::gmail_double;

inline std::string raw_mail(const std::string& from, const std::string& subject,
                            const std::string& body, const std::string& extra_headers = "") {
    return "From: " + from + "\r\nTo: user@example.com\r\nSubject: " + subject +
           "\r\nDate: Tue, 14 Nov 2023 10:00:00 +0000\r\n" + extra_headers +
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

inline constexpr std::string_view kAccount = "gmail:user@example.com";

struct GmailFixture : EngineFixture {
    gd::Server server{gd::Options{}};
    std::shared_ptr<engine::Session> session;

    std::shared_ptr<parvex_gmail::oauth::MemoryVault> vault =
        std::make_shared<parvex_gmail::oauth::MemoryVault>();
    parvex_gmail::oauth::GoogleClient google{gd::Options{}.client_id, gd::Options{}.client_secret};

    // Installed as the engine's hooks when set before SetUp.
    std::shared_ptr<engine::EngineHooks> hooks_override;
    // Installed as the engine's unsubscribe transport when set before SetUp.
    std::shared_ptr<unsubscribe::UnsubscribeTransport> unsubscribe_override;

    engine::EngineConfig gmail_config() const {
        auto c = config();
        if (hooks_override)
            c.hooks = hooks_override;
        if (unsubscribe_override)
            c.unsubscribe = unsubscribe_override;
        c.gmail_base = server.base_url();
        c.token_endpoint = server.token_url();
        c.authorization_endpoint = server.authorization_url();
        c.google = google;
        c.vault = vault;
        c.request_timeout = std::chrono::seconds(10);
        return c;
    }

    void SetUp() override {
        // Gmail's retry times come from the real clock: start the engine's clock there too.
        manual->set_wall_ms(parvex_gmail::client::GmailClient::now());
        auto started = server.start();
        ASSERT_TRUE(started.ok()) << "cannot start the Gmail double: " << started.error().message;
        ASSERT_NO_FATAL_FAILURE(open_store());
        engine = engine::Engine::make(rt, *store, gmail_config());
        auto ensured = store->blocking_atomic([](parvex_store::Connection& db) {
            return parvex_store::ensure_account(db, kAccount, "user@example.com", "gmail");
        });
        ASSERT_TRUE(ensured.ok()) << "cannot add the account: " << ensured.error().message();
        session = install(std::string(kAccount), "user@example.com", "gmail");
        ASSERT_TRUE(session);
        ASSERT_NO_FATAL_FAILURE(connect());
    }

    // Credentials as a finished sign-in leaves them.
    parvex_gmail::oauth::Auth signed_in_auth() {
        const auto issued = server.issue_tokens();
        parvex_gmail::oauth::Auth auth;
        auth.client_id = google.client_id;
        auth.tokens.access_token = issued.access_token;
        auth.tokens.refresh_token = issued.refresh_token;
        auth.tokens.token_type = "Bearer";
        auth.tokens.expiry_date = parvex_gmail::client::GmailClient::now() + 3'000'000;
        return auth;
    }

    void connect() {
        auto made = parvex_gmail::oauth::OAuthTokens::make(
            rt.executor(), std::string(kAccount), google, signed_in_auth(), vault,
            server.token_url());
        ASSERT_TRUE(made.ok()) << "cannot make the tokens: " << made.error().message;
        auto tokens = *made;
        auto client = engine->client(tokens, session->requests);
        ASSERT_TRUE(client.ok()) << "cannot make the Gmail client: " << client.error().message();
        auto set = session->set_gmail(*client, tokens);
        ASSERT_TRUE(set.ok()) << "cannot connect the session: " << set.error().message();
    }

    std::string add(const std::string& subject, std::vector<std::string> labels = {"INBOX",
                                                                                   "UNREAD"},
                    std::optional<std::string> thread_id = std::nullopt,
                    std::string from = "Ann Other <ann@example.org>",
                    std::string body = "Hello there.") {
        gd::NewMessage m;
        m.raw = raw_mail(from, subject, body);
        m.label_ids = std::move(labels);
        m.thread_id = std::move(thread_id);
        // Newest last, all within the last day.
        m.internal_date_ms = clock->wall() - 3'600'000 + (++added_ * 1000);
        auto id = server.add_message(m);
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : std::string();
    }
    int added_ = 0;
    std::string thread_of(const std::string& message_id) {
        return server.thread_of(message_id).value_or("");
    }

    // Runs a task while moving the manual clock on whenever something waits on it (the request
    // scheduler's quota pacing), so that many requests in a row do not wait for real time.
    template <typename T>
    T run_paced(async::Task<T> task) {
        auto handle = rt.spawn(std::move(task));
        while (!handle.is_finished()) {
            if (manual->sleepers() > 0)
                manual->advance(std::chrono::milliseconds(250));
            else
                std::this_thread::yield();
        }
        return std::move(handle).wait_blocking().value();
    }

    EngineResult<engine::SyncOutcome> sync() { return run(engine->sync(std::string(kAccount))); }
    // Turns until one catches up (at most `limit`).
    int sync_until_caught_up(int limit = 40) {
        for (int i = 1; i <= limit; ++i) {
            auto r = sync();
            EXPECT_TRUE(r.ok()) << r.error().message();
            if (!r.ok() || r->caught_up)
                return i;
        }
        return limit;
    }

    std::optional<parvex_model::mail::Thread> stored(const std::string& id) {
        auto r = store->blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::read_thread(db, kAccount, id);
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::nullopt;
    }
    std::vector<std::string> stored_ids() {
        auto r = store->blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::known_ids(db, kAccount);
        });
        EXPECT_TRUE(r.ok());
        auto ids = r.ok() ? r->first : std::vector<std::string>{};
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    void set_notifications(bool on) {
        auto r = store->blocking_atomic([on](parvex_store::Connection& db)
                                            -> parvex_store::StoreResult<void> {
            PARVEX_TRY(p, parvex_store::preferences::preferences(db, kAccount));
            p.notifications = on;
            return parvex_store::preferences::save_preferences(db, kAccount, p);
        });
        ASSERT_TRUE(r.ok());
    }
};

}  // namespace parvex_core::testing
