// Gmail search listing: one page of matches, then their metadata read together.
#include "parvex_gmail/search.hpp"

#include "../support/double_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::search;
using namespace parvex_gmail::testing;
using Ids = std::vector<std::string>;

class Search : public DoubleFixture {};

TEST_F(Search, ListsOnePageWithItsGuards) {
    for (int i = 0; i < 12; ++i)
        add("invoice " + std::to_string(i));
    auto first = run(client->search_list("invoice", std::nullopt, requests::kUrgent));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->ids.size(), 10u);
    ASSERT_TRUE(first->next_page_token);
    const auto asked = server.requests_to("users/me/threads").back();
    const std::vector<std::pair<std::string, std::string>> query = {
        {"maxResults", "10"}, {"q", "invoice"}, {"includeSpamTrash", "true"}};
    EXPECT_EQ(asked.query, query);
    auto second = run(client->search_list("invoice", first->next_page_token, requests::kUrgent));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->ids.size(), 2u);
    EXPECT_FALSE(second->next_page_token);
    EXPECT_EQ(server.requests_to("users/me/threads").back().param("pageToken"),
              first->next_page_token);

    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> token;
        Ids ids;
        std::optional<std::string> next;
        std::string error;
    };
    std::string eleven = R"({"threads":[)";
    for (int i = 0; i < 11; ++i)
        eleven += std::string(i ? "," : "") + R"({"id":"t)" + std::to_string(i) + "\"}";
    eleven += "]}";
    const std::vector<Case> cases = {
        {"no threads, a next page", R"({"nextPageToken":"n"})", std::nullopt, {}, "n", ""},
        {"entries without ids left out, repeats kept",
         R"({"threads":[{"id":"a"},{},{"id":""},{"id":null},{"id":"a"}]})", std::nullopt,
         {"a", "a"}, std::nullopt, ""},
        {"eleven threads", eleven, std::nullopt, {}, std::nullopt,
         std::string(kPageTooLargeMessage)},
        {"the token of this call again", R"({"nextPageToken":"p"})", "p", {}, std::nullopt,
         "Gmail repeated a page token. Loading paused; try again later."},
    };
    for (const auto& c : cases) {
        server.inject(gd::Fault::raw(200, "application/json", c.body).on("GET", "users/me/threads"));
        auto r = run(client->search_list("q", c.token, 0));
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r->ids, c.ids) << c.name;
        EXPECT_EQ(r->next_page_token, c.next) << c.name;
    }
}

TEST_F(Search, ReadsThePageTogetherWithoutTheGone) {
    const auto a = add("alpha");
    const auto b = add("beta");
    const auto drafts = add("draft", "x", {"DRAFT"});
    SearchList list{{a, "missing", b, a, drafts}, "next"};
    auto page = run(client->search_read(list, requests::kUrgent));
    ASSERT_TRUE(page.ok()) << page.error();
    ASSERT_EQ(page->threads.size(), 2u);
    EXPECT_EQ(page->threads[0].id, a);
    EXPECT_EQ(page->threads[1].id, b);
    EXPECT_EQ(page->threads[0].messages[0].content_state,
              parvex_model::mail::ContentState::Pending);
    EXPECT_TRUE(page->ids.empty());
    EXPECT_EQ(page->next_page_token, "next");
    EXPECT_EQ(count("users/me/threads/*"), 4u);  // each distinct id once

    server.inject(gd::Fault::http(400).on("GET", "users/me/threads/" + b));
    auto failed = run(client->search_read(SearchList{{a, b}, std::nullopt}, 0));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().status, 400);
}

}  // namespace
