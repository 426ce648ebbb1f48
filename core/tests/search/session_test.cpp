// The search session against the Gmail API double: first pages and further pages merged with
// what the store holds, the page limit and repeat checks, failures, cancelling, the local search.
#include "../support/gmail_fixture.hpp"

#include "parvex_core/search/session.hpp"

#include <nlohmann/json.hpp>

namespace parvex_core::testing {
namespace {

using search::SearchSession;
using search::SearchStatus;

struct SearchSessionTest : GmailFixture {
    std::shared_ptr<SearchSession> session_ = std::make_shared<SearchSession>();

    search::SearchState state() { return run(session_->state()); }
    void search(const std::string& text) {
        auto r = run_paced(engine->search_gmail(std::string(kAccount), session_, text));
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    void more() {
        auto r = run_paced(engine->load_more_search(std::string(kAccount), session_));
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    std::size_t list_requests() { return server.requests_to("users/me/threads").size(); }
    // Starts the first page of `text` and returns once one of its Gmail reads is held.
    async::JoinHandle<EngineResult<std::vector<std::string>>> search_held(const std::string& text) {
        server.inject(gd::Fault::of(gd::Fault::Kind::Stall).on("GET", "users/me/threads/*"));
        auto searching = rt.spawn(engine->search_gmail(std::string(kAccount), session_, text));
        while (server.stalled_count() == 0 && !searching.is_finished()) {
            if (manual->sleepers() > 0)
                manual->advance(std::chrono::milliseconds(250));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return searching;
    }
    template <typename T>
    T finish(async::JoinHandle<T> handle) {
        while (!handle.is_finished()) {
            if (manual->sleepers() > 0)
                manual->advance(std::chrono::milliseconds(250));
            else
                std::this_thread::yield();
        }
        return std::move(handle).wait_blocking().value();
    }
    void set_seen_tokens(std::size_t n) {
        auto held = session_->lock.try_lock();
        ASSERT_TRUE(held);
        session_->inner.seen_tokens.clear();
        for (std::size_t i = 0; i < n; ++i)
            session_->inner.seen_tokens.push_back("seen-" + std::to_string(i));
    }
    std::size_t seen_tokens() {
        auto held = session_->lock.try_lock();
        EXPECT_TRUE(held);
        return held ? session_->inner.seen_tokens.size() : 0;
    }
    void put(const parvex_model::mail::Thread& t) {
        ASSERT_TRUE(store
                        ->blocking_atomic([&](parvex_store::Connection& db) {
                            return parvex_store::mailbox::put_thread(db, kAccount, t);
                        })
                        .ok());
    }
    void add_many(const std::string& subject, int n) {
        for (int i = 0; i < n; ++i)
            add(subject + " " + std::to_string(i));
    }
};

TEST_F(SearchSessionTest, PagesThroughGmailAndStoresWhatItFinds) {
    add_many("Invoice", 12);
    add("Lunch plans");
    search("invoice");
    auto s = state();
    EXPECT_EQ(s.status, SearchStatus::Ready);
    EXPECT_EQ(s.ids.size(), 10u);
    EXPECT_EQ(s.message, "10 Gmail conversations \xC2\xB7 more available");
    ASSERT_TRUE(s.next_page_token);
    EXPECT_EQ(s.answers.size(), 10u);
    // What the page found is in the store for later reads.
    EXPECT_TRUE(stored(s.ids.front()).has_value());

    // Running the same text again starts no second request.
    const auto before = list_requests();
    search("invoice");
    EXPECT_EQ(list_requests(), before);

    more();
    s = state();
    EXPECT_EQ(s.status, SearchStatus::Ready);
    EXPECT_EQ(s.ids.size(), 12u);
    EXPECT_EQ(s.message, "12 Gmail conversations");
    EXPECT_FALSE(s.next_page_token);
    more();  // nothing left: no request
    EXPECT_EQ(list_requests(), before + 1);

    // A search for one conversation.
    search("lunch");
    s = state();
    EXPECT_EQ(s.message, "1 Gmail conversation");
    ASSERT_EQ(s.ids.size(), 1u);

    auto local = run(engine->local_search(std::string(kAccount), "invoice", 20000, 0));
    ASSERT_TRUE(local.ok());
    EXPECT_EQ(local->size(), 12u);
}

TEST_F(SearchSessionTest, RefusedBlankAndCancelledTexts) {
    std::string many;
    for (int i = 0; i < 101; ++i)
        many += "w" + std::to_string(i) + " ";
    search(many);
    auto s = state();
    EXPECT_EQ(s.status, SearchStatus::Error);
    EXPECT_EQ(s.message, "Use a shorter search, up to 100 terms.");
    search("   ");
    EXPECT_EQ(state().status, SearchStatus::Error);  // a blank text asks Gmail for nothing
    run(engine->set_search_query(session_, "   "));
    EXPECT_EQ(state().status, SearchStatus::Idle);
    EXPECT_EQ(list_requests(), 0u);
    auto none = run(engine->local_search(std::string(kAccount), many, 10, 0));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    add("Invoice");
    search("invoice");
    EXPECT_EQ(state().status, SearchStatus::Ready);
    run(engine->set_search_query(session_, "invoice"));  // same text: results kept
    EXPECT_EQ(state().ids.size(), 1u);
    run(engine->cancel_search(session_));
    s = state();
    EXPECT_EQ(s.status, SearchStatus::Idle);
    EXPECT_TRUE(s.query.empty());
    run(engine->set_search_query(session_, "invoice"));
    EXPECT_EQ(state().status, SearchStatus::Waiting);
    EXPECT_TRUE(state().ids.empty());
}

TEST_F(SearchSessionTest, FailuresKeepWhatWasFoundAndSayWhy) {
    add_many("Invoice", 25);
    // Gmail unreachable for the first page.
    ASSERT_TRUE(server.set_refusing(true).ok());
    search("invoice");
    auto s = state();
    EXPECT_EQ(s.status, SearchStatus::Offline);
    ASSERT_TRUE(s.message);
    EXPECT_TRUE(s.message->starts_with("Searching downloaded mail. ")) << *s.message;
    ASSERT_TRUE(server.set_refusing(false).ok());

    search("invoice");  // the same text runs its first page again
    s = state();
    ASSERT_EQ(s.status, SearchStatus::Ready);
    ASSERT_TRUE(s.next_page_token);
    const std::string first_token = *s.next_page_token;
    more();
    s = state();
    ASSERT_EQ(s.ids.size(), 20u);

    // The third page leads back to a page already stored.
    nlohmann::json repeated = {{"threads", nlohmann::json::array()},
                               {"nextPageToken", first_token}};
    server.inject(gd::Fault::raw(200, "application/json", repeated.dump())
                      .on("GET", "users/me/threads"));
    more();
    s = state();
    EXPECT_EQ(s.status, SearchStatus::Error);
    EXPECT_EQ(s.message, "Gmail search paused. Gmail repeated a search page. Refine the search "
                         "or try again.");
    EXPECT_EQ(s.ids.size(), 20u);

    // Asking again retries the same page.
    more();
    s = state();
    EXPECT_EQ(s.status, SearchStatus::Ready);
    EXPECT_EQ(s.ids.size(), 25u);
    EXPECT_EQ(s.message, "25 Gmail conversations");
}

TEST_F(SearchSessionTest, AnAccountWithoutGmailClientEndsIdle) {
    add("Invoice");
    session->clear_connection();
    search("invoice");
    auto s = state();
    EXPECT_EQ(s.status, SearchStatus::Idle);
    EXPECT_FALSE(s.message);
}

TEST_F(SearchSessionTest, AtTheSafePageLimitAPageIsReadButNotStored) {
    add_many("Invoice", 25);
    search("invoice");
    ASSERT_EQ(state().ids.size(), 10u);
    // 2,499 continuation pages stored before: one more may be stored, the 2,500th.
    set_seen_tokens(2499);
    more();
    auto s = state();
    ASSERT_EQ(s.status, SearchStatus::Ready) << s.message.value_or("");
    EXPECT_EQ(s.ids.size(), 20u);
    EXPECT_EQ(seen_tokens(), 2500u);
    ASSERT_TRUE(s.next_page_token);
    const auto token = *s.next_page_token;

    // The next page is read from Gmail but not stored; asking again does not get past it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto lists = list_requests();
        more();
        s = state();
        EXPECT_EQ(list_requests(), lists + 1);
        EXPECT_EQ(s.status, SearchStatus::Error);
        EXPECT_EQ(s.message,
                  "Gmail search paused. This search reached the safe page limit. "
                  "Refine the query to continue.");
        EXPECT_EQ(s.ids.size(), 20u);
        EXPECT_EQ(s.next_page_token, std::optional<std::string>(token));
        EXPECT_EQ(seen_tokens(), 2500u);
        EXPECT_EQ(stored_ids().size(), 20u);
    }
    // A new text starts again.
    search("invoice 1");
    EXPECT_EQ(state().status, SearchStatus::Ready);
    EXPECT_EQ(seen_tokens(), 0u);
}

TEST_F(SearchSessionTest, CancellingWhileAPageIsReadDropsThePage) {
    add_many("Invoice", 3);
    auto searching = search_held("invoice");
    ASSERT_FALSE(searching.is_finished());
    EXPECT_EQ(state().status, SearchStatus::Loading);
    run(engine->cancel_search(session_));
    server.release_stalled();
    // The waiting search wakes and finds its text gone.
    auto r = finish(std::move(searching));
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto s = state();
    EXPECT_EQ(s.status, SearchStatus::Idle);
    EXPECT_TRUE(s.query.empty());
    EXPECT_TRUE(s.ids.empty());
    EXPECT_TRUE(s.answers.empty());
    EXPECT_FALSE(s.message);
    EXPECT_FALSE(s.next_page_token);
    // Dropped before it was written; nothing is left in flight.
    EXPECT_TRUE(stored_ids().empty());
    auto held = session_->lock.try_lock();
    ASSERT_TRUE(held);
    EXPECT_FALSE(session_->inner.request);
}

TEST_F(SearchSessionTest, ConversationsChangedWhileAPageIsReadAreNotWrittenOver) {
    const auto kept = thread_of(add("Invoice kept"));
    const auto edited = thread_of(add("Invoice edited"));
    const auto deleted = thread_of(add("Invoice deleted"));
    sync_until_caught_up();
    ASSERT_EQ(stored_ids().size(), 3u);

    auto searching = search_held("invoice");
    ASSERT_FALSE(searching.is_finished());
    // Meanwhile, here: one conversation changes, one is deleted.
    auto local = stored(edited);
    ASSERT_TRUE(local);
    local->snippet = "Changed here while Gmail answered";
    put(*local);
    ASSERT_TRUE(store
                    ->blocking_atomic([&](parvex_store::Connection& db) {
                        return parvex_store::mailbox::delete_thread(db, kAccount, deleted);
                    })
                    .ok());
    server.release_stalled();
    auto r = finish(std::move(searching));
    ASSERT_TRUE(r.ok()) << r.error().message();

    auto s = state();
    ASSERT_EQ(s.status, SearchStatus::Ready);
    std::vector<std::string> ids = s.ids;
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> expected = {kept, edited};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    // The changed one is listed without an answer and stays as it is here.
    EXPECT_FALSE(s.answers.contains(edited));
    EXPECT_TRUE(s.answers.contains(kept));
    EXPECT_EQ(stored(edited)->snippet, "Changed here while Gmail answered");
    // The deleted one is not brought back.
    EXPECT_FALSE(stored(deleted).has_value());
    EXPECT_TRUE(stored(kept).has_value());
}

}  // namespace
}  // namespace parvex_core::testing
