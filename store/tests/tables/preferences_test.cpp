#include "parvex_store/preferences.hpp"

#include <gtest/gtest.h>

#include "../support/fixture.hpp"
#include "parvex_base/json_read.hpp"

namespace parvex_store {
namespace {

using parvex_model::preferences::AfterTriage;
using parvex_model::preferences::BadgeCount;
using parvex_model::preferences::CustomSplit;
using parvex_model::preferences::MailPreferences;
using parvex_model::preferences::MailSnippet;
using parvex_model::preferences::MarkRead;
using parvex_model::triage::SenderRule;
using parvex_model::triage::SenderRuleKind;

constexpr const char* kKey = "mail-preferences:a";
constexpr const char* kInvalidSaved = "Saved mailbox data is invalid. The database was preserved.";

class PreferencesTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
    }
    void store_text(const std::string& text) {
        ASSERT_TRUE(store().set_preference(kKey, text).get().ok());
    }
    std::optional<std::string> stored_text() { return ok(store().read_preference(kKey).get()); }
    std::int64_t metadata_rows() {
        auto n = on_writer([](Connection& db) {
            return db.query_int(
                "SELECT count(*) FROM metadata WHERE key LIKE 'mail-preferences:%'");
        });
        return n.ok() && *n ? **n : -1;
    }
};

MailPreferences prefs_with(void (*change)(MailPreferences&)) {
    MailPreferences p = MailPreferences::defaults();
    change(p);
    return p;
}

TEST_F(PreferencesTest, NothingStoredReadsAsDefaultsAndWritesNothing) {
    EXPECT_EQ(ok(store().preferences("a").get()), MailPreferences::defaults());
    EXPECT_EQ(ok(store().read_preferences("a").get()), MailPreferences::defaults());
    // An account without a row reads the same way; reading never checks the account.
    EXPECT_EQ(ok(store().preferences("nobody").get()), MailPreferences::defaults());
    EXPECT_EQ(metadata_rows(), 0);
}

TEST_F(PreferencesTest, StoredDocumentsMergeIntoTheDefaultsAndNormalise) {
    struct Case {
        std::string text;
        MailPreferences expected;
    };
    const auto undo = [](std::uint32_t seconds) {
        MailPreferences p = MailPreferences::defaults();
        p.undo_send_seconds = seconds;
        return p;
    };
    const std::vector<Case> cases = {
        {R"({"signature":"Cheers"})",
         prefs_with([](MailPreferences& p) { p.signature = "Cheers"; })},
        {"{}", MailPreferences::defaults()},
        {" {\"badge\":\"off\"} \t\r\n",
         prefs_with([](MailPreferences& p) { p.badge = BadgeCount::Off; })},
        // Unknown members are ignored; the last of two equal names counts.
        {R"({"theme":"dark","signature":"a","signature":"b"})",
         prefs_with([](MailPreferences& p) { p.signature = "b"; })},
        // undoSendSeconds: only the integers 0, 5, 10 and 20 are kept.
        {R"({"undoSendSeconds":0})", undo(0)},
        {R"({"undoSendSeconds":5})", undo(5)},
        {R"({"undoSendSeconds":20})", undo(20)},
        {R"({"undoSendSeconds":15})", undo(10)},
        {R"({"undoSendSeconds":-5})", undo(10)},
        {R"({"undoSendSeconds":5.0})", undo(10)},
        {R"({"undoSendSeconds":10.0})", undo(10)},
        {R"({"undoSendSeconds":"5"})", undo(10)},
        {R"({"undoSendSeconds":null})", undo(10)},
        {R"({"undoSendSeconds":18446744073709551615})", undo(10)},
        // afterTriage and markRead outside their names fall back to "next" and "opened".
        {R"({"afterTriage":"previous","markRead":"manually"})", prefs_with([](MailPreferences& p) {
             p.after_triage = AfterTriage::Previous;
             p.mark_read = MarkRead::Manually;
         })},
        {R"({"afterTriage":"list","markRead":"delayed"})", prefs_with([](MailPreferences& p) {
             p.after_triage = AfterTriage::List;
             p.mark_read = MarkRead::Delayed;
         })},
        {R"({"afterTriage":"back","markRead":"later","signature":"x"})",
         prefs_with([](MailPreferences& p) { p.signature = "x"; })},
        {R"({"afterTriage":2,"markRead":null})", MailPreferences::defaults()},
        {R"({"afterTriage":{"previous":null},"markRead":"OPENED"})", MailPreferences::defaults()},
    };
    for (const auto& c : cases) {
        store_text(c.text);
        auto got = store().preferences("a").get();
        ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
        EXPECT_EQ(*got, c.expected) << c.text;
        EXPECT_EQ(ok(store().read_preferences("a").get()), c.expected) << c.text;
        // Normalising is repeated on every read and never written back.
        EXPECT_EQ(stored_text(), std::optional(c.text));
    }
}

TEST_F(PreferencesTest, UnreadableOrInvalidDocumentsFailAndStayAsTheyAre) {
    const std::string eleven_searches = [] {
        std::string list;
        for (int i = 0; i < 11; ++i)
            list += std::string(i ? "," : "") + "\"q" + std::to_string(i) + "\"";
        return R"({"recentSearches":[)" + list + "]}";
    }();
    const std::vector<std::string> texts = {
        "",
        "{broken",
        "null",
        "[]",
        R"(["",true,[],[],[],[],[],false,"all","all",false,"next"])",
        R"("text")",
        R"({"signature":"x"} x)",
        "{} {}",
        R"({"badge":"sometimes"})",
        R"({"badge":null})",
        R"({"signature":5})",
        R"({"signature":null})",
        R"({"notifications":"yes"})",
        R"({"snippets":[{"id":"s","name":"n"}]})",
        R"({"splits":[{"id":"x","name":"n","query":"from:boss@example.com"}]})",
        R"({"blockedSenders":[{"kind":"person","value":"a@example.com"}]})",
        R"({"blockedSenders":[{"kind":"address"}]})",
        R"({"splitOrder":null})",
        // Reads, but fails the record's rules.
        R"({"notifyFor":"custom:"})",
        R"({"imageSenders":["Upper@Example.com"]})",
        eleven_searches,
    };
    for (const auto& text : texts) {
        store_text(text);
        for (auto got : {store().preferences("a").get(), store().read_preferences("a").get()}) {
            ASSERT_FALSE(got.ok()) << text;
            EXPECT_EQ(got.error(), StoreError{StoreError::Config{kInvalidSaved}}) << text;
            EXPECT_EQ(got.error().kind(), "store.config");
        }
        EXPECT_EQ(stored_text(), std::optional(text));
    }
}

TEST_F(PreferencesTest, SavingWritesTheFixedMemberOrder) {
    MailPreferences p;
    p.signature = "Best,\nAnn";
    p.signature_replies = false;
    p.snippets = {MailSnippet{"s1", "Thanks", "Thank you!"}};
    p.splits = {CustomSplit{"boss", "Boss", "from:boss@example.com", true, "person"},
                CustomSplit{"news", "News", "label:news", false, std::nullopt}};
    p.recent_searches = {"invoice"};
    p.blocked_senders = {SenderRule{SenderRuleKind::Domain, "spam.example"}};
    p.image_senders = {"friend@example.com"};
    p.notifications = true;
    p.notify_for = "important";
    p.badge = BadgeCount::Important;
    p.sync_drafts = true;
    p.after_triage = AfterTriage::List;
    p.default_reply_all = false;
    p.mark_read = MarkRead::Delayed;
    p.undo_send_seconds = 20;
    p.split_order = {"Other", "custom:boss"};
    p.hidden_splits = {"Important"};
    p.dismissed_suggestions = {"domain:example.org"};
    p.split_icons = {{"Other", "tray"}, {"All", "star"}, {"Important", "flag"}};
    ASSERT_TRUE(p.is_valid());
    auto saved = store().save_preferences("a", p).get();
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    EXPECT_EQ(stored_text(),
              std::optional<std::string>(
                  R"({"signature":"Best,\nAnn","signatureReplies":false,)"
                  R"("snippets":[{"id":"s1","name":"Thanks","body":"Thank you!"}],)"
                  R"("splits":[{"id":"boss","name":"Boss","query":"from:boss@example.com",)"
                  R"("hideEmpty":true,"icon":"person"},)"
                  R"({"id":"news","name":"News","query":"label:news","hideEmpty":false}],)"
                  R"("recentSearches":["invoice"],)"
                  R"("blockedSenders":[{"kind":"domain","value":"spam.example"}],)"
                  R"("imageSenders":["friend@example.com"],"notifications":true,)"
                  R"("notifyFor":"important","badge":"important","syncDrafts":true,)"
                  R"("afterTriage":"list","defaultReplyAll":false,"markRead":"delayed",)"
                  R"("undoSendSeconds":20,"splitOrder":["Other","custom:boss"],)"
                  R"("hiddenSplits":["Important"],"dismissedSuggestions":["domain:example.org"],)"
                  R"("splitIcons":{"All":"star","Important":"flag","Other":"tray"}})"));
    EXPECT_EQ(ok(store().preferences("a").get()), p);
    EXPECT_EQ(ok(store().read_preferences("a").get()), p);
}

TEST_F(PreferencesTest, UnknownMembersDisappearAtTheNextSave) {
    store_text(R"({"theme":"dark","signature":"Hi","undoSendSeconds":15})");
    auto read = ok(store().preferences("a").get());
    ASSERT_TRUE(store().save_preferences("a", read).get().ok());
    const MailPreferences expected = prefs_with([](MailPreferences& p) { p.signature = "Hi"; });
    EXPECT_EQ(stored_text(), std::optional(parvex_base::json::to_text(expected)));
    EXPECT_EQ(stored_text()->find("theme"), std::string::npos);
}

TEST_F(PreferencesTest, SaveChecksTheAccountFirstThenTheRecord) {
    MailPreferences invalid;
    invalid.undo_send_seconds = 7;
    ASSERT_FALSE(invalid.is_valid());
    const MailPreferences valid = prefs_with([](MailPreferences& p) { p.signature = "kept"; });
    struct Case {
        std::string account;
        MailPreferences prefs;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nobody", valid, "Unknown mailbox account."},
        {"nobody", invalid, "Unknown mailbox account."},
        {"a", invalid, "Invalid mail preferences."},
    };
    ASSERT_TRUE(store().save_preferences("a", valid).get().ok());
    const auto before = stored_text();
    for (const auto& c : cases) {
        auto r = store().save_preferences(c.account, c.prefs).get();
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error(), StoreError{StoreError::Config{c.message}});
        EXPECT_EQ(stored_text(), before) << c.message;
    }
    EXPECT_EQ(metadata_rows(), 1);
    EXPECT_EQ(ok(store().preferences("nobody").get()), MailPreferences::defaults());
}

TEST_F(PreferencesTest, TableFunctionsRunInTheCallersTransaction) {
    // A read-modify-write that fails after the save leaves the old document.
    const MailPreferences first = prefs_with([](MailPreferences& p) { p.signature = "first"; });
    ASSERT_TRUE(store().save_preferences("a", first).get().ok());
    auto r = store()
                 .atomic([](Connection& db) -> StoreResult<void> {
                     PARVEX_TRY(p, preferences::preferences(db, "a"));
                     p.signature = "second";
                     PARVEX_TRY_VOID(preferences::save_preferences(db, "a", p));
                     return parvex_base::Err{StoreError{StoreError::Config{"stop"}}};
                 })
                 .get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(ok(store().preferences("a").get()), first);
}

}  // namespace
}  // namespace parvex_store
