// The avatar worker on an engine with a manual clock and a transport with fixed answers: each
// source in its order, the queue and its pacing, back-off, sender logos switched off, the cache's
// limits through the store, and the senders kept between ticks.
#include "fake_transport.hpp"

#include "../support/engine_fixture.hpp"

#include "parvex_core/avatars/reads.hpp"
#include "parvex_core/avatars/worker.hpp"

#include <parvex_gmail/oauth.hpp>
#include <parvex_mime/base64.hpp>
#include <parvex_store/avatars.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/reads.hpp>
#include <vips/vips.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace parvex_core;
using avatars::testing::FakeTransport;
using parvex_core::testing::kStartWall;

constexpr std::string_view kId = "gmail:me@example.com";
constexpr std::string_view kScope =
    "openid https://www.googleapis.com/auth/userinfo.profile https://mail.google.com/";

// A small PNG made by libvips.
std::string png_bytes(int side) {
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4, 200);
    VipsImage* img =
        vips_image_new_from_memory_copy(px.data(), px.size(), side, side, 4, VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    std::size_t len = 0;
    EXPECT_EQ(vips_pngsave_buffer(img, &buf, &len, nullptr), 0);
    g_object_unref(img);
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    return out;
}

const std::string kSvgLogo =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
    "<rect width=\"10\" height=\"10\" fill=\"#123456\"/></svg>";

struct AvatarWorker : ::testing::Test {
    parvex_core::testing::TempDir dir;
    parvex_base::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<parvex_base::async::ManualClock> manual =
        std::make_shared<parvex_base::async::ManualClock>(kStartWall);
    std::shared_ptr<parvex_gmail::requests::ToolkitClock> clock =
        std::make_shared<parvex_gmail::requests::ToolkitClock>(manual);
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::optional<parvex_store::Store> store;
    std::shared_ptr<engine::Engine> engine;
    std::shared_ptr<engine::Session> session;
    parvex_base::async::Broadcast<engine::EngineEvent>::Receiver events;

    void SetUp() override {
        auto s = parvex_store::Store::open(dir.data_dir());
        ASSERT_TRUE(s.ok()) << "cannot open the store: " << s.error().message();
        store.emplace(std::move(s).value());
        auto c = engine::EngineConfig::defaults();
        c.hooks = std::make_shared<engine::EngineHooks>();
        c.clock = clock;
        c.avatars = transport;
        engine = engine::Engine::make(rt, *store, c);
        events = engine->subscribe();
        ASSERT_TRUE(store->blocking_atomic([](parvex_store::Connection& db) {
                              return parvex_store::ensure_account(db, kId, "me@example.com",
                                                                  "gmail");
                          }).ok());
        auto installed = run(engine->install_session(std::string(kId), "me@example.com", "gmail"));
        ASSERT_TRUE(installed.ok());
        session = *installed;
        connect(std::string(kScope));
    }
    void TearDown() override {
        engine.reset();
        rt.shutdown();
    }

    template <typename T>
    T run(parvex_base::async::Task<T> task) {
        return parvex_core::testing::run_on(rt, std::move(task));
    }

    void connect(std::string scope) {
        parvex_gmail::oauth::Auth auth;
        auth.client_id = "parvex-test-client.apps.googleusercontent.com";
        auth.tokens.access_token = "token-1";
        auth.tokens.token_type = "Bearer";
        auth.tokens.scope = std::move(scope);
        auth.tokens.expiry_date = parvex_gmail::client::GmailClient::now() + 3'000'000;
        auto tokens = parvex_gmail::oauth::OAuthTokens::make(
            rt.executor(), std::string(kId),
            parvex_gmail::oauth::GoogleClient{auth.client_id, "secret"}, auth,
            std::make_shared<parvex_gmail::oauth::MemoryVault>(), "https://oauth2.example/token");
        ASSERT_TRUE(tokens.ok());
        auto client = engine->client(*tokens, session->requests);
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(session->set_gmail(*client, *tokens).ok());
    }

    void put_conversation(const std::string& id, const std::vector<std::string>& senders) {
        parvex_model::mail::Thread t;
        t.id = id;
        t.subject = "Hello";
        t.labels = {"INBOX"};
        int n = 0;
        for (const auto& s : senders) {
            parvex_model::mail::Message m;
            m.id = id + "-" + std::to_string(n++);
            m.email = s;
            m.from = s;
            m.date = kStartWall - 1000 + n;
            t.messages.push_back(std::move(m));
        }
        auto r = store->blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::put_thread(db, kId, t);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }

    EngineResult<void> schedule() {
        return run(avatars::schedule_avatars(engine, std::string(kId)));
    }
    avatars::WorkState state() {
        auto work = avatars::work_of(*engine);
        std::lock_guard lock(work->mu);
        avatars::WorkState copy;
        copy.queue = work->state.queue;
        copy.queued = work->state.queued;
        copy.retry_at = work->state.retry_at;
        copy.closed = work->state.closed;
        for (const auto& [k, h] : work->state.running)
            copy.running[k] = h;
        return copy;
    }
    // Waits (real time, generously) until `done` holds.
    template <typename F>
    bool eventually(F done) {
        for (int i = 0; i < 4000; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    bool settled() {
        return eventually([&] {
            auto st = state();
            return st.queued.empty() && st.running.empty();
        });
    }
    std::optional<parvex_store::avatars::AvatarEntry> row(const std::string& key) {
        auto r = store->blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::avatars::avatar(db, key, manual->wall_ms());
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::nullopt;
    }
    std::optional<std::string> preference(const std::string& key) {
        return store->preference(key).get().value_or(std::nullopt);
    }
    int changed_events() {
        int n = 0;
        while (auto e = events.try_recv()) {
            if (e->ok() && std::holds_alternative<engine::Changed>(**e))
                ++n;
        }
        return n;
    }
};

TEST_F(AvatarWorker, AccountPhotoThroughTheProfileEndpointWithItsNames) {
    const std::string endpoint(avatars::fetch::kProfileEndpoint);
    transport->page(endpoint, "application/json",
                    R"({"given_name":" Mia ","name":"Mia Example","picture":"https://lh3.googleusercontent.com/a/xyz=s64-c"})");
    transport->page("https://lh3.googleusercontent.com/a/xyz=s96-c", "image/png", png_bytes(120));
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(settled());
    auto entry = row("account:" + std::string(kId));
    ASSERT_TRUE(entry && entry->png);
    EXPECT_EQ(entry->expires_at, manual->wall_ms() + avatars::kPictureExpiryMs);
    EXPECT_EQ(preference("account-first-name:" + std::string(kId)), "Mia");
    EXPECT_EQ(preference("account-full-name:" + std::string(kId)), "Mia Example");
    EXPECT_EQ(transport->authorizations().front(), "Bearer token-1");
    EXPECT_EQ(changed_events(), 1);
    auto picture = run(avatars::account_avatar(engine, std::string(kId)));
    ASSERT_TRUE(picture.ok() && picture->has_value());
    EXPECT_EQ(parvex_mime::base64::decode(**picture)->size(), entry->png->size());

    // Cached with its names: the next tick queues nothing.
    ASSERT_TRUE(schedule().ok());
    EXPECT_TRUE(state().queue.empty() && state().running.empty());
}

TEST_F(AvatarWorker, AnAnswerWithoutAPictureKeepsACachedPhoto) {
    const std::string key = "account:" + std::string(kId);
    const std::int64_t expires = kStartWall + 86'400'000;
    const std::string photo = png_bytes(8);
    ASSERT_TRUE(store
                    ->save_avatar_until(key, parvex_store::avatars::Bytes(photo.begin(), photo.end()),
                                        kStartWall, expires)
                    .get()
                    .ok());
    // No saved names yet, so the account is looked up although its photo is cached.
    transport->page(std::string(avatars::fetch::kProfileEndpoint), "application/json",
                    R"({"name":"Mia Example"})");
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(settled());
    auto entry = row(key);
    ASSERT_TRUE(entry && entry->png);
    EXPECT_EQ(entry->expires_at, expires);
    EXPECT_EQ(changed_events(), 0);
    EXPECT_TRUE(state().retry_at.empty());
    // Both names exist afterwards, the missing first name as empty text.
    EXPECT_EQ(preference("account-full-name:" + std::string(kId)), "Mia Example");
    EXPECT_EQ(preference("account-first-name:" + std::string(kId)), "");
}

TEST_F(AvatarWorker, AResultIsDroppedWhenTheAccountReconnectsMeanwhile) {
    const std::string picture = "https://lh3.googleusercontent.com/a/xyz=s96-c";
    transport->page(std::string(avatars::fetch::kProfileEndpoint), "application/json",
                    R"({"picture":"https://lh3.googleusercontent.com/a/xyz=s64-c"})");
    transport->page(picture, "image/png", png_bytes(20));
    transport->hold_get(picture);
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(eventually([&] {
        const auto gets = transport->gets();
        return std::find(gets.begin(), gets.end(), picture) != gets.end();
    }));
    connect(std::string(kScope));  // a new Gmail client for the account
    transport->release_get(picture);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(row("account:" + std::string(kId)));
    EXPECT_EQ(changed_events(), 0);
    EXPECT_TRUE(state().retry_at.empty());
}

TEST_F(AvatarWorker, AFailureAfterTheWindowClosedIsNotBackedOff) {
    connect("openid");
    transport->records("default._bimi.one.example", {});
    transport->page("https://one.example/", "text/html", "down", 503);
    transport->hold_get("https://one.example/");
    put_conversation("t1", {"a@one.example"});
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(eventually([&] { return !transport->gets().empty(); }));
    engine->work_limit()->close();
    transport->release_get("https://one.example/");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(state().retry_at.empty());
    EXPECT_FALSE(row("sender:one.example"));
}

TEST_F(AvatarWorker, NoProfileScopeNoAccountLookup) {
    connect("openid https://mail.google.com/");
    ASSERT_TRUE(schedule().ok());
    EXPECT_TRUE(settled());
    EXPECT_TRUE(transport->gets().empty());
}

TEST_F(AvatarWorker, SenderSourcesInTheirOrder) {
    connect("openid");
    // BIMI: an SVG logo named by the record.
    transport->records("default._bimi.bimi.example",
                       {"v=BIMI1; l=https://bimi.example/logo.svg"});
    transport->page("https://bimi.example/logo.svg", "image/svg+xml", kSvgLogo);
    // Site icon discovered from the home page.
    transport->page("https://icons.example/", "text/html",
                    "<head><link rel=apple-touch-icon href=/touch.png></head>");
    transport->page("https://icons.example/touch.png", "image/png", png_bytes(180));
    // Only a favicon.
    transport->page("https://favicon.example/favicon.ico", "image/png", png_bytes(32));
    // Nothing anywhere: the initials are drawn by the client; the miss is remembered.
    for (const char* host : {"icons.example", "favicon.example", "plain.example"})
        transport->records(std::string("default._bimi.") + host, {"v=spf1 -all"});
    put_conversation("t1", {"news@bimi.example", "hi@icons.example"});
    put_conversation("t2", {"a@favicon.example", "b@plain.example", "c@icons.example"});
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(settled());

    auto bimi = row("sender:bimi.example");
    ASSERT_TRUE(bimi && bimi->png);
    auto icons = row("sender:icons.example");
    ASSERT_TRUE(icons && icons->png);
    auto favicon = row("sender:favicon.example");
    ASSERT_TRUE(favicon && favicon->png);
    auto plain = row("sender:plain.example");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->png);
    EXPECT_EQ(plain->expires_at, manual->wall_ms() + avatars::kMissExpiryMs);
    EXPECT_EQ(changed_events(), 3);  // a remembered miss announces nothing

    // The BIMI logo ended that lookup: no home page was asked for it.
    const auto gets = transport->gets();
    EXPECT_EQ(std::count(gets.begin(), gets.end(), "https://bimi.example/"), 0);
    // The newest stored conversation is scheduled first: its first two senders' lookups start
    // together (two run at once), so their record queries come first, in either order.
    const auto txt = transport->txt_names();
    ASSERT_GE(txt.size(), 2u);
    const std::set<std::string> first_two(txt.begin(), txt.begin() + 2);
    EXPECT_EQ(first_two, (std::set<std::string>{"default._bimi.favicon.example",
                                                 "default._bimi.plain.example"}));

    parvex_model::mail::Message m;
    m.email = "someone@icons.example";
    auto logo = run(avatars::sender_avatar(engine, std::string(kId), m));
    ASSERT_TRUE(logo.ok());
    EXPECT_TRUE(logo->has_value());
}

TEST_F(AvatarWorker, AtMostTwoLookupsAtOnceAndFailuresBackOff) {
    connect("openid");
    for (const char* host : {"one.example", "two.example", "three.example"}) {
        transport->stall_get(std::string("https://") + host + "/");
        transport->records(std::string("default._bimi.") + host, {});
    }
    put_conversation("t1", {"a@one.example", "b@two.example", "c@three.example"});
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(eventually([&] { return transport->gets().size() == 2; }));
    EXPECT_EQ(state().running.size(), 2u);
    EXPECT_EQ(state().queue.size(), 1u);
    EXPECT_EQ(state().queued.size(), 3u);

    // The home pages never answer: each fetch ends at 4 s and its lookup fails.
    for (int i = 0; i < 10 && !(state().queued.empty()); ++i) {
        manual->advance(4s);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(settled());
    EXPECT_EQ(state().retry_at.size(), 3u);
    const auto until = state().retry_at.at("sender:one.example");
    EXPECT_GE(until, kStartWall + avatars::kFailureBackoffMs);

    // Backing off: the next scheduling queues none of them, until the hour has passed.
    ASSERT_TRUE(schedule().ok());
    EXPECT_TRUE(state().queued.empty());
    manual->set_wall_ms(until);
    for (const char* host : {"one.example", "two.example", "three.example"})
        transport->page(std::string("https://") + host + "/favicon.ico", "image/png", png_bytes(16));
    ASSERT_TRUE(schedule().ok());
    EXPECT_EQ(state().retry_at.count("sender:one.example"), 0u);
}

TEST_F(AvatarWorker, TheWorkWindowGatesEverything) {
    connect("openid");
    put_conversation("t1", {"a@one.example"});
    engine->work_limit()->close();
    ASSERT_TRUE(schedule().ok());
    EXPECT_EQ(state().queue.size(), 1u);
    EXPECT_TRUE(state().running.empty());
    EXPECT_TRUE(transport->gets().empty());
}

TEST_F(AvatarWorker, SwitchingSenderLogosOffForgetsSenderWork) {
    const std::string endpoint(avatars::fetch::kProfileEndpoint);
    transport->stall_get(endpoint);
    transport->stall_get("https://one.example/");
    transport->records("default._bimi.one.example", {});
    put_conversation("t1", {"a@one.example", "b@two.example"});
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(eventually([&] { return state().running.size() == 2; }));
    ASSERT_TRUE(run(avatars::set_sender_logos(engine, false)).ok());
    auto st = state();
    EXPECT_EQ(st.queued, (std::set<std::string>{"account:" + std::string(kId)}));
    EXPECT_EQ(st.running.size(), 1u);
    EXPECT_TRUE(st.queue.empty());
    EXPECT_FALSE(run(avatars::sender_logos(engine)).value());
    parvex_model::mail::Message m;
    m.email = "a@one.example";
    EXPECT_EQ(run(avatars::sender_avatar(engine, std::string(kId), m)).value(), std::nullopt);
}

TEST_F(AvatarWorker, KeepsTheSendersBetweenTicksAndReadsOnlyWhatChanged) {
    connect("openid");
    for (const char* host : {"one.example", "two.example", "three.example", "four.example"})
        transport->records(std::string("default._bimi.") + host, {});
    put_conversation("t1", {"a@one.example"});
    put_conversation("t2", {"b@two.example"});
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(settled());
    ASSERT_TRUE(row("sender:one.example"));
    ASSERT_TRUE(row("sender:two.example"));
    const auto asked = transport->txt_names().size();

    // Nothing changed: nothing queued.
    ASSERT_TRUE(schedule().ok());
    EXPECT_TRUE(state().queue.empty() && state().running.empty());
    EXPECT_EQ(transport->txt_names().size(), asked);

    // A new conversation, a changed one and an expired row are each seen.
    put_conversation("t3", {"c@three.example"});
    put_conversation("t1", {"a@one.example", "d@four.example"});
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(row("sender:three.example"));
    EXPECT_TRUE(row("sender:four.example"));
    // Once the remembered misses expire, every site is offered again.
    manual->set_wall_ms(manual->wall_ms() + avatars::kMissExpiryMs + 1);
    engine->work_limit()->close();
    ASSERT_TRUE(schedule().ok());
    EXPECT_EQ(state().queued, (std::set<std::string>{"sender:one.example", "sender:two.example",
                                                      "sender:three.example",
                                                      "sender:four.example"}));
}

TEST_F(AvatarWorker, AtMost1000KeysQueuedOrBackingOff) {
    connect("openid");
    engine->work_limit()->close();  // nothing starts, so the queue shows what was offered
    {
        auto work = avatars::work_of(*engine);
        std::lock_guard lock(work->mu);
        for (int i = 0; i < 999; ++i)
            work->state.retry_at["sender:busy" + std::to_string(i) + ".example"] =
                kStartWall + 10'000'000;
    }
    put_conversation("t1", {"a@one.example", "b@two.example", "c@three.example"});
    ASSERT_TRUE(schedule().ok());
    EXPECT_EQ(state().queue.size(), 1u);
}

TEST_F(AvatarWorker, TheCacheKeepsItsCountLimitThroughTheStore) {
    // 10,000 rows already: the oldest remembered sender miss makes room for a new picture.
    auto filled = store->blocking_atomic([&](parvex_store::Connection& db)
                                             -> parvex_store::StoreResult<void> {
        for (int i = 0; i < 10000; ++i) {
            PARVEX_TRY_VOID(db.execute("INSERT INTO avatars (key, png, expires_at) VALUES (?1, "
                                       "NULL, ?2)",
                                       "sender:old" + std::to_string(i) + ".example",
                                       kStartWall + 1'000'000 + i));
        }
        return {};
    });
    ASSERT_TRUE(filled.ok());
    connect("openid");
    transport->page("https://one.example/favicon.ico", "image/png", png_bytes(16));
    put_conversation("t1", {"a@one.example"});
    ASSERT_TRUE(schedule().ok());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(row("sender:one.example")->png);
    EXPECT_FALSE(row("sender:old0.example"));
    EXPECT_TRUE(row("sender:old1.example"));
}

TEST_F(AvatarWorker, ReadsOfNamesAndTheDemoMailbox) {
    ASSERT_TRUE(store->set_preference("account-full-name:" + std::string(kId), "   ").get().ok());
    ASSERT_TRUE(store->set_preference("account-first-name:" + std::string(kId), " Mia ").get().ok());
    EXPECT_EQ(run(avatars::profile_name(engine, std::string(kId), true)).value(), "Mia");
    EXPECT_EQ(run(avatars::profile_name(engine, std::string(kId), false)).value(), "Mia");
    EXPECT_EQ(run(avatars::account_first_name(engine, std::string(kId), true)).value(), "Mia");
    auto demo_picture = run(avatars::account_avatar(engine, "demo")).value();
    ASSERT_TRUE(demo_picture);
    EXPECT_EQ(demo_picture->size(), 808u);
    EXPECT_EQ(parvex_mime::base64::decode(*demo_picture)->size(), 604u);
    auto demo = run(engine->install_session("demo", "demo@parvex.example", "demo"));
    ASSERT_TRUE(demo.ok());
    parvex_model::mail::Message m;
    m.email = "hello@linenandco.example";
    EXPECT_TRUE(run(avatars::sender_avatar(engine, "demo", m)).value());
    m.email = "hello@LinenAndCo.example";
    EXPECT_FALSE(run(avatars::sender_avatar(engine, "demo", m)).value());
    EXPECT_FALSE(run(avatars::sender_avatar(engine, "nobody", m)).ok());
}

}  // namespace
