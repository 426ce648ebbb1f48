#include "../support/gmail_fixture.hpp"

#include <parvex_store/cache.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace mailbox_labels_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;
namespace gd = parvex_tools::gmail_double;

struct LabelsTest : GmailFixture {
    using Answer = EngineResult<std::optional<std::set<std::string>>>;
    Answer refresh(LabelRefresh mode) {
        return run(engine->refresh_labels(std::string(kAccount), mode));
    }
    std::size_t listings() { return server.requests_to("users/me/labels").size(); }
    std::vector<parvex_model::labels::MailLabel> stored_labels() {
        return store->blocking_with([](parvex_store::Connection& db) {
                        return parvex_store::cache::mail_labels(db, kAccount);
                    })
            .value();
    }
};

TEST_F(LabelsTest, RoutineAndWantedRefreshesKeepTheirSpacing) {
    // Before any refresh, readers get the stored directory (empty here).
    EXPECT_TRUE(run(engine->read_labels(std::string(kAccount))).value().empty());

    ASSERT_TRUE(refresh(LabelRefresh::Routine).value().has_value());
    EXPECT_EQ(listings(), 1u);
    EXPECT_FALSE(stored_labels().empty());
    EXPECT_FALSE(session->backfill.labels.get().empty());

    manual->advance(std::chrono::minutes(29));
    EXPECT_FALSE(refresh(LabelRefresh::Routine).value());
    EXPECT_EQ(listings(), 1u);

    session->backfill.labels_wanted.store(true);
    ASSERT_TRUE(refresh(LabelRefresh::Wanted).value());
    EXPECT_FALSE(session->backfill.labels_wanted.load());
    // A second wanted refresh 30 s later is skipped and leaves the flag set.
    manual->advance(std::chrono::seconds(30));
    session->backfill.labels_wanted.store(true);
    EXPECT_FALSE(refresh(LabelRefresh::Wanted).value());
    EXPECT_TRUE(session->backfill.labels_wanted.load());
    // A routine refresh 61 s after the wanted one serves it.
    manual->advance(std::chrono::seconds(31));
    EXPECT_TRUE(refresh(LabelRefresh::Routine).value());
    EXPECT_FALSE(session->backfill.labels_wanted.load());
    // A user-driven refresh has no gate.
    const auto before = listings();
    EXPECT_TRUE(refresh(LabelRefresh::Now).value());
    EXPECT_EQ(listings(), before + 1);
}

TEST_F(LabelsTest, NothingIsAskedForDemoOrDisconnectedAccounts) {
    ASSERT_TRUE(install("demo", "demo@example.com", "demo"));
    EXPECT_FALSE(run(engine->refresh_labels("demo", LabelRefresh::Now)).value());
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    EXPECT_FALSE(refresh(LabelRefresh::Now).value());
    EXPECT_EQ(listings(), 0u);
    EXPECT_EQ(run(engine->refresh_labels("nobody", LabelRefresh::Now)).error().message(),
              "Unknown account.");
}

TEST_F(LabelsTest, GmailFailuresReachOnlyUserDrivenRefreshes) {
    ASSERT_TRUE(refresh(LabelRefresh::Now).ok());
    const auto stored = stored_labels();
    server.inject(gd::Fault::http(503).on("GET", "users/me/labels").count(0));
    manual->advance(std::chrono::hours(1));
    auto now = refresh(LabelRefresh::Now);
    ASSERT_FALSE(now.ok());
    EXPECT_EQ(now.error().error_kind(), "gmail.server");
    EXPECT_FALSE(refresh(LabelRefresh::Routine).value());
    EXPECT_EQ(stored_labels(), stored);
    // The failed routine refresh still counts for its gate.
    const auto asked = listings();
    manual->advance(std::chrono::minutes(10));
    EXPECT_FALSE(refresh(LabelRefresh::Routine).value());
    EXPECT_EQ(listings(), asked);
}

TEST_F(LabelsTest, AUserLabelDeletedInGmailLeavesStoredMailAndTheUndoEntry) {
    auto label = server.add_label("Projects");
    ASSERT_TRUE(label.ok());
    const auto thread = thread_of(add("Labelled", {"INBOX", *label}));
    sync_until_caught_up();
    ASSERT_TRUE(refresh(LabelRefresh::Now).ok());
    auto before = *stored(thread);
    engine->set_undo(std::string(kAccount),
                     actions::undo::UndoEntry{{{before, before}}, "Labels removed", ""});

    // Delete the label in Gmail through its REST endpoint.
    auto client = session->gmail();
    auto deleting = run(client->post_once_method("DELETE", "users/me/labels/" + *label, "", 5,
                                                 parvex_gmail::requests::kUrgent));
    ASSERT_TRUE(deleting.ok());
    auto removed = refresh(LabelRefresh::Now);
    ASSERT_TRUE(removed.ok()) << removed.error().message();
    ASSERT_TRUE(removed->has_value());
    EXPECT_EQ(**removed, std::set<std::string>{*label});
    for (const auto& l : stored_labels())
        EXPECT_NE(l.id, *label);
    auto after = *stored(thread);
    EXPECT_EQ(std::find(after.labels.begin(), after.labels.end(), *label), after.labels.end());
    auto undo = engine->undo_entry(std::string(kAccount));
    ASSERT_TRUE(undo);
    const auto& kept = undo->changes[0].first.labels;
    EXPECT_EQ(std::find(kept.begin(), kept.end(), *label), kept.end());
    // A system label missing from a listing is never reported as removed.
    EXPECT_EQ((*removed)->count("INBOX"), 0u);
}

}  // namespace mailbox_labels_test
