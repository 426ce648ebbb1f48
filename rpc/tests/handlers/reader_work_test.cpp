// The work a conversation read leaves for later, against the Gmail double: refreshing missing
// contents (and telling the user when a shown conversation could not be refreshed), keeping
// attachments offline ahead of time within the network's limit and the free space, and fetching
// invitations the reader could not show yet. Also the read of a conversation that Gmail has but
// this device does not keep.
#include "gmail_rpc_fixture.hpp"

#include <algorithm>
#include <thread>

#include <parvex_store/cache_budget.hpp>
#include <parvex_store/mailbox.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/shared.hpp"
#include "support.hpp"

namespace handlers_reader_work {

using namespace parvex_core::testing;
using nlohmann::json;
using parvex_core::engine::EngineEvent;
namespace gd = parvex_tools::gmail_double;

constexpr std::string_view kRefreshFailed = "Could not refresh message details: ";

struct ReaderWorkTest : parvex_rpc::testing::GmailRpcFixture {
    std::string account() const { return std::string(kAccount); }

    parvex_rpc::rpc::RpcResult<json> read(const std::string& thread_id, json extra = json::object()) {
        json params = {{"accountId", account()}, {"threadId", thread_id}};
        params.update(extra);
        return call("thread.read", std::move(params));
    }

    // Waits for the reads' background tasks, moving the clock for the request pacing.
    void join_background() {
        for (auto& handle : shared->take_background()) {
            while (!handle.is_finished()) {
                if (manual->sleepers() > 0)
                    manual->advance(std::chrono::milliseconds(250));
                else
                    std::this_thread::yield();
            }
            (void)handle.wait_blocking();
        }
    }

    static int changes(parvex_base::async::Broadcast<EngineEvent>::Receiver& events) {
        int n = 0;
        while (auto e = events.try_recv())
            n += e->ok() && std::holds_alternative<parvex_core::engine::Changed>(**e) ? 1 : 0;
        return n;
    }

    std::size_t requests_with(const std::string& part) {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            n += r.path.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    void put(const parvex_model::mail::Thread& t) {
        auto r = store->blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::put_thread(db, kAccount, t);
        });
        ASSERT_TRUE(r.ok());
    }
    void sql(const std::string& text) {
        auto r = store->blocking_atomic([&](parvex_store::Connection& db) { return db.execute(text); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }

    // Conversations stored from metadata only, as the history backfill stores them.
    std::vector<std::string> stored_without_content(int n) {
        std::vector<std::string> threads;
        for (int i = 0; i < n; ++i)
            threads.push_back(thread_of(add("Conversation " + std::to_string(i))));
        for (int i = 0; i < 20 && stored_ids().size() < static_cast<std::size_t>(n); ++i) {
            auto r = run(engine->load_history(account()));
            EXPECT_TRUE(r.ok()) << r.error().message();
        }
        for (const auto& id : threads) {
            auto t = stored(id);
            EXPECT_TRUE(t && parvex_core::engine::needs_content(*t)) << id;
        }
        return threads;
    }

    // A synced conversation of one message carrying these attachments (name, size), none of
    // them kept on this device.
    std::string with_attachments(const std::vector<std::pair<std::string, std::size_t>>& files) {
        std::string raw =
            "From: Ann Other <ann@example.org>\r\nTo: user@example.com\r\nSubject: Files\r\n"
            "Date: Tue, 14 Nov 2023 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=b1\r\n\r\n"
            "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe files.\r\n";
        for (const auto& [name, size] : files)
            raw += "--b1\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" +
                   std::string(size, 'q') + "\r\n";
        raw += "--b1--\r\n";
        gd::NewMessage m;
        m.raw = raw;
        m.label_ids = {"INBOX"};
        m.internal_date_ms = clock->wall() - 60'000;
        auto id = server.add_message(m);
        EXPECT_TRUE(id.ok());
        sync_until_caught_up();
        auto thread = stored(thread_of(*id));
        EXPECT_TRUE(thread.has_value());
        if (!thread)
            return {};
        for (auto& message : thread->messages) {
            for (auto& a : message.attachments) {
                a.inline_data.reset();
                a.local_id.reset();
            }
        }
        put(*thread);
        sql("DELETE FROM message_parts");
        return thread->id;
    }

    // The names of the attachments of the conversation kept for offline reading.
    std::vector<std::string> kept(const std::string& thread_id) {
        auto thread = stored(thread_id);
        std::vector<std::string> out;
        if (!thread)
            return out;
        for (const auto& m : thread->messages) {
            auto keys = store->kept_part_keys(account(), m.id).get();
            EXPECT_TRUE(keys.ok());
            for (const auto& a : m.attachments) {
                if (keys.ok() && a.part_id && keys->contains(*a.part_id))
                    out.push_back(a.name);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void TearDown() override {
        parvex_store::cache_budget::set_free_space_probe(nullptr);
        GmailRpcFixture::TearDown();
    }
};

TEST_F(ReaderWorkTest, ADeferredReadRefreshesTheContentsInTheBackgroundACachedOnlyReadDoesNot) {
    const auto ids = stored_without_content(2);

    auto cached = read(ids[0], {{"deferDocuments", true}, {"cachedOnly", true}});
    ASSERT_TRUE(cached.ok()) << cached.error().message;
    EXPECT_TRUE(shared->take_background().empty()) << "a cached-only read starts nothing";
    EXPECT_TRUE(parvex_core::engine::needs_content(*stored(ids[0])));

    auto events = engine->subscribe();
    auto deferred = read(ids[0], {{"deferDocuments", true}});
    ASSERT_TRUE(deferred.ok()) << deferred.error().message;
    join_background();
    auto refreshed = stored(ids[0]);
    ASSERT_TRUE(refreshed);
    EXPECT_FALSE(parvex_core::engine::needs_content(*refreshed));
    EXPECT_EQ(refreshed->messages.at(0).body.find("Hello there."), 0u);
    EXPECT_GE(changes(events), 1) << "the client learns of the new contents";
    EXPECT_TRUE(parvex_rpc::testing::notice_texts(events).empty());

    // A read that waits for the contents itself leaves no refresh behind.
    auto waited = read(ids[1]);
    ASSERT_TRUE(waited.ok()) << waited.error().message;
    EXPECT_TRUE(shared->take_background().empty());
    EXPECT_FALSE(parvex_core::engine::needs_content(*stored(ids[1])));
}

// A failed refresh tells the user only about a conversation whose contents were shown before.
TEST_F(ReaderWorkTest, AFailedRefreshIsToldOnlyForAConversationWhoseBodiesWereShown) {
    const auto ids = stored_without_content(2);
    auto shown = stored(ids[0]);
    ASSERT_TRUE(shown);
    shown->body_hydrated = true;
    put(*shown);
    ASSERT_EQ(stored(ids[0])->body_hydrated, std::optional<bool>(true));
    ASSERT_NE(stored(ids[1])->body_hydrated, std::optional<bool>(true));
    server.inject(gd::Fault::http(404).on("GET", "users/me/threads/*").count(0));

    struct Case {
        std::string id;
        bool told;
    };
    for (const auto& c : {Case{ids[0], true}, Case{ids[1], false}}) {
        auto events = engine->subscribe();
        auto r = read(c.id, {{"deferDocuments", true}});
        ASSERT_TRUE(r.ok()) << r.error().message;
        join_background();
        const auto told = parvex_rpc::testing::notice_texts(events);
        if (!c.told) {
            EXPECT_TRUE(told.empty()) << c.id;
            continue;
        }
        ASSERT_EQ(told.size(), 1u) << c.id;
        EXPECT_TRUE(told[0].starts_with(kRefreshFailed)) << told[0];
        EXPECT_GT(told[0].size(), kRefreshFailed.size()) << "the error's own text follows";
    }
}

// Attachments are kept ahead only on a network the settings allow, within the size the
// settings give, and only while the device has room for them.
TEST_F(ReaderWorkTest, AttachmentsAreFetchedAheadWithinTheNetworkLimitAndTheFreeSpace) {
    ASSERT_TRUE(store->set_preference("attachment-download-bytes", "1000000").get().ok());
    const auto id = with_attachments({{"first.bin", 3000}, {"large.bin", 1'200'000},
                                      {"last.bin", 2000}});
    ASSERT_FALSE(id.empty());
    const auto message = stored(id)->messages.at(0).id;
    ASSERT_TRUE(kept(id).empty());

    struct Refused {
        const char* what;
        json params;
        bool no_room;
    };
    const Refused refused[] = {
        {"metered, downloads on unmetered networks only", {{"fetchAttachments", "metered"}}, false},
        {"constrained", {{"fetchAttachments", "constrained"}}, false},
        {"no free space", {{"fetchAttachments", "unmetered"}}, true},
        {"an earlier page", {{"fetchAttachments", "unmetered"}, {"beforeMessageId", message}},
         false},
        {"a missing-conversation read", {{"fetchAttachments", "unmetered"}, {"fetchMissing", true}},
         false},
    };
    for (const auto& c : refused) {
        if (c.no_room)
            parvex_store::cache_budget::set_free_space_probe(
                [](const std::string&) -> std::optional<std::uint64_t> { return 0; });
        server.clear_requests();
        auto r = read(id, c.params);
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message;
        join_background();
        parvex_store::cache_budget::set_free_space_probe(nullptr);
        EXPECT_EQ(requests_with("/attachments/"), 0u) << c.what;
        EXPECT_TRUE(kept(id).empty()) << c.what;
    }

    // On an unmetered network: the two small ones, not the one above the limit between them.
    server.clear_requests();
    auto fetched = read(id, {{"fetchAttachments", "unmetered"}});
    ASSERT_TRUE(fetched.ok()) << fetched.error().message;
    join_background();
    EXPECT_EQ(kept(id), (std::vector<std::string>{"first.bin", "last.bin"}));
    EXPECT_EQ(requests_with("/attachments/"), 2u);

    // What is kept is not fetched again.
    server.clear_requests();
    auto again = read(id, {{"fetchAttachments", "unmetered"}});
    ASSERT_TRUE(again.ok());
    join_background();
    EXPECT_EQ(requests_with("/attachments/"), 0u);
    EXPECT_EQ(kept(id), (std::vector<std::string>{"first.bin", "last.bin"}));
}

// Two reads that both fetch ahead take turns on the account's guard: each attachment is
// downloaded once.
TEST_F(ReaderWorkTest, TwoReadsFetchingAheadAtOnceDownloadEachAttachmentOnce) {
    const auto id = with_attachments({{"one.bin", 1000}, {"two.bin", 1000}});
    ASSERT_FALSE(id.empty());
    server.clear_requests();
    auto first = rpc->serve("thread.read", {{"accountId", account()},
                                            {"threadId", id},
                                            {"fetchAttachments", "unmetered"}});
    auto second = rpc->serve("thread.read", {{"accountId", account()},
                                             {"threadId", id},
                                             {"fetchAttachments", "unmetered"}});
    auto a = rt.spawn(std::move(first));
    auto b = rt.spawn(std::move(second));
    for (auto* h : {&a, &b}) {
        while (!h->is_finished()) {
            if (manual->sleepers() > 0)
                manual->advance(std::chrono::milliseconds(250));
            else
                std::this_thread::yield();
        }
        auto r = h->wait_blocking();
        ASSERT_TRUE(r.ok() && r->ok());
    }
    join_background();
    EXPECT_EQ(kept(id), (std::vector<std::string>{"one.bin", "two.bin"}));
    EXPECT_EQ(requests_with("/attachments/"), 2u);
}

std::string invite_ics(const std::string& uid) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nMETHOD:REQUEST\r\n"
           "BEGIN:VEVENT\r\nUID:" + uid +
           "\r\nSEQUENCE:0\r\nDTSTAMP:20231114T100000Z\r\nDTSTART:20231120T150000Z\r\n"
           "DTEND:20231120T160000Z\r\nSUMMARY:Planning\r\n"
           "ORGANIZER;CN=Olga:mailto:olga@example.org\r\n"
           "ATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:user@example.com\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// A deferred read shows only invitations already kept; the rest are fetched afterwards, and the
// first calendar part that reads ends the work for its message.
TEST_F(ReaderWorkTest, InvitationsAreFetchedAfterADeferredReadTheFirstThatReadsIsEnough) {
    std::string raw =
        "From: Olga <olga@example.org>\r\nTo: user@example.com\r\nSubject: Invitation\r\n"
        "Date: Tue, 14 Nov 2023 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=inv\r\n\r\n--inv\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nYou are invited.\r\n";
    for (const char* name : {"first.ics", "second.ics"})
        raw += std::string("--inv\r\nContent-Type: text/calendar; charset=utf-8; method=REQUEST\r\n"
                           "Content-Disposition: attachment; filename=") +
               name + "\r\n\r\n" + invite_ics(std::string(name) + "@example.org");
    raw += "--inv--\r\n";
    gd::NewMessage m;
    m.raw = raw;
    m.label_ids = {"INBOX"};
    m.internal_date_ms = clock->wall() - 60'000;
    auto message = server.add_message(m);
    ASSERT_TRUE(message.ok());
    sync_until_caught_up();
    const auto id = thread_of(*message);

    auto cached = read(id, {{"deferDocuments", true}, {"cachedOnly", true}});
    ASSERT_TRUE(cached.ok()) << cached.error().message;
    EXPECT_FALSE((*cached)["thread"]["messages"][0].contains("invite"));
    EXPECT_TRUE(shared->take_background().empty());

    server.clear_requests();
    auto events = engine->subscribe();
    auto deferred = read(id, {{"deferDocuments", true}});
    ASSERT_TRUE(deferred.ok()) << deferred.error().message;
    EXPECT_FALSE((*deferred)["thread"]["messages"][0].contains("invite"));
    join_background();
    EXPECT_EQ(changes(events), 1);
    EXPECT_EQ(requests_with("/attachments/"), 1u) << "the second part is not fetched";

    auto shown = read(id, {{"deferDocuments", true}, {"cachedOnly", true}});
    ASSERT_TRUE(shown.ok());
    ASSERT_TRUE((*shown)["thread"]["messages"][0].contains("invite"));
    EXPECT_EQ((*shown)["thread"]["messages"][0]["invite"]["uid"], "first.ics@example.org");
}

// A conversation that Gmail has but that is older than everything this device may drop to make
// room is not stored, and the read says how to open it.
TEST_F(ReaderWorkTest, AFetchedConversationTheStoreDoesNotKeepAnswersHowToOpenIt) {
    ASSERT_TRUE(store->set_preference("cache-byte-limit", "67108864").get().ok());
    add("Newer");
    sync_until_caught_up();
    // The kept mail fills the budget.
    sql("UPDATE threads SET cache_bytes = 67108000");

    gd::NewMessage old;
    old.raw = raw_mail("Ann Other <ann@example.org>", "Older", std::string(20'000, 'o'));
    old.label_ids = {"INBOX"};
    old.internal_date_ms = clock->wall() - 400LL * 86'400'000;
    auto message = server.add_message(old);
    ASSERT_TRUE(message.ok());
    const auto id = thread_of(*message);

    auto r = read(id, {{"fetchMissing", true}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, -32000);
    EXPECT_EQ(r.error().message,
              "This conversation is older than the mail kept on this device. Raise Downloaded "
              "email limit in Settings to open it.");
    EXPECT_FALSE(stored(id).has_value());
    EXPECT_EQ(stored_ids().size(), 1u) << "nothing kept was dropped for it";
}

}  // namespace handlers_reader_work
