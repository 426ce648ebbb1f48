// The search panel against the engine: one suggestion lookup per pause in typing, answers only
// for the text and account still current, the people behind recent searches asked once, and
// Return running what the panel offers.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/search/search_panel_view.hpp"

namespace search_suggestions_test {
using namespace client_test;
namespace search = parvex_client::search;
namespace commands = parvex_client::commands;
using namespace std::chrono_literals;
using Snap = parvex_protocol::snapshot::Snapshot;

json people_answer(std::vector<std::pair<std::string, std::string>> people,
                   const std::string& account = "demo") {
    json list = json::array();
    for (const auto& [name, email] : people)
        list.push_back({{"name", name}, {"email", email}, {"conversations", 2}});
    return json{{"accountId", account}, {"revision", 1}, {"people", list}};
}

class SearchSuggestions : public AppFixture {
  protected:
    void open(std::vector<std::string> recent = {}) {
        deliver(rpc::Connected{});
        answer_snapshot([&](Snap& s) { s.preferences.recent_searches = recent; });
        app().run_command(commands::MailCommand(commands::CommandKind::Search));
        ASSERT_EQ(app().search_phase(), 1);
    }
    void type(const std::string& text) {
        app().search.query = text;
        app().search_panel_typed();
    }
    void pause() {
        clock.advance(120ms);
        app().sync_search_panel(app().now());
    }
};

TEST_F(SearchSuggestions, OneLookupPerPauseForTheLatestText) {
    open();
    type("ad");
    clock.advance(60ms);
    app().sync_search_panel(app().now());
    type("ada is:unread");
    clock.advance(119ms);
    app().sync_search_panel(app().now());
    EXPECT_EQ(bridge.count("search.people") + bridge.count("search.conversations"), 0u);
    pause();
    ASSERT_EQ(bridge.count("search.people"), 1u);
    ASSERT_EQ(bridge.count("search.conversations"), 1u);
    EXPECT_EQ(bridge.last("search.people").params,
              (json{{"accountId", "demo"}, {"query", "ada"}, {"limit", 3}}));
    EXPECT_EQ(bridge.last("search.conversations").params,
              (json{{"accountId", "demo"}, {"query", "ada is:unread"}, {"limit", 3}}));
}

TEST_F(SearchSuggestions, AnswersForAnEarlierTextOrAnotherAccountChangeNothing) {
    open();
    type("ada");
    pause();
    const auto people = bridge.last("search.people").id;
    type("adam");
    respond(people, people_answer({{"Ada", "ada@x.org"}}));
    EXPECT_TRUE(app().search.panel.people.second.empty());

    pause();
    respond_last("search.people", people_answer({{"Adam", "adam@x.org"}}, "other"));
    EXPECT_TRUE(app().search.panel.people.second.empty());
    respond_last("search.conversations",
                 json{{"accountId", "demo"}, {"revision", 1}, {"rows", json::array()}});
    EXPECT_EQ(app().search.panel.conversations.first, "adam");

    // A text without words to look people up by gets an empty list at once.
    type("is:unread");
    const auto before = bridge.count("search.people");
    pause();
    EXPECT_EQ(bridge.count("search.people"), before);
    EXPECT_EQ(app().search.panel.people.first, "is:unread");
}

TEST_F(SearchSuggestions, RecentSendersAreAskedForOnce) {
    open({"from:Ada@X.org", "from:ada@x.org", "invoice", "from:bo@x.org is:unread"});
    ASSERT_EQ(bridge.count("search.people"), 1u);
    EXPECT_EQ(bridge.last("search.people").params,
              (json{{"accountId", "demo"}, {"emails", json::array({"ada@x.org"})}}));
    // Found nobody: not asked again.
    respond_last("search.people", people_answer({}));
    type("x");
    type("");
    EXPECT_EQ(bridge.count("search.people"), 1u);

    // A failed request: asked again next time.
    build();
    open({"from:cy@x.org"});
    fail(bridge.last("search.people").id, "The mail engine stopped.");
    type("x");
    type("");
    EXPECT_EQ(bridge.count("search.people"), 2u);
    respond_last("search.people", people_answer({{"Cy Young", "cy@x.org"}}));
    const auto model = search::search_panel_model(app(), 0);
    ASSERT_GE(model.items.size(), 2u);
    EXPECT_EQ(model.items[1].id, "recent-search-0");
    EXPECT_EQ(model.items[1].title, "Cy Young");
    EXPECT_EQ(model.items[1].detail, "cy@x.org");
}

TEST_F(SearchSuggestions, ReturnRunsWhatThePanelOffers) {
    open({"invoice", "from:ada@x.org"});
    // Blank field: the first recent search runs.
    app().activate_search_row(std::nullopt, false);
    EXPECT_EQ(app().search.query, "invoice");
    ASSERT_EQ(bridge.count("search.run"), 1u);
    EXPECT_EQ(bridge.last("search.run").params["query"], "invoice");
    EXPECT_EQ(bridge.last("search.remember").params["query"], "invoice");
    EXPECT_EQ(app().search_phase(), 3);
    auto model = search::search_panel_model(app(), 0);
    EXPECT_EQ(model.face, search::SearchPanelModel::Face::Filters);
    ASSERT_EQ(model.chips.size(), 4u);
    EXPECT_EQ(model.chips[2].id, "search-filter-unread");
    EXPECT_FALSE(model.chips[2].active);

    // The Unread chip adds its token and runs the query with it.
    app().toggle_search_filter(search::QuickFilter::Unread);
    EXPECT_EQ(bridge.last("search.run").params["query"], "invoice is:unread");
    model = search::search_panel_model(app(), 0);
    EXPECT_TRUE(model.chips[2].active);
    EXPECT_EQ(model.chips[2].accessible, "Remove Unread");

    // A typed word surrounded by spaces runs bare.
    type("  report  ");
    app().activate_search_row(std::nullopt, false);
    EXPECT_EQ(bridge.last("search.run").params["query"], "report");
    // A blank field with no recent searches submits nothing.
    build();
    open();
    app().activate_search_row(std::nullopt, false);
    EXPECT_EQ(bridge.count("search.run"), 0u);
    model = search::search_panel_model(app(), 0);
    ASSERT_EQ(model.items.size(), 2u);
    EXPECT_EQ(model.items[1].title, "No recent searches");
    EXPECT_FALSE(model.items[0].clear);
}

}  // namespace search_suggestions_test
