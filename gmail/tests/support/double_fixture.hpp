// A Gmail API double on 127.0.0.1, a runtime, and a client of its mailbox, for the tests of the
// Gmail operations. Mail enters the double as ordinary RFC 5322 text.
#pragma once

#include "parvex_gmail/client.hpp"

#include <parvex_base/async/runtime.hpp>
#include <parvex_tools/gmail_double/server.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace parvex_gmail::testing {

namespace gd = parvex_tools::gmail_double;
using client::GmailClient;
using client::Task;
using client::TokenSource;
using requests::GmailResult;

// Hands out the double's tokens; refreshes by asking the double for new ones.
class DoubleTokens final : public TokenSource {
  public:
    explicit DoubleTokens(gd::Server& server)
        : server_(server), token_(server.issue_tokens().access_token) {}
    Task<GmailResult<std::string>> authorization() override {
        std::lock_guard lock(mu_);
        co_return "Bearer " + token_;
    }
    Task<GmailResult<void>> refresh() override {
        refreshes.fetch_add(1);
        auto fresh = server_.issue_tokens().access_token;
        std::lock_guard lock(mu_);
        token_ = std::move(fresh);
        co_return GmailResult<void>{};
    }
    void invalidate() override { invalidations.fetch_add(1); }

    std::atomic<int> refreshes{0};
    std::atomic<int> invalidations{0};

  private:
    gd::Server& server_;
    std::mutex mu_;
    std::string token_;
};

inline std::string mail(const std::string& subject, const std::string& body,
                        const std::string& extra_headers = "") {
    static std::atomic<int> serial{0};
    return "From: Ann Sender <ann@example.org>\r\nTo: user@example.com\r\nSubject: " + subject +
           "\r\nDate: Mon, 2 Jan 2023 10:00:00 +0000\r\nMessage-ID: <m" +
           std::to_string(++serial) + "@example.org>\r\n" + extra_headers +
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

class DoubleFixture : public ::testing::Test {
  protected:
    explicit DoubleFixture(gd::Options options = {}) : server(std::move(options)) {}

    gd::Server server;
    parvex_base::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 1}};
    std::shared_ptr<DoubleTokens> tokens;
    std::shared_ptr<requests::Requests> scheduler;
    std::shared_ptr<GmailClient> client;

    void SetUp() override {
        auto started = server.start();
        ASSERT_TRUE(started.ok()) << "cannot start the Gmail double: " << started.error().message;
        tokens = std::make_shared<DoubleTokens>(server);
        scheduler = requests::Requests::make(std::make_shared<requests::SystemClock>());
        client = build();
        ASSERT_TRUE(client);
    }

    std::shared_ptr<GmailClient> build(bool read_only = false) {
        client::ClientConfig config;
        config.base_url = server.base_url();
        config.retry_base_delay = std::chrono::milliseconds(0);
        config.read_only = read_only;
        auto made = GmailClient::make(rt.executor(), config, tokens, scheduler);
        if (!made.ok()) {
            ADD_FAILURE() << "cannot make the client: " << made.error().message;
            return nullptr;
        }
        auto c = std::move(made).value();
        c->bind_account("gmail:user@example.com");
        return c;
    }

    template <typename T>
    T run(Task<T> task) {
        return rt.spawn(std::move(task)).wait_blocking().value();
    }

    // Adds a message and answers its conversation id.
    std::string add(const std::string& subject, const std::string& body = "Hello.",
                    std::vector<std::string> labels = {"INBOX", "UNREAD"},
                    std::optional<std::string> thread = std::nullopt,
                    const std::string& extra_headers = "") {
        gd::NewMessage m;
        m.raw = mail(subject, body, extra_headers);
        m.label_ids = std::move(labels);
        m.thread_id = std::move(thread);
        auto id = server.add_message(m);
        EXPECT_TRUE(id.ok());
        return server.thread_of(*id).value_or("");
    }

    std::size_t count(const std::string& path) { return server.requests_to(path).size(); }
};

inline bool eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 10000 && !cond(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cond();
}

}  // namespace parvex_gmail::testing
