// The snapshot's sections over the demo engine: split tabs and their counts, own addresses and
// identities (also when reading them fails), the account list and badge, the expired send-later
// notice, and the undo-send fields.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <parvex_core/sending/schedule.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>

#include "support.hpp"

namespace parvex_rpc::testing {
namespace handlers_snapshot {

// Reads through this SQL function fail while its count is not zero (a negative count: always).
void failing_read(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* left = static_cast<std::atomic<int>*>(sqlite3_user_data(ctx));
    if (left->load() != 0) {
        if (left->load() > 0)
            left->fetch_sub(1);
        sqlite3_result_error(ctx, "disk I/O error", -1);
        return;
    }
    sqlite3_result_value(ctx, argv[0]);
}

struct SnapshotTest : DemoEngineFixture {
    std::string account() { return rpc->account_id(); }

    nlohmann::json snapshot(nlohmann::json params = nlohmann::json::object()) {
        auto snap = call("state.snapshot", std::move(params));
        EXPECT_TRUE(snap.ok()) << (snap.ok() ? "" : snap.error().message);
        return snap.ok() ? *snap : nlohmann::json::object();
    }

    static const nlohmann::json* tab(const nlohmann::json& snap, const std::string& id) {
        for (const auto& t : snap["splitOptions"]) {
            if (t["id"] == id)
                return &t;
        }
        return nullptr;
    }

    parvex_model::draft::Draft draft(std::string to, std::string subject) {
        parvex_core::engine::DraftInput input;
        input.to = std::move(to);
        input.subject = std::move(subject);
        input.body = "Hello";
        auto made = run_on(rt, engine->insert_draft(account(), input, false));
        EXPECT_TRUE(made.ok());
        return made.ok() ? *made : parvex_model::draft::Draft{};
    }

    // On the store's read connection only, a temporary view shadows the metadata table so that
    // reading the account's stored send identities passes through `failing_read`.
    std::atomic<int> identity_read_failures{0};
    void gate_identity_reads() {
        const std::string key = "send-identities:" + account();
        auto body = [left = &identity_read_failures,
                     key](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
            const int rc =
                sqlite3_create_function_v2(db.raw(), "failing_read", 1, SQLITE_UTF8, left,
                                           failing_read, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                return parvex_base::Err{db.error_from(rc)};
            return db.exec(
                "PRAGMA query_only=OFF; CREATE TEMP VIEW metadata AS SELECT key, "
                "CASE WHEN key = '" +
                key +
                "' THEN failing_read(value) ELSE value END AS value "
                "FROM main.metadata; PRAGMA query_only=ON;");
        };
        auto made = run_on(rt, parvex_store::co_read(engine->store(), std::move(body)));
        ASSERT_TRUE(made.ok()) << made.error().message();
    }

    void save_split(std::string id, std::string query, bool hide_empty) {
        parvex_model::preferences::CustomSplit split;
        split.id = std::move(id);
        split.name = "Split " + split.id;
        split.query = std::move(query);
        split.hide_empty = hide_empty;
        ASSERT_TRUE(run_on(rt, engine->save_split(account(), split, false)).ok());
    }
};

TEST_F(SnapshotTest, SplitTabsCountTheInboxAndFollowHideEmptyAndHiddenSplits) {
    auto snap = snapshot();
    const auto inbox = snap["counts"]["Inbox"].get<std::uint64_t>();
    ASSERT_GT(inbox, 0u);
    ASSERT_NE(tab(snap, "All"), nullptr);
    ASSERT_NE(tab(snap, "Important"), nullptr);
    ASSERT_NE(tab(snap, "Other"), nullptr);
    EXPECT_EQ((*tab(snap, "All"))["count"], inbox);
    EXPECT_EQ((*tab(snap, "Important"))["count"].get<std::uint64_t>() +
                  (*tab(snap, "Other"))["count"].get<std::uint64_t>(),
              inbox);
    EXPECT_TRUE((*tab(snap, "All")).contains("defaultIcon"));

    // With drafts asked for, "All" adds the standalone drafts.
    draft("ann@example.com", "A standalone draft");
    auto with_drafts = snapshot({{"includeDrafts", true}});
    EXPECT_EQ((*tab(with_drafts, "All"))["count"], inbox + 1);
    EXPECT_EQ((*tab(snapshot(), "All"))["count"], inbox);

    // Custom splits: one counted from list facts, an empty one shown, an empty hidden one not.
    save_split("unread", "is:unread", false);
    save_split("empty", "subject:\"no conversation has this subject\"", false);
    save_split("gone", "subject:\"no conversation has this subject\"", true);
    ASSERT_TRUE(run_on(rt, engine->show_split(account(), "Other", false)).ok());
    auto custom = snapshot();
    ASSERT_NE(tab(custom, "custom:unread"), nullptr);
    EXPECT_EQ((*tab(custom, "custom:unread"))["count"], custom["unreadCounts"]["Inbox"]);
    EXPECT_EQ((*tab(custom, "custom:unread"))["name"], "Split unread");
    ASSERT_NE(tab(custom, "custom:empty"), nullptr);
    EXPECT_EQ((*tab(custom, "custom:empty"))["count"], 0);
    EXPECT_EQ(tab(custom, "custom:gone"), nullptr);
    EXPECT_EQ(tab(custom, "Other"), nullptr);
}

TEST_F(SnapshotTest, OwnAddressesIdentitiesAccountsAndBadge) {
    auto snap = snapshot();
    const auto address = snap["address"].get<std::string>();
    ASSERT_FALSE(snap["ownAddresses"].empty());
    std::string lower = address;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(snap["ownAddresses"][0], lower);
    ASSERT_FALSE(snap["identities"].empty());
    EXPECT_EQ(snap["identities"][0]["isPrimary"], true);
    // Demo accounts are listed while Gmail sign-in is not offered, named by their local part,
    // and never counted in the dock badge.
    ASSERT_EQ(snap["accounts"].size(), 2u);
    for (const auto& a : snap["accounts"]) {
        const auto email = a["email"].get<std::string>();
        EXPECT_EQ(a["displayName"], email.substr(0, email.find('@')));
        EXPECT_EQ(a["signedOut"], false);
    }
    EXPECT_EQ(snap["badgeCount"], 0);
    EXPECT_EQ(snap["badgeCountsAccount"], false);
    EXPECT_EQ(snap["syncStatus"]["state"], "idle");
    EXPECT_EQ(snap["syncStatus"]["userFacing"], true);
}

// The own addresses take what a failed read of the send identities left; the identities
// section reads them again, so one failed read costs only the aliases in the own addresses,
// while a read that keeps failing fails the snapshot.
TEST_F(SnapshotTest, AFailedSendIdentityReadIsLeftOutOfTheOwnAddressesAndReadAgain) {
    const std::string alias = "alex.personal@parvex.example";
    const auto whole = snapshot();
    ASSERT_EQ(whole["identities"].size(), 4u);
    const auto& own = whole["ownAddresses"];
    ASSERT_NE(std::find(own.begin(), own.end(), alias), own.end());

    auto& left = identity_read_failures;
    gate_identity_reads();
    EXPECT_EQ(snapshot()["ownAddresses"], own);  // the gate alone changes nothing

    left = 1;
    auto once = call("state.snapshot");
    ASSERT_TRUE(once.ok()) << once.error().message;
    EXPECT_EQ(left.load(), 0);
    EXPECT_EQ((*once)["identities"], whole["identities"]);
    const auto& fewer = (*once)["ownAddresses"];
    ASSERT_FALSE(fewer.empty());
    EXPECT_EQ(fewer[0], own[0]);
    EXPECT_EQ(std::find(fewer.begin(), fewer.end(), alias), fewer.end());

    left = -1;
    auto always = call("state.snapshot");
    EXPECT_EQ(code_of(always), -32603);

    left = 0;
    EXPECT_EQ(snapshot()["ownAddresses"], own);
}

TEST_F(SnapshotTest, AnExpiredSendLaterTimeLeavesAnErrorNoticeNamingTheDraft) {
    const auto blank = draft("ann@example.com", "   ");
    auto scheduling = parvex_core::delivery::save_schedule(engine, account(), blank.id,
                                                           blank.updated_at, 1000, true);
    EXPECT_FALSE(run_on(rt, std::move(scheduling)).ok());
    auto snap = snapshot();
    EXPECT_EQ(snap["notice"], "Your message stayed in Drafts because its Send Later time passed.");
    EXPECT_EQ(snap["error"], true);
    EXPECT_EQ(snap["noticeDetails"], "Error");
    EXPECT_NE(snap["noticeId"], "0");
}

TEST_F(SnapshotTest, AQueuedSendShowsAsTheUndoSendWithItsTime) {
    const auto outgoing = draft("ann@example.com", "Going out");
    auto queueing =
        parvex_core::delivery::queue_send(engine, account(), outgoing.id, outgoing.updated_at);
    auto queued = run_on(rt, std::move(queueing));
    ASSERT_TRUE(queued.ok()) << queued.error().message();
    auto snap = snapshot();
    ASSERT_TRUE(snap.contains("undoSend"));
    EXPECT_EQ(snap["undoSend"]["draftId"], outgoing.id);
    EXPECT_EQ(snap["pendingSend"]["draftId"], outgoing.id);
    EXPECT_EQ(snap["nextUndoSendAt"], queued->at);
    EXPECT_EQ(snap["sendingInFlight"], false);
}

// The window and the folder counts come from one read of the store: while conversations keep
// arriving, every snapshot's list total is the Inbox count it reports beside it.
TEST_F(SnapshotTest, TheListWindowAndTheCountsComeFromOneStateOfTheStore) {
    auto first = snapshot();
    ASSERT_FALSE(first["rows"].empty());
    const std::string base_id = first["rows"][0]["id"];
    auto read = run_on(rt, engine->thread(account(), base_id));
    ASSERT_TRUE(read.ok() && read->has_value());
    const auto base = **read;
    const auto id = account();

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int n = 0; !stop.load() && n < 20000; ++n) {
            auto copy = base;
            copy.id = "arriving-" + std::to_string(n);
            for (std::size_t k = 0; k < copy.messages.size(); ++k)
                copy.messages[k].id = copy.id + "-" + std::to_string(k);
            auto put = engine->store().blocking_atomic([&](parvex_store::Connection& db) {
                return parvex_store::mailbox::put_thread(db, id, copy);
            });
            if (!put.ok())
                return;
            written.fetch_add(1);
        }
    });
    for (int i = 0; i < 100; ++i) {
        auto snap = snapshot();
        const auto total = snap["total"].get<std::uint64_t>();
        EXPECT_EQ(total, snap["counts"]["Inbox"].get<std::uint64_t>()) << "snapshot " << i;
        EXPECT_EQ(snap["conversationTotal"].get<std::uint64_t>(), total);
        EXPECT_EQ(snap["rows"].size(), std::min<std::uint64_t>(total, 50));
        EXPECT_EQ(snap["hasMore"], total > 50);
    }
    stop = true;
    writer.join();
    EXPECT_GT(written.load(), 0);
    auto last = snapshot();
    EXPECT_EQ(last["total"], last["counts"]["Inbox"]);
}

}  // namespace handlers_snapshot
}  // namespace parvex_rpc::testing
