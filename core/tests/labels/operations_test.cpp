// Label rename and deletion against the Gmail API double, and in the demo mailbox.
#include "../support/gmail_fixture.hpp"

#include "parvex_core/labels/labels.hpp"

#include <parvex_store/cache.hpp>

#include <nlohmann/json.hpp>

namespace parvex_core::testing {
namespace {

using parvex_model::labels::MailLabel;

struct LabelOpsTest : GmailFixture {
    std::string label(const std::string& name) {
        auto id = server.add_label(name);
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : std::string();
    }
    void refresh() {
        auto r = run_paced(engine->refresh_labels(std::string(kAccount),
                                                  engine::LabelRefresh::Now));
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    std::vector<MailLabel> stored_labels() {
        auto r = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::cache::mail_labels(db, kAccount);
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<MailLabel>{};
    }
    std::optional<std::string> double_name(const std::string& id) {
        const auto listed = server.labels();
        for (const auto& l : listed["labels"]) {
            if (l["id"] == id)
                return l["name"].get<std::string>();
        }
        return std::nullopt;
    }
    std::vector<std::string> calls(const std::string& method) {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) {
            if (r.method == method)
                out.push_back(r.path.substr(r.path.rfind('/') + 1));
        }
        return out;
    }
    void set_splits(std::vector<parvex_model::preferences::CustomSplit> splits) {
        auto r = store->blocking_atomic([splits](parvex_store::Connection& db)
                                            -> parvex_store::StoreResult<void> {
            PARVEX_TRY(p, parvex_store::preferences::preferences(db, kAccount));
            p.splits = splits;
            return parvex_store::preferences::save_preferences(db, kAccount, p);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    parvex_model::preferences::CustomSplit split(std::string name, std::string query) {
        parvex_model::preferences::CustomSplit s;
        s.id = name;
        s.name = std::move(name);
        s.query = std::move(query);
        return s;
    }
    EngineResult<std::vector<MailLabel>> rename(std::string name, std::string new_name,
                                                std::set<std::string> expected) {
        return run_paced(engine->rename_label(std::string(kAccount), std::move(name),
                                              std::move(new_name), std::move(expected)));
    }
    EngineResult<std::vector<std::string>> remove(std::string name,
                                                  std::set<std::string> expected) {
        return run_paced(
            engine->delete_label(std::string(kAccount), std::move(name), std::move(expected)));
    }
};

TEST_F(LabelOpsTest, RenameCarriesTheSubtreeParentsFirstWithItsSplits) {
    // Directory order puts the deepest label first; the requests still go out parents first.
    const auto acme = label("Work/Clients/Acme");
    const auto work = label("Work");
    const auto clients = label("Work/Clients");
    const auto other = label("Workshop");
    refresh();
    set_splits({split("Clients", "from:boss label:work/clients"), split("Shop", "label:Workshop")});
    server.clear_requests();

    auto r = rename("Work", "  Jobs ", {work, clients, acme});
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0].name, "Jobs");
    EXPECT_EQ((*r)[1].name, "Jobs/Clients");
    EXPECT_EQ((*r)[2].name, "Jobs/Clients/Acme");
    EXPECT_EQ(calls("PATCH"), (std::vector<std::string>{work, clients, acme}));
    EXPECT_EQ(double_name(acme), "Jobs/Clients/Acme");
    EXPECT_EQ(double_name(other), "Workshop");

    auto stored = stored_labels();
    auto named = [&](const std::string& id) {
        for (const auto& l : stored)
            if (l.id == id)
                return l.name;
        return std::string();
    };
    EXPECT_EQ(named(clients), "Jobs/Clients");
    EXPECT_EQ(named(other), "Workshop");
    auto prefs = run(engine->preferences(std::string(kAccount)));
    ASSERT_TRUE(prefs.ok());
    EXPECT_EQ(prefs->splits[0].query, "from:boss label:Jobs/Clients");
    EXPECT_EQ(prefs->splits[1].query, "label:Workshop");
}

TEST_F(LabelOpsTest, RenameRefusalsBeforeAnyRequest) {
    const auto work = label("Work");
    const auto clients = label("Work/Clients");
    label("jobs");
    refresh();
    server.clear_requests();
    struct Case {
        std::string new_name;
        std::string want;
    };
    const Case cases[] = {
        {"Jobs", "A label named jobs already exists."},
        {"INBOX", "Gmail reserves the name INBOX. Choose another name."},
        {"WORK/Old", "Choose a name outside Work."},
        {"Parvex", "Parvex is reserved for Parvex snoozes."},
        {"J/" + std::string(222, 'x'), "Enter a label name of 1 to 225 characters."},
    };
    for (const auto& c : cases) {
        auto r = rename("Work", c.new_name, {work, clients});
        ASSERT_FALSE(r.ok()) << c.new_name;
        EXPECT_EQ(r.error().message(), c.want);
    }
    EXPECT_TRUE(calls("PATCH").empty());

    auto changed = rename("Work", "Work", {work});
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().message(),
              "The labels in Work have changed. Check them and try again.");

    // A change of letter case only passes; the nested label takes the new case.
    auto cased = rename("Work", "work", {work, clients});
    ASSERT_TRUE(cased.ok()) << cased.error().message();
    EXPECT_EQ(double_name(clients), "work/Clients");
}

TEST_F(LabelOpsTest, RenameStoppedPartWayTellsHowFarItGot) {
    const auto a = label("Work");
    const auto b = label("Work/A");
    const auto c = label("Work/A/B");
    refresh();
    set_splits({split("Deep", "label:Work/A/B")});
    server.inject(gd::Fault::http(400).on("PATCH", "users/me/labels/*").after(1));
    auto r = rename("Work", "Jobs", {a, b, c});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "1 of 3 labels were renamed. Gmail didn't accept the label name Jobs/A. Choose "
              "another name.");
    EXPECT_EQ(double_name(a), "Jobs");
    EXPECT_EQ(double_name(c), "Work/A/B");
    auto stored = stored_labels();
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(),
                            [&](const MailLabel& l) { return l.id == a && l.name == "Jobs"; }));
    auto prefs = run(engine->preferences(std::string(kAccount)));
    ASSERT_TRUE(prefs.ok());
    EXPECT_EQ(prefs->splits[0].query, "label:Work/A/B");  // its label kept its name

    // A second rename picks up the labels still under the old name... after the first one
    // took effect although its answer was lost.
    server.clear_faults();
    const auto x = label("Team");
    const auto y = label("Team/Y");
    const auto z = label("Team/Y/Z");
    refresh();
    server.inject(gd::Fault::of(gd::Fault::Kind::AppliedThenLost)
                      .on("PATCH", "users/me/labels/*")
                      .after(1));
    auto lost = rename("Team", "Crew", {x, y, z});
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().message(), "2 of 3 labels were renamed. Rename Team again to finish.");
    EXPECT_EQ(double_name(y), "Crew/Y");
}

TEST_F(LabelOpsTest, RenameConflictAtGmailIsTheConflictSentenceAlone) {
    const auto work = label("Work");
    refresh();
    server.inject(gd::Fault::http(409).on("PATCH", "users/me/labels/*"));
    auto r = rename("Work", "Jobs", {work});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "A label named Jobs already exists.");
}

TEST_F(LabelOpsTest, DeleteRemovesTheSubtreeDeepestFirst) {
    const auto top = label("Projects");
    const auto mid = label("Projects/2023");
    const auto leaf = label("Projects/2023/Q1");
    const auto keep = label("Personal");
    const auto msg = add("Plans", {"INBOX", leaf, keep});
    sync_until_caught_up();
    refresh();
    server.clear_requests();

    auto r = remove("Projects", {top, mid, leaf});
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::vector<std::string> want = {top, mid, leaf};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(*r, want);
    EXPECT_EQ(calls("DELETE"), (std::vector<std::string>{leaf, mid, top}));
    EXPECT_FALSE(double_name(top));
    EXPECT_EQ(double_name(keep), "Personal");
    auto thread = stored(thread_of(msg));
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->has_label(keep));
    EXPECT_FALSE(thread->has_label(leaf));
    auto left = stored_labels();
    EXPECT_FALSE(std::any_of(left.begin(), left.end(),
                             [&](const MailLabel& l) { return l.id == mid; }));
    EXPECT_TRUE(engine->deleting_labels(std::string(kAccount)).value().empty());
}

TEST_F(LabelOpsTest, DeleteRefusalsAndPartialFailure) {
    const auto top = label("Projects");
    const auto mid = label("Projects/2023");
    const auto leaf = label("Projects/2023/Q1");
    refresh();
    server.clear_requests();

    auto stale = remove("Projects", {top, mid});
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error().message(),
              "The labels in Projects have changed. Check them and try again.");

    set_splits({split("Plans", "label:projects/2023")});
    auto searched = remove("Projects", {top, mid, leaf});
    ASSERT_FALSE(searched.ok());
    EXPECT_EQ(searched.error().message(), "The split Plans searches Projects/2023. Change the "
                                          "split before deleting the label.");
    EXPECT_TRUE(calls("DELETE").empty());
    set_splits({});

    // Already gone in Gmail: counts as deleted. Then a refusal at the second label.
    server.inject(gd::Fault::http(404).on("DELETE", "users/me/labels/" + leaf));
    server.inject(gd::Fault::http(403).on("DELETE", "users/me/labels/*").count(0));
    auto partial = remove("Projects", {top, mid, leaf});
    ASSERT_FALSE(partial.ok());
    EXPECT_TRUE(partial.error().message().starts_with("1 of 3 labels were deleted. "))
        << partial.error().message();
    EXPECT_EQ(calls("DELETE").size(), 2u);
    EXPECT_EQ(double_name(top), "Projects");

    // A failure at the first label is the failure alone. (The label Gmail answered 404 for is
    // listed again by the refresh after the failure: the double never deleted it.)
    server.clear_faults();
    server.inject(gd::Fault::http(400).on("DELETE", "users/me/labels/*"));
    auto first = remove("Projects", {top, mid, leaf});
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().message(),
              "Gmail didn't accept the label name Projects/2023/Q1. Choose another name.");
}

TEST_F(LabelOpsTest, DemoMailboxChangesLabelsLocally) {
    const std::string demo = "demo";
    const std::vector<MailLabel> demo_dir = {
        {"D1", "Trips", parvex_model::labels::LabelType::User, std::nullopt},
        {"D2", "Trips/2024", parvex_model::labels::LabelType::User, std::nullopt}};
    auto seeded = store->blocking_atomic([&](parvex_store::Connection& db)
                                             -> parvex_store::StoreResult<void> {
        PARVEX_TRY_VOID(parvex_store::ensure_account(db, demo, "demo@parvex.invalid", "demo"));
        return parvex_store::cache::save_mail_labels(db, demo, demo_dir);
    });
    ASSERT_TRUE(seeded.ok());
    ASSERT_TRUE(install(demo, "demo@parvex.invalid", "demo"));
    server.clear_requests();

    auto renamed = run(engine->rename_label(demo, "Trips", "Travel", {"D1", "D2"}));
    ASSERT_TRUE(renamed.ok()) << renamed.error().message();
    EXPECT_EQ((*renamed)[1].name, "Travel/2024");
    auto deleted = run(engine->delete_label(demo, "Travel", {"D1", "D2"}));
    ASSERT_TRUE(deleted.ok()) << deleted.error().message();
    EXPECT_EQ(*deleted, (std::vector<std::string>{"D1", "D2"}));
    EXPECT_TRUE(server.requests().empty());
    auto left = run(engine->read_labels(demo));
    ASSERT_TRUE(left.ok());
    EXPECT_TRUE(left->empty());
}

}  // namespace
}  // namespace parvex_core::testing
