// An engine on a manual clock with one Gmail account connected to the Gmail API double on
// 127.0.0.1, for the tests of label changes sent to Gmail. Conversations are seeded in the double
// and copied into the store as a sync would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/engine_fixture.hpp"
#include "parvex_core/triage/actions.hpp"
#include "parvex_core/triage/apply.hpp"
#include "parvex_core/triage/hooks.hpp"
#include "parvex_gmail/mailbox.hpp"
#include "parvex_gmail/oauth.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_store/cache_budget.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_tools/gmail_double/server.hpp"

namespace triage_test {

namespace gd = parvex_tools::gmail_double;
using parvex_core::engine::Engine;
using parvex_core::engine::Session;
using parvex_model::label_progress::LabelProgress;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;
using parvex_model::operation::SendState;

inline constexpr const char* kAccount = "gmail:user@example.com";

// Hands out the double's access tokens.
class FixedTokens final : public parvex_gmail::client::TokenSource {
  public:
    explicit FixedTokens(gd::Server& server) : token_(server.issue_tokens().access_token) {}
    parvex_base::async::Task<parvex_gmail::requests::GmailResult<std::string>> authorization()
        override {
        co_return "Bearer " + token_;
    }
    parvex_base::async::Task<parvex_gmail::requests::GmailResult<void>> refresh() override {
        co_return parvex_gmail::requests::GmailResult<void>{};
    }
    void invalidate() override {}

  private:
    std::string token_;
};

// Waits (up to about ten seconds) for work on the runtime to reach a state.
inline bool eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 10000 && !cond(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cond();
}

inline std::string raw_mail(const std::string& subject, const std::string& from) {
    static std::atomic<int> serial{0};
    return "From: Sender <" + from + ">\r\nTo: user@example.com\r\nSubject: " + subject +
           "\r\nDate: Mon, 2 Jan 2023 10:00:00 +0000\r\nMessage-ID: <t" + std::to_string(++serial) +
           "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
}

class TriageDoubleTest : public parvex_core::testing::EngineFixture {
  public:
    gd::Server server{gd::Options{}};
    std::shared_ptr<parvex_gmail::oauth::MemoryVault> vault =
        std::make_shared<parvex_gmail::oauth::MemoryVault>();
    parvex_gmail::oauth::GoogleClient google{gd::Options{}.client_id, gd::Options{}.client_secret};
    std::shared_ptr<Session> session;
    std::shared_ptr<parvex_gmail::client::GmailClient> client;
    // Reads conversations for seeding the store, paced on the real clock so that seeding never
    // waits for the engine's manual clock.
    std::shared_ptr<parvex_gmail::client::GmailClient> loader;

    parvex_core::engine::EngineConfig double_config() {
        auto c = config();
        c.gmail_base = server.base_url();
        c.token_endpoint = server.token_url();
        c.google = google;
        c.vault = vault;
        c.hooks = std::make_shared<parvex_core::triage::TriageHooks>();
        return c;
    }

    void SetUp() override {
        // Gmail's retry times come from the real clock: start the engine's clock there too.
        manual->set_wall_ms(parvex_gmail::client::GmailClient::now());
        ASSERT_TRUE(server.start().ok());
        ASSERT_NO_FATAL_FAILURE(open_store());
        // Every test seeds conversations, and the store takes no new mail on a nearly full disk:
        // stop here rather than run a test on an empty mailbox.
        auto accounting = store->accounting();
        auto room = store->blocking_atomic([accounting](parvex_store::Connection& db) {
            return parvex_store::cache_budget::assert_disk_capacity(db, *accounting, 0);
        });
        ASSERT_TRUE(room.ok()) << "cannot seed the store: " << room.error().message();
        store->set_overlay(&parvex_core::triage::payload::pending_on_top);
        ASSERT_TRUE(store->ensure_account(kAccount, "user@example.com", "gmail").get().ok());
        engine = Engine::make(rt, *store, double_config());
        session = install(kAccount, "user@example.com", "gmail");
        ASSERT_TRUE(session);
        ASSERT_NO_FATAL_FAILURE(connect());
        parvex_gmail::client::ClientConfig loading;
        loading.base_url = server.base_url();
        auto made = parvex_gmail::client::GmailClient::make(
            rt.executor(), loading, std::make_shared<FixedTokens>(server),
            parvex_gmail::requests::Requests::make(
                std::make_shared<parvex_gmail::requests::SystemClock>()));
        ASSERT_TRUE(made.ok());
        loader = std::move(made).value();
        loader->bind_account(kAccount);
    }

    void connect() {
        const auto issued = server.issue_tokens();
        parvex_gmail::oauth::Auth auth;
        auth.client_id = google.client_id;
        auth.tokens.access_token = issued.access_token;
        auth.tokens.refresh_token = issued.refresh_token;
        auth.tokens.token_type = "Bearer";
        auth.tokens.expiry_date = parvex_gmail::client::GmailClient::now() + 3'000'000;
        auto tokens = parvex_gmail::oauth::OAuthTokens::make(rt.executor(), kAccount, google, auth,
                                                             vault, server.token_url());
        ASSERT_TRUE(tokens.ok());
        auto made = engine->client(*tokens, session->requests);
        ASSERT_TRUE(made.ok());
        client = std::move(made).value();
        ASSERT_TRUE(session->set_gmail(client, *tokens).ok());
    }

    // The engine's wall clock now, in ms.
    std::int64_t wall() const { return manual->wall_ms(); }

    // A conversation of `count` messages in the double, each with the labels given.
    std::string seed(const std::string& subject, int count = 1,
                     std::vector<std::string> labels = {"INBOX", "UNREAD"},
                     const std::string& from = "ann@example.org") {
        std::optional<std::string> thread;
        for (int i = 0; i < count; ++i) {
            gd::NewMessage m;
            m.raw = raw_mail(subject, from);
            m.label_ids = labels;
            m.thread_id = thread;
            auto id = server.add_message(m);
            EXPECT_TRUE(id.ok());
            thread = server.thread_of(*id);
        }
        return thread.value_or("");
    }

    // Copies the double's conversation into the store, as the sync does, and forgets the
    // requests that took.
    Thread load(const std::string& thread_id) {
        auto read = run(loader->read_thread(thread_id, parvex_gmail::requests::Ticket::make(0)));
        EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().message);
        Thread t = read.ok() ? *read : Thread{};
        auto put = store->blocking_atomic([t](parvex_store::Connection& db) {
            return parvex_store::mailbox::put_thread(db, kAccount, t);
        });
        EXPECT_TRUE(put.ok()) << (put.ok() ? "" : put.error().message());
        server.clear_requests();  // the tests count what triage asks of Gmail
        return stored(thread_id);
    }

    Thread stored(const std::string& thread_id) {
        auto t = store->thread(kAccount, thread_id).get();
        EXPECT_TRUE(t.ok());
        return t.ok() && *t ? **t : Thread{};
    }

    std::vector<Operation> operations() {
        auto ops = store->operations(kAccount).get();
        EXPECT_TRUE(ops.ok());
        return ops.ok() ? *ops : std::vector<Operation>{};
    }

    Operation only_operation() {
        auto ops = operations();
        EXPECT_EQ(ops.size(), 1u);
        return ops.empty() ? Operation{} : ops.back();
    }

    // The double's labels of every message of a conversation, sorted.
    std::vector<std::vector<std::string>> gmail_labels(const std::string& thread_id) {
        std::vector<std::vector<std::string>> out;
        auto ids = server.message_ids();
        std::reverse(ids.begin(), ids.end());  // oldest first
        for (const auto& id : ids) {
            if (server.thread_of(id) != thread_id)
                continue;
            auto labels = server.labels_of(id);
            std::sort(labels.begin(), labels.end());
            out.push_back(labels);
        }
        return out;
    }

    std::vector<std::string> message_ids_of(const std::string& thread_id) {
        std::vector<std::string> out;
        for (const auto& m : stored(thread_id).messages)
            out.push_back(m.id);
        return out;
    }

    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // Applies `change_labels(stored, add, remove)` as a single triage change of the user.
    parvex_core::EngineResult<bool> change(const std::string& thread_id,
                                           std::vector<std::string> add,
                                           std::vector<std::string> remove,
                                           bool per_message = false) {
        Thread before = stored(thread_id);
        Thread after = parvex_model::labels::change_labels(before, add, remove);
        auto lock = run(session->mailbox_lock.lock());
        return run(parvex_core::triage::apply_change_locked(
            *engine, *session, thread_id, std::move(add), std::move(remove), std::move(before),
            std::move(after), parvex_core::triage::kInteractiveContext, per_message));
    }

    std::size_t requests_to(const std::string& path) { return server.requests_to(path).size(); }
};

}  // namespace triage_test
