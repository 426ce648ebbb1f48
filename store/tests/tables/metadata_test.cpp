#include <gtest/gtest.h>

#include "../support/fixture.hpp"
#include "parvex_store/budget.hpp"

namespace parvex_store {
namespace {

using parvex_model::preferences::BadgeCount;
using parvex_model::preferences::MailPreferences;

class MetadataTest : public testing::StoreFixture {};

TEST_F(MetadataTest, ValuesAreWrittenOnceAndReadOnBothConnections) {
    EXPECT_EQ(ok(store().preference("k").get()), std::nullopt);
    EXPECT_EQ(ok(store().read_preference("k").get()), std::nullopt);
    ASSERT_TRUE(store().set_preference("k", "one").get().ok());
    ASSERT_TRUE(store().set_preference("k", "two").get().ok());
    EXPECT_EQ(ok(store().preference("k").get()), std::optional<std::string>("two"));
    EXPECT_EQ(ok(store().read_preference("k").get()), std::optional<std::string>("two"));
    auto rows = on_writer([](Connection& db) {
        return db.query_int("SELECT count(*) FROM metadata WHERE key = 'k'");
    });
    EXPECT_EQ(rows.value(), std::optional<std::int64_t>(1));
}

TEST(CooldownTest, StoredFormsReadAsTheSameRecordOrAsNone) {
    const budget::SavedCooldown expected{100, 2000, true};
    for (const char* text : {R"({"until":100,"durationMs":2000,"dailyLimit":true})",
                             R"( {"dailyLimit":true,"extra":[1],"until":100,"durationMs":2000} )",
                             "[100, 2000, true]"}) {
        EXPECT_EQ(budget::parse_cooldown(text), std::optional(expected)) << text;
    }
    for (const char* text : {R"({"until":100,"durationMs":2000})",
                             R"({"until":"100","durationMs":2000,"dailyLimit":true})",
                             R"({"until":1,"until":100,"durationMs":2000,"dailyLimit":true})",
                             "[100, 2000]", "[100,2000,true] x", "nonsense"}) {
        EXPECT_EQ(budget::parse_cooldown(text), std::nullopt) << text;
    }
    const budget::SavedCooldown negative{-5, -7, false};
    EXPECT_EQ(budget::cooldown_json(negative),
              R"({"until":-5,"durationMs":-7,"dailyLimit":false})");
    EXPECT_EQ(budget::parse_cooldown(budget::cooldown_json(negative)), std::optional(negative));
}

TEST_F(MetadataTest, PreferencesDefaultValidateAndSurviveReads) {
    add_account("a");
    EXPECT_EQ(ok(store().preferences("a").get()), MailPreferences::defaults());
    MailPreferences p;
    p.badge = BadgeCount::Important;
    p.signature = "Cheers";
    ASSERT_TRUE(store().save_preferences("a", p).get().ok());
    EXPECT_EQ(ok(store().read_preferences("a").get()), p);
    auto unknown = store().save_preferences("nobody", p).get();
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "Unknown mailbox account.");
    ASSERT_TRUE(store().set_preference("mail-preferences:a", "{broken").get().ok());
    auto bad = store().preferences("a").get();
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), StoreError{StoreError::Config{
                               "Saved mailbox data is invalid. The database was preserved."}});
}

TEST_F(MetadataTest, AccountsKeepOrderAndANewAccountTakesTheAgreedBadge) {
    add_account("first");
    // The first account gets nothing carried over.
    EXPECT_EQ(ok(store().preferences("first").get()).badge, BadgeCount::All);
    MailPreferences off;
    off.badge = BadgeCount::Off;
    ASSERT_TRUE(store().save_preferences("first", off).get().ok());
    add_account("second");
    EXPECT_EQ(ok(store().preferences("second").get()).badge, BadgeCount::Off);

    // Re-registering changes only the address.
    ASSERT_TRUE(store().ensure_account("first", "new@example.com", "demo").get().ok());
    auto rows = ok(store().read_accounts().get());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (AccountRow{"first", "new@example.com", "gmail"}));
    EXPECT_EQ(rows[1].id, "second");

    // Disagreeing accounts: the newcomer keeps its default.
    MailPreferences important;
    important.badge = BadgeCount::Important;
    ASSERT_TRUE(store().save_preferences("second", important).get().ok());
    add_account("third");
    EXPECT_EQ(ok(store().preferences("third").get()).badge, BadgeCount::All);
    EXPECT_EQ(ok(store().accounts().get()).size(), 3u);

    auto bad_mode = store().ensure_account("x", "x@example.com", "imap").get();
    ASSERT_FALSE(bad_mode.ok());
    EXPECT_TRUE(bad_mode.error().is<StoreError::Sqlite>());
    EXPECT_EQ(ok(store().accounts().get()).size(), 3u);
}

}  // namespace
}  // namespace parvex_store
