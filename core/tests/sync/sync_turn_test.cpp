#include "../support/gmail_fixture.hpp"

#include <parvex_store/cache.hpp>
#include <parvex_store/cursor.hpp>

#include "parvex_core/triage/hooks.hpp"

namespace sync_turn_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::GmailFixture;
constexpr std::string_view kSyncAccount = parvex_core::testing::kAccount;
namespace gd = parvex_tools::gmail_double;

struct SyncTurnTest : GmailFixture {
    parvex_model::sync::SyncCursor cursor() {
        auto r = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::cursor::cursor(db, kSyncAccount);
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : parvex_model::sync::SyncCursor{};
    }
    std::vector<EngineEvent> drain(parvex_base::async::Broadcast<EngineEvent>::Receiver& rx) {
        std::vector<EngineEvent> out;
        while (auto e = rx.try_recv()) {
            if (e->ok())
                out.push_back(**e);
        }
        return out;
    }
    std::vector<notifications::NewMail> new_mail(
        parvex_base::async::Broadcast<EngineEvent>::Receiver& rx) {
        std::vector<notifications::NewMail> out;
        for (auto& e : drain(rx)) {
            if (auto* n = std::get_if<NewMailEvent>(&e))
                out.insert(out.end(), n->mail.begin(), n->mail.end());
        }
        return out;
    }
};

TEST_F(SyncTurnTest, FirstSyncFillsTheMailboxThenFollowsHistory) {
    std::vector<std::string> threads;
    for (int i = 0; i < 8; ++i)
        threads.push_back(thread_of(add("Message " + std::to_string(i))));
    add("Archived one", {"STARRED"});

    auto first = sync();
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_FALSE(first->caught_up);
    EXPECT_EQ(first->changed, 5u);
    auto status = session->sync_status();
    EXPECT_EQ(status.message, "Catching up on new mail\u2026");
    EXPECT_TRUE(status.catching_up);
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.last_attempt, clock->wall());
    // Exactly the listing of the inbox was asked for.
    auto listings = server.requests_to("users/me/threads");
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].query, (std::vector<std::pair<std::string, std::string>>{
                                     {"maxResults", "5"}, {"q", "in:inbox"},
                                     {"includeSpamTrash", "false"}}));

    const int turns = sync_until_caught_up();
    EXPECT_GE(turns, 1);
    status = session->sync_status();
    EXPECT_EQ(status.message, "New mail checked just now");
    EXPECT_EQ(status.last_success, clock->wall());
    EXPECT_FALSE(status.catching_up);
    // The inbox's five newest were stored; the rest of the mailbox is the backfill's work.
    EXPECT_EQ(stored_ids().size(), 5u);
    EXPECT_TRUE(cursor().history_id.has_value());
    EXPECT_FALSE(cursor().pending.has_value());

    // A turn in step with Gmail changes nothing and is caught up at once.
    auto quiet = sync();
    ASSERT_TRUE(quiet.ok());
    EXPECT_TRUE(quiet->caught_up);
    EXPECT_EQ(quiet->changed, 0u);
}

TEST_F(SyncTurnTest, AddsChangesAndDeletesConversations) {
    const auto keep = add("Keep me");
    const auto relabel = add("Relabel me");
    const auto drop = add("Drop me");
    sync_until_caught_up();
    ASSERT_EQ(stored_ids().size(), 3u);
    set_notifications(true);
    auto rx = engine->subscribe();

    // New mail arrives, one conversation is archived, one is deleted.
    const auto fresh = add("Brand new", {"INBOX", "UNREAD"}, std::nullopt,
                           "Zed <zed@example.org>", "Line one\n\tline   two");
    ASSERT_TRUE(server.modify_message(relabel, {"STARRED"}, {"INBOX"}).ok());
    ASSERT_TRUE(server.delete_message(drop).ok());
    server.clear_requests();

    sync_until_caught_up();
    EXPECT_EQ(stored_ids(), ([&] {
                  std::vector<std::string> v = {thread_of(keep), thread_of(relabel),
                                                thread_of(fresh)};
                  std::sort(v.begin(), v.end());
                  return v;
              })());
    auto changed = stored(thread_of(relabel));
    ASSERT_TRUE(changed);
    const auto& labels = changed->messages[0].effective_labels(changed->labels);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "STARRED"), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "INBOX"), labels.end());
    // A labels-only change of a complete copy is read by its metadata.
    auto metadata_reads = server.requests_to("users/me/threads/" + thread_of(relabel));
    ASSERT_FALSE(metadata_reads.empty());
    EXPECT_EQ(metadata_reads[0].param("format"), "metadata");
    // ... and keeps the content stored before.
    EXPECT_FALSE(needs_content(*changed));
    EXPECT_EQ(changed->messages[0].body.find("Hello there."), 0u);
    // Stored content is complete: the unsubscribe field is set even without the header.
    auto added = stored(thread_of(fresh));
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->messages[0].list_unsubscribe.has_value());
    EXPECT_EQ(added->messages[0].content_version, 3);

    // The new message is announced once, with its preview collapsed.
    auto mail = new_mail(rx);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].id, std::string(kSyncAccount) + "/" + fresh);
    EXPECT_EQ(mail[0].title, "Zed");
    EXPECT_EQ(mail[0].body, "Brand new\nuser@example.com");
    EXPECT_EQ(mail[0].preview, "Line one line two");
    // Later turns do not announce it again.
    EXPECT_TRUE(sync().ok());
    EXPECT_TRUE(new_mail(rx).empty());
}

TEST_F(SyncTurnTest, ExpiredHistoryStartsOverFromAFreshListing) {
    add("One");
    sync_until_caught_up();
    // The history position is dropped by Gmail; a backfill position exists.
    auto set = store->blocking_atomic([](parvex_store::Connection& db) {
        parvex_model::cache::BackfillCursor c;
        c.range = parvex_model::cache::OfflineRange::of_days(90);
        c.cutoff = 1;
        return parvex_store::cache::set_backfill(db, kSyncAccount, c);
    });
    ASSERT_TRUE(set.ok());
    add("Two");
    server.set_history_expiry(server.history_id() + 1);
    const auto generation = session->backfill.cache_generation.load();
    server.clear_requests();

    auto turn = sync();
    ASSERT_TRUE(turn.ok()) << turn.error().message();
    EXPECT_FALSE(turn->caught_up);
    EXPECT_EQ(server.requests_to("users/me/history").size(), 1u);
    EXPECT_EQ(server.requests_to("users/me/threads").size(), 1u);  // the fresh listing
    EXPECT_EQ(session->backfill.cache_generation.load(), generation + 1);
    auto backfill = store->blocking_with([](parvex_store::Connection& db) {
        return parvex_store::cache::backfill(db, kSyncAccount);
    });
    EXPECT_FALSE(backfill->has_value());
    EXPECT_FALSE(session->sync_status().failing);
    server.set_history_expiry(0);
    sync_until_caught_up();
    EXPECT_EQ(stored_ids().size(), 2u);
}

TEST_F(SyncTurnTest, FaultsAreRecordedWithBackOff) {
    add("One");
    sync_until_caught_up();
    add("Two");
    struct Case {
        const char* name;
        gd::Fault fault;
        std::string_view kind;
        std::int64_t backoff;  // expected retry_at - now
        bool reached_gmail;
    };
    const Case cases[] = {
        {"503", gd::Fault::http(503).on("GET", "users/me/history"), "gmail.server", 30'000, true},
        {"reset", gd::Fault::of(gd::Fault::Kind::Reset).on("GET", "users/me/history"),
         "gmail.offline", 60'000, false},
        {"cut-off body", gd::Fault::of(gd::Fault::Kind::CutBody).on("GET", "users/me/history"),
         "gmail.offline", 150'000, false},
        {"malformed JSON", gd::Fault::of(gd::Fault::Kind::MalformedJson).on("GET", "users/me/history"),
         "gmail.invalid", 300'000, true},
        // Last: the rate limit also starts the account's request cool-down.
        {"429 with Retry-After", gd::Fault::http(429).on("GET", "users/me/history").with_retry_after("600"),
         "gmail.quota", 600'000, true},
    };
    std::uint32_t failures = 0;
    for (const auto& c : cases) {
        // The back-off of the previous case is over.
        session->sync.with([](background::SyncStatus& st) { st.retry_at.reset(); });
        const auto before = session->sync_status().last_attempt;
        manual->advance(std::chrono::seconds(1));
        server.inject(gd::Fault(c.fault).count(0));
        auto r = sync();
        server.clear_faults();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().error_kind(), c.kind) << c.name;
        auto st = session->sync_status();
        EXPECT_EQ(st.failures, ++failures) << c.name;
        EXPECT_TRUE(st.failing);
        EXPECT_EQ(st.message, r.error().message());
        ASSERT_TRUE(st.retry_at) << c.name;
        // Gmail's retry time is taken from the real clock, so it may be a little off.
        EXPECT_NEAR(static_cast<double>(*st.retry_at - clock->wall()),
                    static_cast<double>(c.backoff), 5'000.0)
            << c.name;
        EXPECT_EQ(st.last_attempt != before, c.reached_gmail) << c.name;
    }
    // A success resets everything.
    session->sync.with([](background::SyncStatus& st) { st.retry_at.reset(); });
    manual->advance(std::chrono::minutes(11));
    sync_until_caught_up();
    auto st = session->sync_status();
    EXPECT_EQ(st.failures, 0u);
    EXPECT_FALSE(st.failing);
    EXPECT_EQ(stored_ids().size(), 2u);
}

TEST_F(SyncTurnTest, AStallTimesOutAndTheWindowClosingIsNotRecorded) {
    add("One");
    sync_until_caught_up();
    server.inject(gd::Fault::of(gd::Fault::Kind::Stall).on("GET", "users/me/history"));
    auto turning = rt.spawn(engine->sync(std::string(kSyncAccount)));
    while (server.stalled_count() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine->work_limit()->close();
    auto r = std::move(turning).wait_blocking().value();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().error_kind(), "gmail.stopped");
    EXPECT_FALSE(session->sync_status().failing);
    EXPECT_EQ(session->sync_status().failures, 0u);
    server.release_stalled();
}

TEST_F(SyncTurnTest, AConversationThatNeverReadsIsStoredAsAPlaceholderAndSyncGoesOn) {
    const auto bad = thread_of(add("Cannot be read"));
    const auto good = thread_of(add("Fine"));
    server.inject(gd::Fault::of(gd::Fault::Kind::MalformedJson)
                      .on("GET", "users/me/threads/" + bad)
                      .count(0));
    int failed = 0;
    for (int i = 0; i < 10 && session->sync_status().last_success == std::nullopt; ++i) {
        session->sync.with([](background::SyncStatus& st) { st.retry_at.reset(); });
        if (!sync().ok())
            ++failed;
    }
    EXPECT_EQ(failed, 2);
    EXPECT_TRUE(session->sync_status().last_success.has_value());
    auto placeholder = stored(bad);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->messages.at(0).content_state,
              parvex_model::mail::ContentState::Oversized);
    EXPECT_TRUE(stored(good).has_value());
}

TEST_F(SyncTurnTest, SeveralConversationsThatNeverReadInOneBatchCostTwoFailedTurnsEach) {
    // Three conversations of one batch never read; each needs its own three tries, and a
    // placeholder taken in a turn that then fails on the next one must not start counting again.
    std::vector<std::string> bad;
    for (int i = 0; i < 3; ++i) {
        bad.push_back(thread_of(add("Cannot be read " + std::to_string(i))));
        server.inject(gd::Fault::of(gd::Fault::Kind::MalformedJson)
                          .on("GET", "users/me/threads/" + bad.back())
                          .count(0));
    }
    const auto good = thread_of(add("Fine"));
    int failed = 0;
    for (int i = 0; i < 40 && session->sync_status().last_success == std::nullopt; ++i) {
        session->sync.with([](background::SyncStatus& st) { st.retry_at.reset(); });
        if (!run_paced(engine->sync(std::string(kSyncAccount))).ok())
            ++failed;
    }
    EXPECT_EQ(failed, 6);
    EXPECT_TRUE(session->sync_status().last_success.has_value());
    for (const auto& id : bad) {
        auto placeholder = stored(id);
        ASSERT_TRUE(placeholder) << id;
        EXPECT_EQ(placeholder->messages.at(0).content_state,
                  parvex_model::mail::ContentState::Oversized)
            << id;
    }
    EXPECT_TRUE(stored(good).has_value());
    // Stored placeholders count from nothing again.
    EXPECT_TRUE(session->sync_read_failures.get().empty());
}

TEST_F(SyncTurnTest,
       AConversationChangedLocallyWhileItsBatchIsReadWaitsAndItsMailIsAnnouncedLater) {
    std::vector<std::string> threads;
    for (int i = 0; i < 5; ++i)
        threads.push_back(thread_of(add("Topic " + std::to_string(i))));
    sync_until_caught_up();
    set_notifications(true);
    auto rx = engine->subscribe();

    // A reply arrives in each of the five and a sixth conversation starts: one batch takes five
    // of the six.
    std::map<std::string, std::string> news;
    for (const auto& id : threads)
        news[id] = add("Re: topic", {"INBOX", "UNREAD"}, id, "Bo <bo@example.org>", "Reply.");
    const auto fresh =
        add("Another topic", {"INBOX", "UNREAD"}, std::nullopt, "Cy <cy@example.org>", "New.");
    threads.push_back(thread_of(fresh));
    news[threads.back()] = fresh;
    const std::string changed = threads[2];
    const std::string reply = news[changed];

    // While the batch reads `changed` from Gmail, the user opens it: its content, the reply
    // included, is stored locally.
    server.inject(gd::Fault::of(gd::Fault::Kind::Stall).on("GET", "users/me/threads/" + changed));
    auto turning = rt.spawn(engine->sync(std::string(kSyncAccount)));
    while (server.stalled_count() == 0) {
        ASSERT_FALSE(turning.is_finished()) << "the batch never read the changed conversation";
        if (manual->sleepers() > 0)
            manual->advance(std::chrono::milliseconds(250));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto local = stored(changed);
    ASSERT_TRUE(local);
    auto reply_copy = local->messages.back();
    reply_copy.id = reply;
    reply_copy.date += 1000;
    local->messages.push_back(reply_copy);
    local->snippet = "Stored while the batch was read";
    ASSERT_TRUE(store
                    ->blocking_atomic([&](parvex_store::Connection& db) {
                        return parvex_store::mailbox::put_thread(db, kSyncAccount, *local);
                    })
                    .ok());
    server.release_stalled();
    while (!turning.is_finished()) {
        if (manual->sleepers() > 0)
            manual->advance(std::chrono::milliseconds(250));
        else
            std::this_thread::yield();
    }
    auto first = std::move(turning).wait_blocking().value();
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_FALSE(first->caught_up);
    EXPECT_EQ(first->changed, 4u);

    // Not written over: the local copy stands.
    EXPECT_EQ(stored(changed)->snippet, "Stored while the batch was read");
    // It waits at the front of the step, ahead of the conversation the batch had no room for.
    std::vector<std::string> left;
    for (const auto& id : threads) {
        auto t = stored(id);
        const bool written = t && std::any_of(t->messages.begin(), t->messages.end(),
                                              [&](const parvex_model::mail::Message& m) {
                                                  return m.id == news[id];
                                              });
        if (id != changed && !written)
            left.push_back(id);
    }
    ASSERT_EQ(left.size(), 1u);
    auto pending = cursor().pending;
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->ids, (std::vector<std::string>{changed, left[0]}));
    // Its reply was not announced yet, and is remembered as news.
    auto mail = new_mail(rx);
    EXPECT_FALSE(mail.empty());
    const std::string reply_notice = std::string(kSyncAccount) + "/" + reply;
    for (const auto& m : mail)
        EXPECT_NE(m.id, reply_notice);
    EXPECT_TRUE(session->unalerted.get().contains(reply));

    // The next turn writes it from Gmail and announces the reply, though it was stored already.
    auto second = run_paced(engine->sync(std::string(kSyncAccount)));
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_NE(stored(changed)->snippet, "Stored while the batch was read");
    mail = new_mail(rx);
    EXPECT_EQ(std::count_if(mail.begin(), mail.end(),
                            [&](const notifications::NewMail& m) { return m.id == reply_notice; }),
              1);
    EXPECT_TRUE(session->unalerted.get().empty());
    // Never twice.
    for (int i = 0; i < 10; ++i) {
        auto r = run_paced(engine->sync(std::string(kSyncAccount)));
        ASSERT_TRUE(r.ok()) << r.error().message();
        if (r->caught_up)
            break;
    }
    mail = new_mail(rx);
    for (const auto& m : mail)
        EXPECT_NE(m.id, reply_notice);
}

TEST_F(SyncTurnTest, LargeConversationsAreSplitAcrossTurnsByBytesAndAllArrive) {
    // Five conversations of about 1.2 MiB each: together far more than one store transaction may
    // write, each well within what one conversation may be.
    std::vector<std::string> threads;
    for (int i = 0; i < 5; ++i) {
        std::string body;
        const std::string line = "Line " + std::to_string(i) + " of a long report.\r\n";
        while (body.size() < 1'200'000)
            body += line;
        threads.push_back(thread_of(add("Report " + std::to_string(i), {"INBOX", "UNREAD"},
                                        std::nullopt, "Ann Other <ann@example.org>", body)));
    }
    // Several turns in a row spend the request quota: let its pacing run on the manual clock.
    int turns = 0;
    for (bool caught_up = false; !caught_up && turns < 20; ++turns) {
        auto r = run_paced(engine->sync(std::string(kSyncAccount)));
        ASSERT_TRUE(r.ok()) << r.error().message();
        caught_up = r->caught_up;
    }
    // One turn would have taken all five as a single batch: the cut made it several.
    EXPECT_GT(turns, 2);
    EXPECT_EQ(session->sync_status().failures, 0u);
    for (const auto& id : threads) {
        auto t = stored(id);
        ASSERT_TRUE(t) << id;
        ASSERT_EQ(t->messages.size(), 1u);
        EXPECT_FALSE(t->messages[0].content_state.has_value()) << id;
        EXPECT_GT(t->messages[0].body.size(), 1'000'000u) << id;
    }
}

TEST_F(SyncTurnTest, NotConnectedAndUnknownAccounts) {
    EXPECT_EQ(run(engine->sync("nobody")).error().error_kind(), "engine.unknown_account");
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    auto r = sync();
    EXPECT_EQ(r.error().message(), "This account has no Gmail connection.");
    EXPECT_FALSE(session->sync_status().failing);
}

}  // namespace sync_turn_test

namespace sync_turn_test {

// The turn with triage's own work installed (the default configuration): the mailbox rules, the
// pending-change overlay and the background sender run beside it.
struct SyncWithTriageTest : GmailFixture {
    SyncWithTriageTest() { hooks_override = std::make_shared<parvex_core::triage::TriageHooks>(); }
};

TEST_F(SyncWithTriageTest, TurnsRunWithTriagesHooks) {
    add("One");
    add("Two", {"INBOX"}, std::nullopt, "Blocked <spam@bad.example>");
    auto blocked = store->blocking_atomic([](parvex_store::Connection& db)
                                              -> parvex_store::StoreResult<void> {
        PARVEX_TRY(p, parvex_store::preferences::preferences(db, kSyncAccount));
        p.blocked_senders.push_back(parvex_model::triage::SenderRule{
            parvex_model::triage::SenderRuleKind::Address, "spam@bad.example"});
        return parvex_store::preferences::save_preferences(db, kSyncAccount, p);
    });
    ASSERT_TRUE(blocked.ok());
    sync_until_caught_up();
    EXPECT_EQ(stored_ids().size(), 2u);
    EXPECT_FALSE(session->sync_status().failing);
}

}  // namespace sync_turn_test
