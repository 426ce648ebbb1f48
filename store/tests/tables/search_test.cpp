#include "parvex_store/search.hpp"

#include <gtest/gtest.h>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::Thread;
using testing::message;
using testing::thread;

class SearchTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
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
        auto r = store().search("a", query, limit, offset, 0).get();
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
        std::vector<std::string> out;
        if (r.ok()) {
            for (const auto& t : *r)
                out.push_back(t.id);
        }
        return out;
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

}  // namespace
}  // namespace parvex_store
