// One-click unsubscribe against the Gmail API double with a recording transport, the demo
// mailbox's manual routes, and the Inbox clean-up that may follow (with its undo entry).
#include "../support/gmail_fixture.hpp"

#include "parvex_core/unsubscribe/unsubscribe.hpp"

#include <parvex_store/budget.hpp>

#include <mutex>

namespace parvex_core::testing {
namespace {

using unsubscribe::UnsubscribeCleanup;
using unsubscribe::UnsubscribeStatus;

class FakeUnsubscribeTransport final : public unsubscribe::UnsubscribeTransport {
  public:
    std::mutex mu;
    std::map<std::string, std::vector<std::string>> names = {
        {"news.example.com", {"93.184.216.34"}}};
    std::uint16_t status = 200;
    std::vector<std::string> posts;

    async::Task<parvex_base::Result<std::vector<std::string>, std::string>> resolve(
        std::string host) override {
        std::lock_guard lock(mu);
        auto it = names.find(host);
        if (it == names.end())
            co_return parvex_base::Err{std::string("no such host")};
        co_return it->second;
    }
    async::Task<parvex_base::Result<std::uint16_t, std::string>> post(
        std::string url, std::string) override {
        std::lock_guard lock(mu);
        posts.push_back(std::move(url));
        co_return status;
    }
    std::size_t post_count() {
        std::lock_guard lock(mu);
        return posts.size();
    }
};

const std::string kVerifiedHeaders =
    "Authentication-Results: mx.google.com;\r\n       dkim=pass header.i=@news.example.com "
    "header.s=s1 header.b=AbCdEf12;\r\n       spf=pass smtp.mailfrom=news.example.com\r\n"
    "DKIM-Signature: v=1; a=rsa-sha256; d=news.example.com; s=s1;\r\n\t"
    "h=From:Subject:List-Unsubscribe:List-Unsubscribe-Post; bh=abc=; b=AbCdEf12345\r\n"
    "List-Unsubscribe: <mailto:leave@news.example.com>, <https://news.example.com/u?id=1>\r\n"
    "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n";

struct UnsubscribeTest : GmailFixture {
    std::shared_ptr<FakeUnsubscribeTransport> transport =
        std::make_shared<FakeUnsubscribeTransport>();

    void SetUp() override {
        unsubscribe_override = transport;
        ASSERT_NO_FATAL_FAILURE(GmailFixture::SetUp());
    }

    // A newsletter in the Inbox; answers (thread id, message id).
    std::pair<std::string, std::string> newsletter(const std::string& headers,
                                                   std::vector<std::string> labels = {"INBOX"}) {
        gd::NewMessage m;
        m.raw = raw_mail("News <news@news.example.com>", "Weekly news", "Read all about it.",
                         headers);
        m.label_ids = std::move(labels);
        m.internal_date_ms = clock->wall() - 60'000 + (++added_ * 1000);
        auto id = server.add_message(m);
        if (!id.ok()) {
            ADD_FAILURE() << "cannot add the newsletter: " << id.error().message;
            return {};
        }
        sync_until_caught_up();  // the conversation is stored, as when the user opens it
        return {thread_of(*id), *id};
    }
    EngineResult<unsubscribe::UnsubscribeResult> unsubscribe(
        const std::pair<std::string, std::string>& ids,
        UnsubscribeCleanup cleanup = UnsubscribeCleanup::None) {
        return run_paced(engine->unsubscribe(std::string(kAccount), ids.first, ids.second,
                                             cleanup));
    }
    std::optional<std::string> record(const std::string& message_id) {
        auto r = store->blocking_with([key = unsubscribe::preference_key(kAccount, message_id)](
                                          parvex_store::Connection& db) {
            return parvex_store::budget::preference(db, key);
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::nullopt;
    }
};

TEST_F(UnsubscribeTest, VerifiedSenderGetsOnePostRecordedBeforeItIsSent) {
    auto ids = newsletter(kVerifiedHeaders);
    auto r = unsubscribe(ids);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, UnsubscribeStatus::Accepted);
    EXPECT_EQ(r->message, "Unsubscribe request accepted. Delivery may take time to stop.");
    EXPECT_EQ(r->targets.size(), 2u);
    EXPECT_EQ(transport->posts, (std::vector<std::string>{"https://news.example.com/u?id=1"}));
    EXPECT_EQ(record(ids.second), "accepted");

    // Asked again: answered from the record, nothing sent.
    auto again = unsubscribe(ids);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->status, UnsubscribeStatus::Accepted);
    EXPECT_EQ(transport->post_count(), 1u);
}

TEST_F(UnsubscribeTest, StatusOfTheAnswerDecidesTheRecord) {
    struct Case {
        std::uint16_t status;
        UnsubscribeStatus want;
        const char* record;
    };
    const Case cases[] = {{204, UnsubscribeStatus::Accepted, "accepted"},
                          {302, UnsubscribeStatus::Failed, "failed"},
                          {503, UnsubscribeStatus::Unknown, "unknown"}};
    for (const auto& c : cases) {
        transport->status = c.status;
        auto ids = newsletter(kVerifiedHeaders);
        auto r = unsubscribe(ids);
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(r->status, c.want) << c.status;
        EXPECT_EQ(record(ids.second), c.record) << c.status;
    }
}

TEST_F(UnsubscribeTest, UnverifiedOrUnsafeSendersGetTheManualRoutes) {
    // No Authentication-Results of Gmail's: a forged one from the sender is not trusted.
    std::string forged = kVerifiedHeaders;
    forged.replace(forged.find("mx.google.com"), 13, "mx.evil.example");
    auto ids = newsletter(forged);
    auto r = unsubscribe(ids);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, UnsubscribeStatus::Fallback);
    EXPECT_EQ(r->message,
              "One-click unsubscribe is unavailable for this message. Choose a manual option.");
    EXPECT_EQ(r->targets.size(), 2u);

    transport->names["news.example.com"] = {"93.184.216.34", "10.1.2.3"};
    auto private_ids = newsletter(kVerifiedHeaders);
    auto p = unsubscribe(private_ids);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->status, UnsubscribeStatus::Fallback);
    EXPECT_EQ(p->message, "Unsafe unsubscribe address");
    EXPECT_FALSE(record(private_ids.second));
    EXPECT_EQ(transport->post_count(), 0u);

    session->clear_connection();
    auto signed_out = unsubscribe(private_ids);
    ASSERT_TRUE(signed_out.ok());
    EXPECT_EQ(signed_out->message,
              "Sign in to Google again for one-click unsubscribe, or choose a manual option.");

    auto missing = run(engine->unsubscribe(std::string(kAccount), "nothread", "nomessage",
                                           UnsubscribeCleanup::None));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "Message not found. Open the conversation again.");
}

TEST_F(UnsubscribeTest, ConcurrentRequestsShareOneAttempt) {
    auto ids = newsletter(kVerifiedHeaders);
    auto first = rt.spawn(engine->unsubscribe(std::string(kAccount), ids.first, ids.second,
                                              UnsubscribeCleanup::None));
    auto second = rt.spawn(engine->unsubscribe(std::string(kAccount), ids.first, ids.second,
                                               UnsubscribeCleanup::None));
    while (!first.is_finished() || !second.is_finished()) {
        if (manual->sleepers() > 0)
            manual->advance(std::chrono::milliseconds(250));
        else
            std::this_thread::yield();
    }
    auto a = std::move(first).wait_blocking().value();
    auto b = std::move(second).wait_blocking().value();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->status, UnsubscribeStatus::Accepted);
    EXPECT_EQ(b->status, UnsubscribeStatus::Accepted);
    EXPECT_EQ(a->message, b->message);
    EXPECT_EQ(transport->post_count(), 1u);
}

// The demo mailbox: manual routes only, and the clean-up made locally.
struct DemoUnsubscribeTest : EngineFixture {
    const std::string demo = "demo";
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EngineFixture::SetUp());
        auto r = store->blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::ensure_account(db, demo, "demo@parvex.invalid", "demo");
        });
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(install(demo, "demo@parvex.invalid", "demo"));
    }
    static parvex_model::mail::Message message(std::string id, std::string email,
                                               std::vector<std::string> labels,
                                               std::optional<std::string> list = std::nullopt) {
        parvex_model::mail::Message m;
        m.id = std::move(id);
        m.from = "Sender";
        m.email = std::move(email);
        m.to = "demo@parvex.invalid";
        m.labels = std::move(labels);
        m.date = 1'700'000'000'000;
        m.body = "Hello";
        m.list_unsubscribe = std::move(list);
        return m;
    }
    void put(parvex_model::mail::Thread t) {
        std::vector<std::string> all;
        for (const auto& m : t.messages)
            for (const auto& l : *m.labels)
                if (std::find(all.begin(), all.end(), l) == all.end())
                    all.push_back(l);
        t.labels = all;
        auto r = run(parvex_store::co_call(store->merge_remote_threads(demo, {t})));
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
};

TEST_F(DemoUnsubscribeTest, ManualRoutesAndTheCleanUpWithItsUndoEntry) {
    parvex_model::mail::Thread news;
    news.id = "t1";
    news.subject = "News";
    news.messages = {
        message("m1", "news@shop.example", {"INBOX"}, "<mailto:leave@shop.example>"),
        message("m2", " NEWS@Shop.Example ", {"INBOX", "UNREAD"}),
        message("m3", "friend@else.example", {"INBOX"}),
        message("m4", "news@shop.example", {"TRASH"}),
    };
    ASSERT_NO_FATAL_FAILURE(put(news));
    auto r = run(engine->unsubscribe(demo, "t1", "m1", UnsubscribeCleanup::Trash));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, UnsubscribeStatus::Fallback);
    ASSERT_TRUE(r->cleanup);
    EXPECT_EQ(r->cleanup->moved, 2u);
    EXPECT_EQ(r->message, "One-click unsubscribe is unavailable for this message. Choose a "
                          "manual option. 2 messages moved to Trash.");
    ASSERT_TRUE(r->cleanup->undo_id);
    auto entry = engine->undo_entry(demo);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->changes.size(), 1u);  // one pair for the conversation
    EXPECT_EQ(entry->label, "Moved to Trash");
    auto stored = run(engine->thread(demo, "t1"));
    ASSERT_TRUE(stored.ok() && *stored);
    EXPECT_TRUE((*stored)->has_label("INBOX"));  // the friend's message stays
}

TEST_F(DemoUnsubscribeTest, CleanUpThatMovedNothingKeepsTheUndoEntry) {
    parvex_model::mail::Thread news;
    news.id = "t1";
    news.subject = "News";
    news.messages = {message("m1", "news@shop.example", {"CATEGORY_PROMOTIONS"})};
    ASSERT_NO_FATAL_FAILURE(put(news));
    actions::undo::UndoEntry earlier;
    earlier.changes = {{news, news}};
    earlier.label = "Marked Done";
    earlier.notice = "Earlier action";
    const auto earlier_id = engine->set_undo(demo, earlier);
    ASSERT_TRUE(earlier_id);

    auto r = run(engine->unsubscribe(demo, "t1", "m1", UnsubscribeCleanup::Archive));
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_TRUE(r->cleanup);
    EXPECT_EQ(r->cleanup->moved, 0u);
    EXPECT_FALSE(r->cleanup->undo_id);
    EXPECT_EQ(r->message, "This message has no supported unsubscribe link. 0 messages marked Done.");
    EXPECT_EQ(engine->undo_id(demo), earlier_id);
    EXPECT_EQ(engine->undo_entry(demo), earlier);
}

TEST_F(DemoUnsubscribeTest, CleanUpRefusesAddressesThatCannotBeMatchedExactly) {
    auto found = engine->session(demo);
    ASSERT_TRUE(found.ok()) << found.error().message();
    auto s = *found;
    for (std::string address : {"no-at-sign", "@shop.example", "news@", "news@shop",
                                "news@shop.example.", "ne ws@shop.example", "news@sh\"op.example",
                                "news@shop\\.example", "news@x@shop.example"}) {
        auto r = run(engine->clean_inbox(s, address, UnsubscribeCleanup::Archive));
        ASSERT_FALSE(r.ok()) << address;
        EXPECT_EQ(r.error().message(), "The sender address cannot be matched safely.");
    }
}

}  // namespace
}  // namespace parvex_core::testing

namespace parvex_core::testing {
namespace {

TEST_F(UnsubscribeTest, CleanUpSearchesGmailForTheSendersInboxMail) {
    auto first = newsletter(kVerifiedHeaders);
    auto second = newsletter(kVerifiedHeaders);
    auto other = add("Hello", {"INBOX"});
    sync_until_caught_up();
    auto r = unsubscribe(first, UnsubscribeCleanup::Archive);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, UnsubscribeStatus::Accepted);
    ASSERT_TRUE(r->cleanup) << r->message;
    EXPECT_EQ(r->cleanup->moved, 2u);
    EXPECT_EQ(r->message, "Unsubscribe request accepted. Delivery may take time to stop. 2 "
                          "messages marked Done.");
    EXPECT_TRUE(r->cleanup->undo_id);
    for (const auto& ids : {first, second}) {
        auto t = stored(ids.first);
        ASSERT_TRUE(t);
        EXPECT_FALSE(t->has_label("INBOX")) << ids.first;
    }
    auto kept = stored(thread_of(other));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->has_label("INBOX"));
    // The search asked Gmail for the sender's Inbox mail by exact address.
    bool searched = false;
    for (const auto& req : server.requests_to("users/me/threads")) {
        if (req.param("q") == "in:inbox from:\"news@news.example.com\"")
            searched = true;
    }
    EXPECT_TRUE(searched);
}

}  // namespace
}  // namespace parvex_core::testing

namespace parvex_core::testing {
namespace {

// Holds every POST until released.
class HeldTransport final : public unsubscribe::UnsubscribeTransport {
  public:
    std::atomic<int> posting{0};
    async::Task<parvex_base::Result<std::vector<std::string>, std::string>> resolve(
        std::string) override {
        co_return std::vector<std::string>{"93.184.216.34"};
    }
    async::Task<parvex_base::Result<std::uint16_t, std::string>> post(std::string,
                                                                      std::string) override {
        ++posting;
        auto waiting = never.wait();
        co_await std::move(waiting);
        co_return std::uint16_t{200};
    }
    async::Notifier never;
};

struct HeldUnsubscribeTest : UnsubscribeTest {
    std::shared_ptr<HeldTransport> held = std::make_shared<HeldTransport>();
    void SetUp() override {
        unsubscribe_override = held;
        ASSERT_NO_FATAL_FAILURE(GmailFixture::SetUp());
    }
};

TEST_F(HeldUnsubscribeTest, CancellingTheRunnerWakesItsWaitersAndKeepsTheRecord) {
    auto ids = newsletter(kVerifiedHeaders);
    auto runner = rt.spawn(engine->unsubscribe(std::string(kAccount), ids.first, ids.second,
                                               UnsubscribeCleanup::None));
    while (held->posting.load() == 0) {
        if (manual->sleepers() > 0)
            manual->advance(std::chrono::milliseconds(250));
        else
            std::this_thread::yield();
    }
    auto waiter = rt.spawn(engine->unsubscribe(std::string(kAccount), ids.first, ids.second,
                                               UnsubscribeCleanup::None));
    const std::string key = std::string(kAccount) + std::string(1, '\0') + ids.second;
    auto waiting = [&] {
        std::lock_guard lock(engine->unsubscribe_state->mu);
        auto it = engine->unsubscribe_state->pending.find(key);
        return it != engine->unsubscribe_state->pending.end() && it->second->done.waiters() > 0;
    };
    while (!waiting())
        std::this_thread::yield();
    runner.abort();
    auto answer = std::move(waiter).wait_blocking().value();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message(), "The unsubscribe request was cancelled.");
    {
        std::lock_guard lock(engine->unsubscribe_state->mu);
        EXPECT_FALSE(engine->unsubscribe_state->pending.contains(key));
    }
    EXPECT_EQ(record(ids.second), "unknown");  // written before the POST left
    // A later request answers from the record: nothing is sent again.
    auto again = run(engine->unsubscribe(std::string(kAccount), ids.first, ids.second,
                                         UnsubscribeCleanup::None));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->status, UnsubscribeStatus::Unknown);
    EXPECT_EQ(held->posting.load(), 1);
}

}  // namespace
}  // namespace parvex_core::testing
