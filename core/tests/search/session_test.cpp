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

}  // namespace
}  // namespace parvex_core::testing
