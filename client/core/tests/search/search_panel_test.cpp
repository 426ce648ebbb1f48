// The search panel's reading of a query and its rows, highlight, choices and quick filters.
#include <gtest/gtest.h>

#include "parvex_client/search/query.hpp"
#include "parvex_client/search/search_panel.hpp"

namespace search_panel_test {
using namespace parvex_client::search;
using Tokens = std::vector<std::string_view>;

TEST(SearchQuery, Tokens) {
    struct Case {
        const char* text;
        Tokens tokens;
    };
    const Case cases[] = {
        {"report  draft", {"report", "draft"}},
        {"from:ada \"quarterly report\" x", {"from:ada", "\"quarterly report\"", "x"}},
        {"a \"open quote and more", {"a", "\"open quote and more"}},
        {"one\u00a0two\u3000three", {"one", "two", "three"}},
        {"   ", {}},
        {"\u65e5\u672c \u8a9e", {"\u65e5\u672c", "\u8a9e"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query_tokens(c.text), c.tokens) << c.text;
}

TEST(SearchQuery, OperatorsAndSenders) {
    struct Case {
        const char* token;
        bool op;
        bool from;
    };
    const Case cases[] = {
        {"from:ada", true, true},        {"-from:ada", true, false}, {"from:", true, true},
        {"newer_than:30d", true, false}, {"is:", true, false},       {":x", false, false},
        {"a-b:c", false, false},         {"9a:b", false, false},     {"\"from:x\"", false, false},
        {"FROM:Ada", true, true},        {"plain", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_operator(c.token), c.op) << c.token;
        EXPECT_EQ(is_from_token(c.token), c.from) << c.token;
    }
}

TEST(SearchQuery, PeopleQuery) {
    struct Case {
        const char* text;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {"ada lovelace is:unread", "ada lovelace"},
        {"report from:\"ad", "ad"},
        {"report from:", std::nullopt},
        {"from:ada@x.org report", std::nullopt},
        {"is:unread", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(people_query(c.text), c.query) << c.text;
}

TEST(SearchQuery, SenderOfARecentSearch) {
    struct Case {
        const char* text;
        std::optional<std::string_view> sender;
    };
    const Case cases[] = {
        {"from:ada@example.org", "ada@example.org"},
        {"from:\"Ada.L+x@mail.example.org\"", "Ada.L+x@mail.example.org"},
        {"from:ada@example.org report", std::nullopt},
        {"from:ada@localhost", std::nullopt},
        {"from:ada@example..org", std::nullopt},
        {"from:@example.org", std::nullopt},
        {"from:a(b@example.org", std::nullopt},
        {"to:ada@example.org", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sender_recent(c.text), c.sender) << c.text;
}

SuggestedPerson person(const char* name, const char* email) {
    return SuggestedPerson{name, email, 1};
}

std::vector<ConversationHit> hits(int n) {
    std::vector<ConversationHit> out;
    for (int i = 0; i < n; ++i)
        out.push_back({"t" + std::to_string(i), "Subject", "Ada"});
    return out;
}

TEST(SearchPanelRows, ByPhaseAndOnlyForTheCurrentText) {
    SearchPanel panel;
    const std::vector<std::string> recent = {"from:ada@x.org", "invoice"};
    EXPECT_EQ(panel.rows(0, "", recent).size(), 0u);
    auto rows = panel.rows(1, "", recent);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(panel.chosen(rows), (Chosen{Chosen::Kind::Recall, "from:ada@x.org", {}}));

    panel.people_found("ada",
                       {person("Ada", "A@x.org"), person("B", "b@x.org"), person("C", "c@x.org"),
                        person("D", "d@x.org"), person("E", "e@x.org")});
    panel.conversations = {"ad", hits(5)};
    rows = panel.rows(2, "ada", recent);
    ASSERT_EQ(rows.size(), 4u) << "Search and three people; conversations are for another text";
    EXPECT_EQ(rows[0].kind, RowKey::Kind::Search);
    EXPECT_EQ(rows[1].key().text, "a@x.org");
    panel.conversations = {"ada", hits(5)};
    EXPECT_EQ(panel.rows(2, "ada", recent).size(), 7u);
    EXPECT_EQ(panel.rows(3, "ada", recent).size(), 0u);
    EXPECT_EQ(panel.chosen({}), Chosen{}) << "no rows: the text is searched again";
}

TEST(SearchPanelRows, HighlightMovesWithoutWrapping) {
    SearchPanel panel;
    panel.people_found("ada", {person("Ada", "a@x.org"), person("B", "b@x.org")});
    const auto rows = panel.rows(2, "ada", {});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(panel.move_highlight(rows, 1));
    EXPECT_EQ(panel.highlighted_index(rows), 1u) << "down from nothing lands on the second row";
    panel.move_highlight(rows, 1);
    panel.move_highlight(rows, 1);
    EXPECT_EQ(panel.highlighted_index(rows), 2u);
    panel.highlighted.reset();
    panel.move_highlight(rows, -1);
    EXPECT_EQ(panel.highlighted_index(rows), 0u);
    EXPECT_FALSE(panel.move_highlight({}, 1));
    // The highlight is a key: it follows its row when the rows are rebuilt.
    panel.move_highlight(rows, 2);
    panel.people_found("ada", {person("B", "b@x.org")});
    EXPECT_EQ(panel.highlighted_index(panel.rows(2, "ada", {})), 1u);
}

TEST(SearchPanelActions, PickingAPersonRewritesTheField) {
    struct Case {
        const char* field;
        const char* result;
    };
    const Case cases[] = {
        {"ada is:unread", "is:unread from:ada@x.org "},
        {"report from:ad", "report from:ada@x.org "},
        {"from:old@x.org ada", "from:ada@x.org "},
    };
    for (const auto& c : cases) {
        SearchPanel panel;
        const auto out = panel.activate({Chosen::Kind::Person, {}, person("Ada L", "ada@x.org")},
                                        false, c.field);
        EXPECT_EQ(out.field, c.result) << c.field;
        EXPECT_TRUE(out.focus_field);
        EXPECT_EQ(out.events, (std::vector<PanelEvent>{{PanelEvent::Kind::Submit, false}}));
        EXPECT_EQ(panel.filter_label(QuickFilter::From, "from:ADA@x.org"), "From: Ada");
    }
    SearchPanel panel;
    auto out = panel.activate({Chosen::Kind::Conversation, "t1", {}}, true, "x");
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].kind, PanelEvent::Kind::OpenConversation);
    EXPECT_TRUE(out.events[0].by_mouse);
    EXPECT_FALSE(out.field);
    out = panel.activate({Chosen::Kind::Recall, "invoice", {}}, false, "");
    EXPECT_EQ(out.field, "invoice");
    EXPECT_EQ(out.events, (std::vector<PanelEvent>{{PanelEvent::Kind::Submit, true}}));
}

TEST(SearchPanelActions, QuickFiltersToggleTheirToken) {
    struct Case {
        QuickFilter filter;
        const char* effective;
        const char* field;
        const char* result;
        bool cleared;
        bool submits;
    };
    const Case cases[] = {
        {QuickFilter::Unread, "report", "report", "report is:unread", false, true},
        {QuickFilter::Unread, "report is:unread", "report is:unread", "report", true, true},
        // On through the view filter only: cleared, and the text searched again.
        {QuickFilter::Unread, "report is:unread", "report", "report", true, true},
        {QuickFilter::From, "report", "report", "report from:", false, false},
        {QuickFilter::From, "report from:ada@x.org", "report from:ada@x.org", "report", true, true},
        {QuickFilter::NewerThan, "", "", "newer_than:30d", false, true},
        {QuickFilter::Attachments, "-has:attachment", "-has:attachment",
         "-has:attachment has:attachment", false, true},
    };
    for (const auto& c : cases) {
        const SearchPanel panel;
        const auto out = panel.toggle_filter(c.filter, c.effective, c.field);
        EXPECT_EQ(out.field, c.result) << c.field;
        const bool cleared =
            !out.events.empty() && out.events.front().kind == PanelEvent::Kind::ClearFilter;
        EXPECT_EQ(cleared, c.cleared) << c.field;
        const bool submits =
            !out.events.empty() && out.events.back().kind == PanelEvent::Kind::Submit;
        EXPECT_EQ(submits, c.submits) << c.field;
        EXPECT_EQ(out.focus_field, !c.submits) << c.field;
    }
}

TEST(SearchPanelActions, FilterLabels) {
    struct Case {
        QuickFilter filter;
        const char* effective;
        const char* label;
    };
    const Case cases[] = {
        {QuickFilter::From, "", "From"},
        {QuickFilter::From, "from:\"bo@x.org\"", "From: bo@x.org"},
        {QuickFilter::From, "from:", "From: "},
        {QuickFilter::NewerThan, "", "Last 30 days"},
        {QuickFilter::NewerThan, "newer_than:1y", "Last year"},
        {QuickFilter::NewerThan, "newer_than:12M", "Last 12 months"},
        {QuickFilter::NewerThan, "newer_than:0d", "Last 0 days"},
        {QuickFilter::NewerThan, "newer_than:+2d", "Last 2 days"},
        {QuickFilter::NewerThan, "newer_than:2w", "Newer than 2w"},
        {QuickFilter::NewerThan, "newer_than:-2d", "Newer than -2d"},
        {QuickFilter::NewerThan, "newer_than:d", "Newer than d"},
        {QuickFilter::NewerThan, "newer_than:99999999999d", "Newer than 99999999999d"},
        {QuickFilter::Unread, "is:unread", "Unread"},
        {QuickFilter::Attachments, "", "Attachments"},
    };
    const SearchPanel panel;
    for (const auto& c : cases)
        EXPECT_EQ(panel.filter_label(c.filter, c.effective), c.label) << c.effective;
}

}  // namespace search_panel_test
