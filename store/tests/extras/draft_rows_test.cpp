#include "parvex_store/drafts.hpp"

#include <gtest/gtest.h>

#include "../support/drafts.hpp"
#include "../support/fixture.hpp"

namespace parvex_store {
namespace {

using parvex_model::draft::Draft;

using testing::draft;

class DraftRowsTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        add_account("b");
    }
    void set_text(const std::string& account, const std::string& id, const std::string& text) {
        auto r = store().blocking_with([=](Connection& db) {
            return db.execute("UPDATE drafts SET data = ?1 WHERE account_id = ?2 AND id = ?3", text,
                              account, id);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
};

TEST_F(DraftRowsTest, DeletingADraftTakesItsWaitingSendAndNoticeInItsAccountOnly) {
    for (const char* account : {"a", "b"}) {
        ASSERT_TRUE(store().save_draft(account, draft("d1")).get().ok());
        sql(std::string("INSERT INTO scheduled_sends (account_id, draft_id, at, data) VALUES ('") +
            account + "', 'd1', 5, '{}')");
        sql(std::string("INSERT INTO expired_schedule_notices (account_id, draft_id, notice_id) "
                        "VALUES ('") +
            account + "', 'd1', 'n-" + account + "')");
    }
    ASSERT_TRUE(store().delete_draft("a", "d1").get().ok());
    for (const char* table : {"drafts", "scheduled_sends", "expired_schedule_notices"}) {
        EXPECT_EQ(number(std::string("SELECT count(*) FROM ") + table + " WHERE account_id = 'a'"),
                  0)
            << table;
        EXPECT_EQ(number(std::string("SELECT count(*) FROM ") + table + " WHERE account_id = 'b'"),
                  1)
            << table;
    }
    // Deleting it again, or a draft never stored, changes nothing and is no error.
    ASSERT_TRUE(store().delete_draft("a", "d1").get().ok());
    ASSERT_TRUE(store().delete_draft("b", "never").get().ok());
    EXPECT_EQ(number("SELECT count(*) FROM drafts"), 1);
}

TEST_F(DraftRowsTest, AStoredDraftReadsOnlyAsOneDocumentFollowedByWhiteSpace) {
    const std::string text = parvex_model::draft::draft_text(draft("d1"));
    const struct {
        const char* what;
        std::string text;
        bool reads;
    } cases[] = {
        {"as written", text, true},
        {"trailing white space", text + " \n\t\r ", true},
        {"leading white space", "\n " + text, true},
        {"trailing text", text + " x", false},
        {"two documents", text + text, false},
        {"cut short", text.substr(0, text.size() - 1), false},
        {"not a draft", "[]", false},
    };
    ASSERT_TRUE(store().save_draft("a", draft("d1")).get().ok());
    ASSERT_TRUE(store().save_draft("a", draft("d2")).get().ok());
    for (const auto& c : cases) {
        set_text("a", "d1", c.text);
        auto one = store().draft("a", "d1").get();
        auto all = store().drafts("a").get();
        EXPECT_EQ(one.ok(), c.reads) << c.what;
        EXPECT_EQ(all.ok(), c.reads) << c.what;
        if (c.reads) {
            EXPECT_EQ(one.value(), std::optional(draft("d1"))) << c.what;
            EXPECT_EQ(all.value(), (std::vector<Draft>{draft("d2"), draft("d1")})) << c.what;
        } else {
            // The whole list fails; the stored text stays as it was.
            EXPECT_EQ(one.error().kind(), "store.json") << c.what;
            EXPECT_EQ(all.error().kind(), "store.json") << c.what;
            EXPECT_EQ(number("SELECT count(*) FROM drafts WHERE account_id = 'a'"), 2);
        }
    }
}

}  // namespace
}  // namespace parvex_store
