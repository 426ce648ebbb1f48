#include "parvex_store/cache.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"

namespace parvex_store {
namespace {

using parvex_model::cache::BackfillCursor;
using parvex_model::cache::BackfillPhase;
using parvex_model::cache::CacheSettings;
using parvex_model::cache::OfflineRange;
using parvex_model::labels::LabelColor;
using parvex_model::labels::LabelRecovery;
using parvex_model::labels::LabelReplay;
using parvex_model::labels::LabelType;
using parvex_model::labels::MailLabel;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;
using testing::message;
using testing::thread;

MailLabel label(std::string id, LabelType type = LabelType::User,
                std::optional<LabelColor> color = {}) {
    return MailLabel{id, id + " name", type, std::move(color)};
}

StoreError config(const char* text) {
    return StoreError{StoreError::Config{text}};
}

class CacheTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
    }
    void put(const Thread& t) {
        auto r = store().blocking_atomic(
            [t](Connection& db) { return mailbox::put_thread(db, "a", t); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    void put_op(Operation op) {
        auto r = store().blocking_atomic(
            [op](Connection& db) { return operations::put_operation(db, op); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    std::vector<Operation> ops() {
        return ok(store().blocking_with([](Connection& db) {
            return operations::query_operations(db, "a", "", std::nullopt);
        }));
    }
    Thread stored(const std::string& id) {
        auto t = ok(store().thread("a", id).get());
        EXPECT_TRUE(t.has_value());
        return t.value_or(Thread{});
    }
    std::vector<std::string> active_labels(const std::string& id) {
        return ok(
            store().blocking_with([id](Connection& db) -> StoreResult<std::vector<std::string>> {
                PARVEX_TRY(stmt, db.prepare("SELECT label_id FROM thread_active_labels WHERE "
                                            "account_id = 'a' AND thread_id = ?1 ORDER BY "
                                            "label_id"));
                PARVEX_TRY_VOID(stmt.bind_all(id));
                std::vector<std::string> out;
                for (;;) {
                    PARVEX_TRY(row, stmt.step());
                    if (!row)
                        break;
                    out.push_back(stmt.text(0));
                }
                return out;
            }));
    }
    // A labels operation that added `added` to conversation t1.
    static LabelReplay replay_adding(const std::string& added) {
        Thread before = thread("t1", {message("m1", 100)}, {"INBOX"});
        Thread after =
            thread("t1", {message("m1", 100, "Hello there", {{"INBOX", added}})}, {"INBOX", added});
        return LabelReplay{"t1", {added, "STARRED"}, {}, before, after, std::nullopt};
    }
    static Operation labels_op(std::string id, SendState state, nlohmann::json payload) {
        Operation op;
        op.id = std::move(id);
        op.account_id = "a";
        op.kind = OperationKind::Labels;
        op.state = state;
        op.payload = std::move(payload);
        return op;
    }
};

TEST_F(CacheTest, DirectoryKeepsOrderAndFormOnBothConnections) {
    EXPECT_TRUE(ok(store().mail_labels("a").get()).empty());
    const std::vector<MailLabel> dir{
        label("Label_2", LabelType::User, LabelColor{"#ffAA00", "#000000"}),
        label("INBOX", LabelType::System), label("Label_1")};
    ASSERT_TRUE(store().save_mail_labels("a", dir).get().ok());
    EXPECT_EQ(ok(store().mail_labels("a").get()), dir);
    EXPECT_EQ(ok(store().read_mail_labels("a").get()), dir);
    EXPECT_EQ(ok(store().preference("provider-labels:a").get()),
              std::optional<std::string>(
                  R"([{"id":"Label_2","name":"Label_2 name","type":"user","color":)"
                  R"({"backgroundColor":"#ffAA00","textColor":"#000000"}},)"
                  R"({"id":"INBOX","name":"INBOX name","type":"system"},)"
                  R"({"id":"Label_1","name":"Label_1 name","type":"user"}])"));
    ASSERT_TRUE(store().save_mail_labels("a", {}).get().ok());
    EXPECT_EQ(ok(store().preference("provider-labels:a").get()), std::optional<std::string>("[]"));
}

TEST_F(CacheTest, InvalidLabelsAreRefusedAndBadStoredDirectoriesReported) {
    const std::vector<MailLabel> good{label("Label_1")};
    ASSERT_TRUE(store().save_mail_labels("a", good).get().ok());
    std::vector<MailLabel> bad_saves;
    bad_saves.push_back(MailLabel{"", "n", LabelType::User, std::nullopt});
    bad_saves.push_back(MailLabel{"Label_3", "", LabelType::User, std::nullopt});
    bad_saves.push_back(label("Label_4", LabelType::User, LabelColor{"red", "#000000"}));
    for (const auto& bad : bad_saves) {
        auto r = store().save_mail_labels("a", {label("Label_9"), bad}).get();
        ASSERT_FALSE(r.ok()) << bad.id;
        EXPECT_EQ(r.error(), config("Invalid mail labels."));
    }
    EXPECT_EQ(ok(store().mail_labels("a").get()), good);

    for (const char* text :
         {"{}", "[1]", R"([{"id":"x","name":"n"}])", R"([{"id":"x","name":"","type":"user"}])",
          R"([{"id":"x","name":"n","type":"other"}])",
          R"([{"id":"x","id":"y","name":"n","type":"user"}])",
          R"([{"id":"x","name":"n","type":"user"}] [])", "not json"}) {
        ASSERT_TRUE(store().set_preference("provider-labels:a", text).get().ok());
        auto w = store().mail_labels("a").get();
        auto r = store().read_mail_labels("a").get();
        ASSERT_FALSE(w.ok()) << text;
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(w.error(), config("Invalid saved mail labels.")) << text;
        EXPECT_EQ(r.error(), config("Invalid saved mail labels.")) << text;
    }
    // Unknown members and a null colour still read.
    ASSERT_TRUE(store()
                    .set_preference("provider-labels:a",
                                    R"([{"type":"user","x":1,"name":"N","id":"L","color":null}])")
                    .get()
                    .ok());
    EXPECT_EQ(ok(store().mail_labels("a").get()),
              (std::vector<MailLabel>{MailLabel{"L", "N", LabelType::User, std::nullopt}}));
}

TEST_F(CacheTest, DeletingLabelsStripsOnlyDirectoryUserLabelsFromStoredMail) {
    const std::vector<MailLabel> dir{label("INBOX", LabelType::System), label("Label_1"),
                                     label("Label_2")};
    ASSERT_TRUE(store().save_mail_labels("a", dir).get().ok());
    put(thread(
        "t1",
        {message("m1", 100, "Hello there", {{"INBOX", "Label_1", "Label_9"}}), message("m2", 200)},
        {"INBOX", "Label_1", "Label_9"}));
    put(thread("t2", {message("m3", 300)}, {"INBOX", "Label_2"}));

    // An empty set rewrites the directory unchanged.
    EXPECT_TRUE(ok(store().delete_mail_labels("a", {}).get()).empty());
    EXPECT_EQ(ok(store().mail_labels("a").get()), dir);

    const Thread t2_before = stored("t2");
    auto gone = ok(store().delete_mail_labels("a", {"Label_1", "INBOX", "Label_9"}).get());
    EXPECT_EQ(gone, (std::set<std::string>{"Label_1"}));
    EXPECT_EQ(ok(store().mail_labels("a").get()), (std::vector<MailLabel>{label("Label_2")}));

    const Thread t1 = stored("t1");
    EXPECT_EQ(t1.labels, (std::vector<std::string>{"INBOX", "Label_9"}));
    EXPECT_EQ(t1.messages[0].labels, std::optional(std::vector<std::string>{"INBOX", "Label_9"}));
    EXPECT_EQ(t1.messages[0].body, "Hello there");
    EXPECT_FALSE(t1.messages[1].labels.has_value());
    EXPECT_EQ(active_labels("t1"), (std::vector<std::string>{"INBOX", "Label_9"}));
    EXPECT_EQ(stored("t2"), t2_before);
}

TEST_F(CacheTest, AnUnreadableDirectoryFailsADeleteWithoutChangingMail) {
    put(thread("t1", {message("m1", 100)}, {"INBOX", "Label_1"}));
    ASSERT_TRUE(store().set_preference("provider-labels:a", "[oops").get().ok());
    auto r = store().delete_mail_labels("a", {"Label_1"}).get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), config("Invalid saved mail labels."));
    EXPECT_EQ(stored("t1").labels, (std::vector<std::string>{"INBOX", "Label_1"}));
}

TEST_F(CacheTest, ReconcilingStripsVanishedGmailUserLabelsOnly) {
    ASSERT_TRUE(store()
                    .save_mail_labels("a", {label("INBOX", LabelType::System),
                                            label("CATEGORY_X", LabelType::System),
                                            label("Label_1"), label("Label_2"), label("Custom")})
                    .get()
                    .ok());
    put(thread("t1", {message("m1", 100)},
               {"INBOX", "CATEGORY_X", "Label_1", "Label_2", "Label_9", "Custom"}));
    put(thread("t2", {message("m2", 200)}, {"INBOX", "Label_2"}));
    const Thread t2_before = stored("t2");

    const std::vector<MailLabel> fresh{label("INBOX", LabelType::System), label("Label_2")};
    auto result = store().blocking_atomic(
        [fresh](Connection& db) { return cache::reconcile_mail_labels(db, "a", fresh); });
    EXPECT_EQ(ok(std::move(result)), (std::set<std::string>{"Label_1", "Label_9"}));
    EXPECT_EQ(stored("t1").labels,
              (std::vector<std::string>{"INBOX", "CATEGORY_X", "Label_2", "Custom"}));
    EXPECT_EQ(stored("t2"), t2_before);
    EXPECT_EQ(ok(store().mail_labels("a").get()), fresh);

    for (const auto& bad : {std::vector<MailLabel>{}, std::vector<MailLabel>{label("")}}) {
        auto refused = store().blocking_atomic(
            [bad](Connection& db) { return cache::reconcile_mail_labels(db, "a", bad); });
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), config("Gmail returned an empty or invalid label directory."));
        EXPECT_EQ(ok(store().mail_labels("a").get()), fresh);
    }
}

TEST_F(CacheTest, LabelOperationsLoseStrippedLabels) {
    ASSERT_TRUE(store().save_mail_labels("a", {label("Label_1"), label("Label_2")}).get().ok());
    put(thread("t1", {message("m1", 100)}, {"INBOX"}));

    nlohmann::json pending = nlohmann::json::object();
    ASSERT_TRUE(replay_adding("Label_1").save_over(pending).ok());
    put_op(labels_op("op-pending", SendState::Pending, pending));
    nlohmann::json awaiting = pending;
    awaiting["awaitingLabelRefresh"] = true;
    put_op(labels_op("op-awaiting", SendState::Pending, awaiting));
    nlohmann::json untouched = nlohmann::json::object();
    ASSERT_TRUE(replay_adding("Label_2").save_over(untouched).ok());
    put_op(labels_op("op-other", SendState::Pending, untouched));
    const nlohmann::json failed_payload = [&] {
        nlohmann::json p = pending;
        const LabelRecovery recovery{true, "op-pending", replay_adding("Label_1")};
        EXPECT_TRUE(recovery.save(p).ok());
        return p;
    }();
    put_op(labels_op("op-failed", SendState::Failed, failed_payload));

    ASSERT_TRUE(store().delete_mail_labels("a", {"Label_1"}).get().ok());
    auto after_delete = ops();
    ASSERT_EQ(after_delete.size(), 4U);
    auto trimmed = LabelReplay::decode(after_delete[0].payload);
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ(trimmed->add, (std::vector<std::string>{"STARRED"}));
    EXPECT_EQ(trimmed->after.labels, (std::vector<std::string>{"INBOX"}));
    EXPECT_EQ(after_delete[1].payload, awaiting);
    EXPECT_EQ(after_delete[2].payload, untouched);
    EXPECT_EQ(after_delete[3].payload, failed_payload);  // a delete leaves failed ones alone

    // A refresh that drops Label_1 settles the waiting recovery and replaces its change.
    auto r = store().blocking_atomic([](Connection& db) {
        return cache::reconcile_mail_labels(db, "a", std::vector<MailLabel>{label("Label_2")});
    });
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto after_refresh = ops();
    ASSERT_EQ(after_refresh.size(), 5U);
    EXPECT_EQ(after_refresh[3].state, SendState::Failed);
    EXPECT_FALSE(after_refresh[3].payload["labelRecovery"]["waiting"].get<bool>());
    const Operation& added = after_refresh[4];
    EXPECT_EQ(added.id.rfind("replay-", 0), 0U);
    EXPECT_EQ(added.state, SendState::Pending);
    EXPECT_EQ(added.kind, OperationKind::Labels);
    EXPECT_FALSE(added.draft_id.has_value());
    auto replacement = LabelReplay::decode(added.payload);
    ASSERT_TRUE(replacement.has_value());
    EXPECT_EQ(replacement->add, (std::vector<std::string>{"STARRED"}));
    EXPECT_EQ(added.payload["rejectedOperationId"], "op-pending");
}

TEST(CacheIds, ReplacementIdsAreDistinctAndWellFormed) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = cache::uuid_v4();
        EXPECT_EQ(id.rfind("replay-", 0), 0U);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-", 7), std::string::npos) << id;
        EXPECT_EQ(std::count(id.begin(), id.end(), '-'), 3) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50U);
}

TEST_F(CacheTest, OfflineSettingsDefaultValidateAndKeepTheirStoredForm) {
    EXPECT_EQ(ok(store().cache_settings("a").get()), CacheSettings::defaults());
    EXPECT_EQ(ok(store().read_cache_settings("a").get()).range, OfflineRange::of_days(90));

    CacheSettings all{OfflineRange::all(), true, false};
    ASSERT_TRUE(store().set_cache_settings("a", all).get().ok());
    EXPECT_EQ(ok(store().preference("cache-settings:a").get()),
              std::optional<std::string>(R"({"range":"all","paused":true})"));
    EXPECT_EQ(ok(store().cache_settings("a").get()), all);
    CacheSettings waiting{OfflineRange::of_days(365), false, true};
    ASSERT_TRUE(store().set_cache_settings("a", waiting).get().ok());
    EXPECT_EQ(ok(store().preference("cache-settings:a").get()),
              std::optional<std::string>(R"({"range":365,"paused":false,"untilSignIn":true})"));

    auto refused = store().set_cache_settings("a", {OfflineRange::of_days(60), false, false}).get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), config("Invalid offline history preference."));
    EXPECT_EQ(ok(store().cache_settings("a").get()), waiting);

    ASSERT_TRUE(store().set_preference("cache-settings:a", R"({"paused":false})").get().ok());
    EXPECT_EQ(ok(store().cache_settings("a").get()),
              (CacheSettings{OfflineRange::all(), false, false}));
    for (const char* text :
         {R"({"range":60,"paused":false})", R"({"range":30})", R"({"range":30,"paused":"no"})",
          R"({"range":-30,"paused":false})", R"({"range":30,"paused":false,"paused":true})",
          R"({"range":30,"paused":false} x)", "[]"}) {
        ASSERT_TRUE(store().set_preference("cache-settings:a", text).get().ok());
        auto r = store().cache_settings("a").get();
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), config("Invalid saved offline history preference.")) << text;
        EXPECT_EQ(ok(store().preference("cache-settings:a").get()),
                  std::optional<std::string>(text));
    }
}

TEST_F(CacheTest, BackfillCursorRoundTripsAndRefusesBadValues) {
    EXPECT_EQ(ok(store().backfill("a").get()), std::nullopt);
    ASSERT_TRUE(store().set_backfill("a", std::nullopt).get().ok());

    BackfillCursor c{OfflineRange::of_days(30), 1700000000000, BackfillPhase::Range, "tok",
                     std::vector<std::string>{"p1", "p2"}};
    ASSERT_TRUE(store().set_backfill("a", c).get().ok());
    EXPECT_EQ(ok(store().backfill("a").get()), std::optional(c));
    BackfillCursor bare{OfflineRange::all(), 5, BackfillPhase::Complete, std::nullopt,
                        std::nullopt};
    ASSERT_TRUE(store().set_backfill("a", bare).get().ok());
    EXPECT_EQ(ok(store().preference("backfill:a").get()),
              std::optional<std::string>(R"({"range":"all","cutoff":5,"phase":"complete"})"));

    for (const BackfillCursor& bad :
         {BackfillCursor{OfflineRange::of_days(30), -1, BackfillPhase::Inbox, {}, {}},
          BackfillCursor{OfflineRange::of_days(7), 0, BackfillPhase::Inbox, {}, {}}}) {
        auto r = store().set_backfill("a", bad).get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), config("Invalid backfill cursor."));
    }
    EXPECT_EQ(ok(store().backfill("a").get()), std::optional(bare));

    for (const char* text :
         {R"({"cutoff":-1,"phase":"inbox"})", R"({"cutoff":1})", R"({"cutoff":1,"phase":"later"})",
          R"({"range":7,"cutoff":1,"phase":"inbox"})", "{"}) {
        ASSERT_TRUE(store().set_preference("backfill:a", text).get().ok());
        auto r = store().backfill("a").get();
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), config("Invalid backfill cursor.")) << text;
    }
    ASSERT_TRUE(
        store()
            .set_preference("backfill:a", R"({"cutoff":1,"phase":"inbox","pageToken":null})")
            .get()
            .ok());
    EXPECT_EQ(ok(store().backfill("a").get()),
              std::optional(BackfillCursor{OfflineRange::all(), 1, BackfillPhase::Inbox, {}, {}}));
    ASSERT_TRUE(store().set_backfill("a", std::nullopt).get().ok());
    EXPECT_EQ(ok(store().preference("backfill:a").get()), std::nullopt);
}

}  // namespace
}  // namespace parvex_store
