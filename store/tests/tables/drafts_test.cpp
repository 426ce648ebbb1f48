#include "parvex_store/drafts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/drafts.hpp"
#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_store/attachments.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"

namespace parvex_store {
namespace {

using drafts::NamedDraft;
using parvex_model::draft::Draft;
using parvex_model::draft::DraftAttachment;
using parvex_model::draft::DraftFormat;
using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;

using testing::draft;
using testing::file;

class DraftsTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        add_account("b");
    }
    void blob(const std::string& id, const std::string& account = "a") {
        auto r = store().blocking_atomic([id, account](Connection& db) {
            const std::vector<std::uint8_t> bytes{1, 2, 3};
            return attachments::save_attachment(db, account, file(id), bytes);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    std::vector<std::string> blobs() {
        return strings("SELECT id FROM attachment_blobs WHERE account_id = 'a' ORDER BY id");
    }
    std::vector<std::string> tombstones() {
        return strings("SELECT id FROM attachment_tombstones WHERE account_id = 'a' ORDER BY id");
    }
    std::vector<std::string> strings(std::string sql) {
        return ok(
            store().blocking_with([sql](Connection& db) -> StoreResult<std::vector<std::string>> {
                PARVEX_TRY(stmt, db.prepare(sql));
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
    void put_send(SendState state, const Draft& d, nlohmann::json extra) {
        Operation op;
        op.id = "send-" + d.id;
        op.account_id = "a";
        op.kind = OperationKind::Send;
        op.state = state;
        op.draft_id = d.id;
        op.payload = std::move(extra);
        op.payload["draft"] = parvex_model::draft::draft_value(d);
        auto r = store().blocking_atomic(
            [op](Connection& db) { return operations::put_operation(db, op); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
};

TEST_F(DraftsTest, SavingReplacesInPlaceAndReadsBack) {
    EXPECT_TRUE(ok(store().drafts("a").get()).empty());
    EXPECT_EQ(ok(store().draft("a", "nope").get()), std::nullopt);
    ASSERT_TRUE(store().save_draft("a", draft("d1")).get().ok());
    ASSERT_TRUE(store().save_draft("a", draft("d2")).get().ok());
    ASSERT_TRUE(store().save_draft("b", draft("d3")).get().ok());
    Draft changed = draft("d1");
    changed.subject = "Changed";
    ASSERT_TRUE(store().save_draft("a", changed).get().ok());
    EXPECT_EQ(ok(store().drafts("a").get()), (std::vector<Draft>{draft("d2"), changed}));
    EXPECT_EQ(ok(store().draft("a", "d1").get()), std::optional(changed));
    EXPECT_EQ(ok(store().draft("a", "d3").get()), std::nullopt);
}

TEST_F(DraftsTest, InvalidDraftsAreRefusedAndLeaveTheRowAlone) {
    Draft html = draft("d1");
    html.format = DraftFormat::Html;
    html.html = "";
    ASSERT_TRUE(store().save_draft("a", html).get().ok());
    Draft blank_id = draft(" ");
    EXPECT_TRUE(store().save_draft("a", blank_id).get().ok());

    Draft no_html = html;
    no_html.html.reset();
    no_html.subject = "lost";
    for (const Draft& bad : {no_html, draft("")}) {
        auto r = store().save_draft("a", bad).get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), StoreError{StoreError::Model{"Refusing to save an invalid draft."}});
    }
    EXPECT_EQ(ok(store().draft("a", "d1").get()), std::optional(html));

    auto corrupt = store().blocking_with([](Connection& db) {
        return db.execute("UPDATE drafts SET data = '{\"id\":1}' WHERE id = 'd1'");
    });
    ASSERT_TRUE(corrupt.ok());
    auto one = store().draft("a", "d1").get();
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().kind(), "store.json");
    EXPECT_FALSE(store().drafts("a").get().ok());
}

TEST_F(DraftsTest, NamedDraftsAreCreatedOncePerAccountForAllTime) {
    ASSERT_TRUE(store().save_draft("a", draft("engine")).get().ok());
    const std::vector<std::pair<std::string, NamedDraft>> steps{
        {"c1", NamedDraft::Inserted}, {"c1", NamedDraft::Exists}, {"engine", NamedDraft::Exists}};
    for (const auto& [id, expected] : steps)
        EXPECT_EQ(ok(store().insert_named_draft("a", draft(id)).get()), expected) << id;
    ASSERT_TRUE(store().delete_draft("a", "c1").get().ok());
    EXPECT_EQ(ok(store().insert_named_draft("a", draft("c1")).get()), NamedDraft::Gone);
    EXPECT_EQ(ok(store().draft("a", "c1").get()), std::nullopt);
    EXPECT_EQ(ok(store().insert_named_draft("b", draft("c1")).get()), NamedDraft::Inserted);

    // A refused draft leaves its id free.
    Draft bad = draft("c2");
    bad.format = DraftFormat::Html;
    EXPECT_FALSE(store().insert_named_draft("a", bad).get().ok());
    EXPECT_EQ(ok(store().insert_named_draft("a", draft("c2")).get()), NamedDraft::Inserted);
}

TEST_F(DraftsTest, AttachmentBytesAreCheckedOnTheWayInAndOut) {
    const std::vector<std::uint8_t> empty;
    auto zero = store().blocking_atomic(
        [&](Connection& db) { return attachments::save_attachment(db, "a", file("z", 0), empty); });
    ASSERT_TRUE(zero.ok()) << zero.error().message();
    EXPECT_EQ(ok(store().attachment("a", file("z", 0)).get()), empty);

    auto wrong = store().blocking_atomic([](Connection& db) {
        const std::vector<std::uint8_t> ten(10, 7);
        return attachments::save_attachment(db, "a", file("w", 11), ten);
    });
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(),
              StoreError{StoreError::Config{"Attachment size does not match its bytes."}});

    blob("x");
    EXPECT_EQ(ok(store().attachment("a", file("x")).get()), (std::vector<std::uint8_t>{1, 2, 3}));
    DraftAttachment renamed = file("x");
    renamed.name = "new name.txt";
    DraftAttachment other_type = file("x");
    other_type.content_type = "image/png";
    for (const DraftAttachment& asked : {renamed, other_type, file("x", 4), file("w")}) {
        auto r = store().attachment("a", asked).get();
        ASSERT_FALSE(r.ok()) << asked.name;
        EXPECT_EQ(r.error(), StoreError{StoreError::Refused{
                                 "Attachment \u201c" + asked.name +
                                 "\u201d is unavailable. Remove it and attach it again."}});
    }
    EXPECT_FALSE(store().attachment("b", file("x")).get().ok());
}

TEST_F(DraftsTest, DroppedAttachmentsGoOnlyWhenNothingRefersToThem) {
    for (const char* id : {"a", "b", "c"})
        blob(id);
    ASSERT_TRUE(store().save_draft("a", draft("d1", {"a", "b"})).get().ok());
    ASSERT_TRUE(store().save_draft("a", draft("d2", {"a"})).get().ok());
    EXPECT_EQ(blobs(), (std::vector<std::string>{"a", "b", "c"}));  // first saves reclaim nothing

    ASSERT_TRUE(store().save_draft("a", draft("d1")).get().ok());
    EXPECT_EQ(blobs(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(tombstones(), (std::vector<std::string>{"b"}));

    auto sched = store().blocking_with([](Connection& db) {
        return db.execute(
            "INSERT INTO scheduled_sends (account_id, draft_id, at, data) VALUES "
            "('a', 'd2', 5, '{}')");
    });
    ASSERT_TRUE(sched.ok());
    ASSERT_TRUE(store().delete_draft("a", "d2").get().ok());
    EXPECT_EQ(blobs(), (std::vector<std::string>{"c"}));
    EXPECT_EQ(tombstones(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(strings("SELECT draft_id FROM scheduled_sends").empty());
    ASSERT_TRUE(store().delete_draft("a", "never").get().ok());

    // The start-up sweep removes what nothing lists, once.
    EXPECT_EQ(ok(store().reclaim_attachments("a", std::vector<std::string>{}).get()), 0);
    EXPECT_EQ(ok(store().reclaim_attachments("a", std::vector<std::string>{"zz"}).get()), 0);
    EXPECT_EQ(ok(store().reclaim_attachments("a", std::nullopt).get()), 1);
    EXPECT_EQ(ok(store().reclaim_attachments("a", std::nullopt).get()), 0);
    EXPECT_TRUE(blobs().empty());
}

TEST_F(DraftsTest, SendsInFlightAndSentCopiesProtectTheirFiles) {
    struct Case {
        SendState state;
        const char* extra;
        bool message_lists_file;
        bool kept;
    };
    const std::vector<Case> cases{
        {SendState::Pending, "{}", false, true},
        {SendState::Sending, "{}", false, true},
        {SendState::OutcomeUnknown, "{}", false, true},
        {SendState::Failed, "{}", false, false},
        {SendState::Confirmed, R"({"cacheApplied":false,"receipt":{"id":"m1"}})", false, true},
        {SendState::Confirmed, R"({"cacheApplied":true,"receipt":{"id":"m1"}})", false, false},
        {SendState::Confirmed, R"({"receipt":{"id":"m1"}})", true, true},
        {SendState::Confirmed, R"({"cacheApplied":true,"receipt":{"id":"m1"}})", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string id = "f" + std::to_string(n++);
        blob(id);
        const Draft d = draft("d" + id, {id});
        ASSERT_TRUE(store().save_draft("a", d).get().ok());
        put_send(c.state, d, nlohmann::json::parse(c.extra));
        auto m = testing::message("m1", 100);
        if (c.message_lists_file) {
            parvex_model::mail::Attachment att;
            att.id = "g1";
            att.message_id = "m1";
            att.name = "f.txt";
            att.size = 3;
            att.local_id = id;
            m.attachments.push_back(att);
        }
        auto t = testing::thread("t1", {m}, {"SENT"});
        ASSERT_TRUE(
            store()
                .blocking_atomic([t](Connection& db) { return mailbox::put_thread(db, "a", t); })
                .ok());
        ASSERT_TRUE(store().delete_draft("a", d.id).get().ok());
        const auto left = blobs();
        EXPECT_EQ(std::find(left.begin(), left.end(), id) != left.end(), c.kept);
    }
}

}  // namespace
}  // namespace parvex_store
