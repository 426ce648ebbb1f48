#include "parvex_store/search.hpp"

#include <gtest/gtest.h>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::Thread;
using testing::message;
using testing::thread;

// The ids of one search page of account "a".
std::vector<std::string> page_ids(Store& store, const std::string& query, std::int64_t limit,
                                  std::int64_t offset) {
    auto r = store.search("a", query, limit, offset, 0).get();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    std::vector<std::string> out;
    if (r.ok()) {
        for (const auto& t : *r)
            out.push_back(t.id);
    }
    return out;
}

class SearchTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        std::vector<Thread> all = {
            thread("budget", {message("m1", 100, "The annual budget is ready")}, {"INBOX"},
                   "Budget"),
            thread("trip", {message("m2", 200, "Say \"hi\" to the team on the trip")}, {"INBOX"},
                   "Trip"),
            thread("trashed",
                   {message("m3", 300, "budget in the bin", std::vector<std::string>{"TRASH"})},
                   {"TRASH"}, "Old"),
            thread("dates",
                   {message("m4", 1000, "window early"), message("m5", 5000, "window late")},
                   {"INBOX"}, "Dates"),
        };
        ASSERT_TRUE(store().merge_threads("a", all).get().ok());
    }
    std::vector<std::string> ids(const std::string& query, std::int64_t limit = 50,
                                 std::int64_t offset = 0) {
        return page_ids(store(), query, limit, offset);
    }
};

TEST_F(SearchTest, FindsWordsPhrasesAndShortWordsButNeverRemovedMail) {
    EXPECT_EQ(ids("budget"), std::vector<std::string>{"budget"});
    EXPECT_EQ(ids("BUDGET annual"), std::vector<std::string>{"budget"});
    EXPECT_EQ(ids("\"annual budget\""), std::vector<std::string>{"budget"});
    EXPECT_EQ(ids("hi"), std::vector<std::string>{"trip"});  // two letters: substring test only
    EXPECT_EQ(ids("\"say \"\"hi\"\"\""), std::vector<std::string>());
    EXPECT_EQ(ids("subject:trip"), std::vector<std::string>{"trip"});
    EXPECT_EQ(ids("nothing-here"), std::vector<std::string>());
    EXPECT_EQ(ids("the", 1, 0).size(), 1u);
    EXPECT_EQ(ids("the", 10, 10), std::vector<std::string>());
    // Both date bounds must hold for one message.
    EXPECT_EQ(ids("window after:1970/01/01 before:1970/01/01"), std::vector<std::string>());
}

TEST_F(SearchTest, QueryLimitsAreRefused) {
    std::string many;
    for (int i = 0; i < 101; ++i)
        many += "w" + std::to_string(i) + " ";
    auto r = store().search("a", many, 10, 0, 0).get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), StoreError{StoreError::Config{"Use a shorter search, up to 100 terms."}});
    auto l = store().search("a", std::string(4097, 'x'), 10, 0, 0).get();
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error(),
              StoreError{StoreError::Config{"Use a shorter search, up to 4,096 characters."}});
}

TEST_F(SearchTest, ExcerptsComeFromTheNewestMatchingBody) {
    auto ex = ok(store().search_excerpts("a", {"dates", "budget", "dates"}, "window").get());
    ASSERT_EQ(ex.count("dates"), 1u);
    EXPECT_EQ(ex["dates"].first, std::optional<std::string>("m5"));
    EXPECT_EQ(ex.count("budget"), 0u);
    EXPECT_TRUE(ok(store().search_excerpts("a", {"dates"}, "is:unread").get()).empty());
}

TEST_F(SearchTest, SnippetsServeOnlyConversationsWithoutABodyExcerpt) {
    // "dates" matches the second word in a body and the first in its snippet: the body wins.
    auto ex =
        ok(store().search_excerpts("a", {"dates", "budget", "nowhere"}, "snippet window").get());
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex["dates"].first, std::optional<std::string>("m5"));
    EXPECT_NE(ex["dates"].second.find("window"), std::string::npos);
    EXPECT_EQ(ex["budget"].first, std::nullopt);
    EXPECT_NE(ex["budget"].second.find("snippet"), std::string::npos);
}

TEST_F(SearchTest, AnIdThatCannotBeEncodedFailsTheExcerptsWithoutThrowing) {
    auto r = store().search_excerpts("a", {"budget", "bad\xff"}, "snippet").get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), "store.json");
}

TEST_F(SearchTest, ListWindowsOrderAndFilter) {
    list_rows::ListQuery inbox;
    auto rows = ok(store().read_listed("a", inbox, 0, std::nullopt).get());
    std::vector<std::string> got;
    for (const auto& r : rows)
        got.push_back(r.thread_id);
    EXPECT_EQ(got, (std::vector<std::string>{"dates", "trip", "budget"}));
    EXPECT_EQ(ok(store().read_listed("a", inbox, 1, 1).get()).at(0).thread_id, "trip");
    list_rows::ListQuery trash;
    trash.list = parvex_model::triage::Folder::Trash;
    EXPECT_EQ(ok(store().read_listed("a", trash, 0, 10).get()).size(), 1u);
    list_rows::ListQuery starred_inbox;
    starred_inbox.starred = true;
    EXPECT_TRUE(ok(store().read_listed("a", starred_inbox, 0, 10).get()).empty());
    auto [clause, params] = list_rows::list_where("a", starred_inbox);
    EXPECT_EQ(clause, "l.account_id = ? AND l.folders & ? != 0 AND l.folders & ? != 0");
    EXPECT_EQ(params.size(), 3u);
    list_rows::ListQuery label;
    label.list = std::string("INBOX");
    label.important = false;
    EXPECT_EQ(ok(store().read_listed("a", label, 0, 10).get()).size(), 3u);
}

// (id, subject) of each conversation, and whether each still has its message.
std::vector<std::pair<std::string, std::string>> summary(const std::vector<Thread>& threads) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& t : threads) {
        out.emplace_back(t.id, t.subject);
        EXPECT_EQ(t.messages.size(), 1u) << t.id;
    }
    return out;
}

TEST(SearchPageTest, PagesFollowTheQueryIdsWithRepeatsAndGaps) {
    using Summary = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::vector<std::string> ids;
        std::vector<std::pair<std::string, std::string>> loaded;  // (id, subject)
        Summary expected;
    };
    const std::vector<Case> cases = {
        {{"a", "b", "c"}, {{"c", "C"}, {"a", "A"}}, {{"a", "A"}, {"c", "C"}}},
        {{}, {{"a", "A"}}, {}},
        {{"a"}, {}, {}},
        {{"a"}, {{"z", "Z"}, {"a", "A"}}, {{"a", "A"}}},
        {{"a", "b", "a"}, {{"b", "B"}, {"a", "A"}}, {{"a", "A"}, {"b", "B"}, {"a", "A"}}},
        // Of two loaded records with one id, the later one counts.
        {{"a"}, {{"a", "old"}, {"a", "new"}}, {{"a", "new"}}},
        {{"a", "a"}, {{"a", "old"}, {"a", "new"}}, {{"a", "new"}, {"a", "new"}}},
    };
    for (const auto& c : cases) {
        std::vector<Thread> loaded;
        for (const auto& [id, subject] : c.loaded)
            loaded.push_back(thread(id, {message(id + "-m", 1)}, {"INBOX"}, subject));
        EXPECT_EQ(summary(search::order_by_ids(c.ids, std::move(loaded))), c.expected)
            << ::testing::PrintToString(c.ids);
    }
}

TEST(SearchPageTest, IdsWithoutAnExcerptKeepOrderAndRepeats) {
    using Ids = std::vector<std::string>;
    const search::Excerpts only_b = {{"b", {std::string("m1"), "…b…"}}};
    struct Case {
        Ids ids;
        search::Excerpts excerpts;
        Ids expected;
    };
    const std::vector<Case> cases = {
        {{"a", "b", "c"}, only_b, {"a", "c"}},
        {{"c", "a", "c", "b"}, only_b, {"c", "a", "c"}},
        {{"a", "b"}, {}, {"a", "b"}},
        {{}, only_b, {}},
        {{"b", "b"}, only_b, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search::ids_without_excerpt(c.ids, c.excerpts), c.expected)
            << ::testing::PrintToString(c.ids);
    }
}

// More conversations than the first pass over the newest ones looks at: pages must be those of
// the full query whichever way they were found.
class SearchWindowTest : public testing::StoreFixture {
  protected:
    static constexpr int kCount = 420;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        std::vector<Thread> all;
        for (int i = 0; i < kCount; ++i) {
            const bool needle = i < 5 || i >= kCount - 2;
            all.push_back(
                thread(name(i), {message(name(i) + "-m", 1000 + i * 10,
                                         needle ? "a needle in here" : "only hay here")}));
        }
        ASSERT_TRUE(store().merge_threads("a", all).get().ok());
    }
    static std::string name(int i) {
        std::string n = std::to_string(i);
        return "c" + std::string(3 - n.size(), '0') + n;
    }
    std::vector<std::string> ids(const std::string& query, std::int64_t limit,
                                 std::int64_t offset) {
        return page_ids(store(), query, limit, offset);
    }
};

TEST_F(SearchWindowTest, PagesAreTheFullQuerysWhereverTheMatchesLie) {
    using Ids = std::vector<std::string>;
    const Ids all = {"c419", "c418", "c004", "c003", "c002", "c001", "c000"};
    struct Case {
        std::string query;
        std::int64_t limit;
        std::int64_t offset;
        Ids expected;
    };
    const std::vector<Case> cases = {
        {"needle", 2, 0, {"c419", "c418"}},
        {"needle", 1, 1, {"c418"}},
        {"needle", 3, 0, {"c419", "c418", "c004"}},
        {"needle", 2, 1, {"c418", "c004"}},
        {"needle", 50, 0, all},
        {"needle", 50, 5, {"c001", "c000"}},
        {"needle", 5, 399, {}},
        {"needle", 0, 0, {}},
        {"NEEDLE in", 2, 0, {"c419", "c418"}},
        {"hay", 2, 0, {"c417", "c416"}},
        {"hay", 5, 411, {"c006", "c005"}},
        {"hay", 5, 413, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(c.query, c.limit, c.offset), c.expected)
            << c.query << " " << c.limit << " " << c.offset;
    }
    // The oldest hay lies outside the newest 400: found by the full query only.
    const Ids oldest_hay = ids("hay", 3, 410);
    EXPECT_EQ(oldest_hay, (Ids{"c007", "c006", "c005"}));
}

}  // namespace
}  // namespace parvex_store
