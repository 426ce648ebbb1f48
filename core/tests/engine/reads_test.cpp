#include "../support/engine_fixture.hpp"

#include <parvex_mime/composer.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/operations.hpp>
#include <parvex_store/preferences.hpp>
#include <parvex_store/scheduled.hpp>

#include <nlohmann/json.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace engine_reads_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::EngineFixture;
using parvex_model::draft::Draft;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;

Thread conversation(const std::string& id, std::vector<std::int64_t> dates) {
    Thread t;
    t.id = id;
    t.subject = id;
    t.labels = {"INBOX"};
    int i = 0;
    for (auto d : dates) {
        parvex_model::mail::Message m;
        m.id = id + "-" + std::to_string(i++);
        m.from = "A";
        m.email = "a@example.org";
        m.to = "b@example.org";
        m.date = d;
        m.body = "Body";
        m.content_version = 3;
        m.list_unsubscribe = "";
        t.messages.push_back(m);
    }
    return t;
}

struct ReadsTest : EngineFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EngineFixture::SetUp());
        auto r = store->blocking_atomic([](parvex_store::Connection& db) {
            return parvex_store::ensure_account(db, "a", "a@example.com", "demo");
        });
        ASSERT_TRUE(r.ok()) << "cannot add the account: " << r.error().message();
        ASSERT_TRUE(install("a", "a@example.com", "demo"));
    }
    void put(std::vector<Thread> ts) {
        auto r = store->blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::merge_threads(db, "a", ts);
        });
        ASSERT_TRUE(r.ok()) << "cannot store the conversations: " << r.error().message();
    }
    void put_operation(const std::string& id, const std::string& thread, const char* state) {
        auto parsed = parvex_model::operation::SendState::parse(state);
        ASSERT_TRUE(parsed) << "no such state: " << state;
        auto r = store->blocking_atomic([&](parvex_store::Connection& db) {
            Operation op;
            op.id = id;
            op.account_id = "a";
            op.kind = parvex_model::operation::OperationKind::Labels;
            op.state = *parsed;
            op.payload = nlohmann::json{{"threadId", thread}};
            return parvex_store::operations::put_operation(db, op);
        });
        ASSERT_TRUE(r.ok()) << "cannot store " << id << ": " << r.error().message();
    }
};

TEST_F(ReadsTest, ConversationsNewestMessageFirstStably) {
    ASSERT_NO_FATAL_FAILURE(put({conversation("old", {1000}), conversation("tie-a", {5000}),
                                 conversation("tie-b", {4000, 5000}),
                                 conversation("new", {9000})}));
    auto list = run(engine->threads("a"));
    ASSERT_TRUE(list.ok());
    std::vector<std::string> ids;
    for (const auto& t : *list)
        ids.push_back(t.id);
    // Equal newest dates keep the store's order (newest stored first).
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "tie-b", "tie-a", "old"}));
    auto missing = run(engine->thread("a", "missing"));
    ASSERT_TRUE(missing.ok()) << missing.error().message();
    EXPECT_FALSE(*missing);
    auto old = run(engine->thread("a", "old"));
    ASSERT_TRUE(old.ok()) << old.error().message();
    EXPECT_TRUE(*old);
    EXPECT_EQ(run(engine->threads("nobody")).error().message(), "Unknown account.");
}

TEST_F(ReadsTest, LocalCopiesWithTheirUnfinishedLabelChanges) {
    ASSERT_NO_FATAL_FAILURE(put({conversation("b", {1}), conversation("c", {2})}));
    ASSERT_NO_FATAL_FAILURE(put_operation("op-1", "b", "pending"));
    ASSERT_NO_FATAL_FAILURE(put_operation("op-2", "b", "confirmed"));
    ASSERT_NO_FATAL_FAILURE(put_operation("op-3", "b", "outcome-unknown"));
    ASSERT_NO_FATAL_FAILURE(put_operation("op-4", "c", "failed"));
    auto copies = run(engine->local_copies("a", {"a", "b", "c"}));
    ASSERT_TRUE(copies.ok());
    ASSERT_EQ(copies->size(), 3u);
    EXPECT_EQ((*copies)[0].id, "a");
    EXPECT_FALSE((*copies)[0].thread);
    EXPECT_TRUE((*copies)[0].operation_ids.empty());
    EXPECT_EQ((*copies)[1].operation_ids, (std::vector<std::string>{"op-1", "op-3"}));
    EXPECT_TRUE((*copies)[2].operation_ids.empty());

    // The complete-copy filter skips a copy with an oversized message or older content.
    auto with_old = *copies;
    ASSERT_TRUE(with_old[1].thread && !with_old[1].thread->messages.empty());
    ASSERT_TRUE(with_old[2].thread && !with_old[2].thread->messages.empty());
    with_old[2].thread->messages[0].content_version = 2;
    auto complete = complete_copies(with_old);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].first, "b");
    EXPECT_EQ(complete[0].second, (std::set<std::string>{"b-0"}));
    with_old[1].thread->messages[0].content_state = parvex_model::mail::ContentState::Oversized;
    EXPECT_TRUE(complete_copies(with_old).empty());
}

TEST_F(ReadsTest, DraftsSaveUnderTheirVersion) {
    DraftInput input;
    input.to = "b@example.org";
    input.subject = "Hi";
    input.body = "Hello";
    auto created = run(engine->insert_draft("a", input, true));
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created->id.size(), 36u);
    EXPECT_EQ(created->updated_at, clock->wall());
    auto session = engine->session("a");
    ASSERT_TRUE(session.ok()) << session.error().message();
    EXPECT_TRUE((*session)->unedited_drafts.get().contains(created->id));
    engine->draft_edited("a", created->id);
    EXPECT_FALSE((*session)->unedited_drafts.get().contains(created->id));

    // The clock has not moved: the new version is the old one plus one.
    auto edited = *created;
    edited.body = "Hello again";
    auto saved = run(engine->save_draft("a", edited, created->updated_at));
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    EXPECT_EQ(saved->updated_at, created->updated_at + 1);
    // A save based on the old version is refused.
    auto stale = run(engine->save_draft("a", edited, created->updated_at));
    EXPECT_EQ(stale.error().message(), "This draft changed elsewhere. Reload it before saving.");
    auto unknown = edited;
    unknown.id = "nope";
    EXPECT_EQ(run(engine->save_draft("a", unknown, 0)).error().message(), "Draft not found.");

    // A draft with a scheduled send cannot be edited.
    ASSERT_TRUE(store->blocking_atomic([&](parvex_store::Connection& db) {
                         parvex_model::operation::ScheduledSend e;
                         e.account_id = "a";
                         e.draft_id = created->id;
                         e.at = clock->wall() + 60'000;
                         e.kind = parvex_model::operation::ScheduledKind::SendLater;
                         return parvex_store::scheduled::save_scheduled(db, e);
                     }).ok());
    EXPECT_EQ(run(engine->save_draft("a", edited, saved->updated_at)).error().message(),
              "Cancel the scheduled delivery before editing this draft.");
}

TEST_F(ReadsTest, HtmlDraftsAreReducedAndTooLongOnesRefused) {
    DraftInput input;
    input.format = parvex_model::draft::DraftFormat::Html;
    input.html = "<p>Hi</p>";
    auto created = run(engine->insert_draft("a", input, false));
    ASSERT_TRUE(created.ok());
    auto edited = *created;
    edited.html = "<div><script>x()</script><b>Bold</b></div>";
    auto saved = run(engine->save_draft("a", edited, created->updated_at));
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    EXPECT_EQ(saved->html->find("<script"), std::string::npos);
    EXPECT_NE(saved->body.find("Bold"), std::string::npos);

    auto huge = *saved;
    std::string html;
    for (int i = 0; i < 40'000; ++i)
        html += "<div class=\"c\">line " + std::to_string(i) + "</div>";
    huge.html = html;
    auto refused = run(engine->save_draft("a", huge, saved->updated_at));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "This draft is too long to save. Shorten it, then try again.");
    // HTML already in composer form is not checked again.
    auto reduced = huge;
    reduced.html = parvex_mime::composer::reduce_html(*huge.html).html;
    EXPECT_TRUE(run(engine->save_draft("a", reduced, saved->updated_at)).ok());
    // A markdown draft is stored as it came, without a size check.
    auto md = huge;
    md.format = parvex_model::draft::DraftFormat::Markdown;
    EXPECT_TRUE(run(engine->save_draft("a", md, saved->updated_at + 1)).ok());
}

}  // namespace engine_reads_test
