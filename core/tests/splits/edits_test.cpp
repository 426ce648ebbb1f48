// Split edits in the mail preferences: save, show and hide, remove, reorder, icons, selection.
#include "../support/engine_fixture.hpp"

#include <parvex_store/budget.hpp>
#include <parvex_store/preferences.hpp>

namespace parvex_core::testing {
namespace {

using parvex_model::preferences::CustomSplit;
using parvex_model::preferences::MailPreferences;

constexpr std::string_view kSplitAccount = "demo";

struct SplitEditsTest : EngineFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EngineFixture::SetUp());
        auto r = store->blocking_atomic([](parvex_store::Connection& db) {
            return parvex_store::ensure_account(db, kSplitAccount, "demo@parvex.invalid", "demo");
        });
        ASSERT_TRUE(r.ok()) << "cannot add the account: " << r.error().message();
        ASSERT_TRUE(install(std::string(kSplitAccount), "demo@parvex.invalid", "demo"));
        events = engine->subscribe();
    }
    parvex_base::async::Broadcast<engine::EngineEvent>::Receiver events;

    std::size_t announced() {
        std::size_t n = 0;
        while (events.try_recv())
            ++n;
        return n;
    }
    MailPreferences prefs() {
        auto r = run(engine->preferences(std::string(kSplitAccount)));
        EXPECT_TRUE(r.ok()) << "cannot read the preferences: " << r.error().message();
        return r.ok() ? *r : MailPreferences{};
    }
    void put(MailPreferences p) {
        auto r = store->blocking_atomic([p](parvex_store::Connection& db) {
            return parvex_store::preferences::save_preferences(db, kSplitAccount, p);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    std::optional<std::string> selection() {
        auto r = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::budget::preference(db, "inbox-split:demo");
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::nullopt;
    }
    void select(std::string id) {
        auto r = store->blocking_atomic([id](parvex_store::Connection& db) {
            return parvex_store::budget::set_preference(db, "inbox-split:demo", id);
        });
        ASSERT_TRUE(r.ok()) << "cannot select " << id << ": " << r.error().message();
    }
    static CustomSplit custom(std::string id, std::string name, std::string query,
                              std::optional<std::string> icon = std::nullopt) {
        CustomSplit s;
        s.id = std::move(id);
        s.name = std::move(name);
        s.query = std::move(query);
        s.icon = std::move(icon);
        return s;
    }
    EngineResult<void> save(CustomSplit s, bool keep_icon = false) {
        return run(engine->save_split(std::string(kSplitAccount), std::move(s), keep_icon));
    }
};

TEST_F(SplitEditsTest, SaveTrimsReplacesInPlaceAndKeepsIcons) {
    ASSERT_TRUE(save(custom("a", "  Team  ", " from:boss ")).ok());
    EXPECT_EQ(announced(), 1u);
    ASSERT_TRUE(save(custom("b", "News", "is:newsletter", "newspaper")).ok());
    ASSERT_TRUE(save(custom("a", "Bosses", "from:boss", "star")).ok());
    auto p = prefs();
    ASSERT_EQ(p.splits.size(), 2u);
    EXPECT_EQ(p.splits[0].name, "Bosses");
    EXPECT_EQ(p.splits[0].query, "from:boss");
    EXPECT_EQ(p.split_ids(), (std::vector<std::string>{"Important", "Other", "All", "custom:a",
                                                       "custom:b"}));
    ASSERT_TRUE(save(custom("a", "Bosses", "from:boss"), true).ok());
    EXPECT_EQ(prefs().splits[0].icon, "star");
    ASSERT_TRUE(save(custom("a", "Bosses", "from:boss")).ok());
    EXPECT_EQ(prefs().splits[0].icon, std::nullopt);
    ASSERT_TRUE(save(custom("a", "Bosses", "from:boss", "Star")).ok());
    EXPECT_EQ(prefs().splits[0].icon, std::nullopt);
}

TEST_F(SplitEditsTest, SaveRefusals) {
    struct Case {
        CustomSplit split;
        std::string want;
    };
    const Case cases[] = {
        {custom("a", "  ", "  "), "Enter a search for this split."},
        {custom("a", "   ", "from:x"), "Enter a split name."},
        {custom("a", "Q", "\"open"), "Close the quoted search text."},
        {custom("", "Name", "from:x"), "Invalid mail preferences."},
    };
    for (const auto& c : cases) {
        auto r = save(c.split);
        ASSERT_FALSE(r.ok()) << c.want;
        EXPECT_EQ(r.error().message(), c.want);
    }
    EXPECT_TRUE(prefs().splits.empty());
}

TEST_F(SplitEditsTest, ShowAndHideBuiltIns) {
    ASSERT_TRUE(run(engine->show_split(std::string(kSplitAccount), "Other", false)).ok());
    ASSERT_TRUE(run(engine->show_split(std::string(kSplitAccount), "Other", false)).ok());
    EXPECT_EQ(prefs().hidden_splits, (std::vector<std::string>{"Other"}));
    EXPECT_EQ(selection(), std::nullopt);  // no row is created
    ASSERT_NO_FATAL_FAILURE(select("Important"));
    ASSERT_TRUE(run(engine->show_split(std::string(kSplitAccount), "Important", false)).ok());
    EXPECT_EQ(prefs().hidden_splits, (std::vector<std::string>{"Other", "Important"}));
    EXPECT_EQ(selection(), "All");
    ASSERT_TRUE(run(engine->show_split(std::string(kSplitAccount), "Other", true)).ok());
    EXPECT_EQ(prefs().hidden_splits, (std::vector<std::string>{"Important"}));
    for (std::string id : {"All", "custom:a", "other"}) {
        auto r = run(engine->show_split(std::string(kSplitAccount), id, false));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), "That split always shows.");
    }
}

TEST_F(SplitEditsTest, RemoveClearsEverythingThatNamedIt) {
    auto p = prefs();
    p.splits = {custom("a", "A", "from:a"), custom("b", "B", "from:b")};
    p.split_order = {"All", "custom:a", "Other", "Important", "custom:b"};
    p.notify_for = "custom:a";
    ASSERT_NO_FATAL_FAILURE(put(p));
    ASSERT_NO_FATAL_FAILURE(select("custom:a"));
    announced();
    ASSERT_TRUE(run(engine->remove_split(std::string(kSplitAccount), "a")).ok());
    EXPECT_EQ(announced(), 1u);
    p = prefs();
    ASSERT_EQ(p.splits.size(), 1u);
    EXPECT_EQ(p.split_order, (std::vector<std::string>{"All", "Other", "Important", "custom:b"}));
    EXPECT_EQ(p.notify_for, "all");
    EXPECT_EQ(selection(), "All");
    ASSERT_TRUE(run(engine->remove_split(std::string(kSplitAccount), "nothing")).ok());
    EXPECT_EQ(announced(), 1u);

    // An empty order stays empty.
    p.split_order.clear();
    ASSERT_NO_FATAL_FAILURE(put(p));
    ASSERT_TRUE(run(engine->remove_split(std::string(kSplitAccount), "b")).ok());
    EXPECT_TRUE(prefs().split_order.empty());
}

TEST_F(SplitEditsTest, ReorderAcceptsOnlyARearrangement) {
    auto p = prefs();
    p.splits = {custom("a", "A", "from:a"), custom("b", "B", "from:b"),
                custom("c", "C", "from:c")};
    p.hidden_splits = {"Other"};
    ASSERT_NO_FATAL_FAILURE(put(p));
    const std::vector<std::string> accepted = {"custom:c", "All", "custom:a",
                                               "Important", "custom:b", "Other"};
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"custom:c", "All", "custom:a", "Important", "custom:b"},
        {"custom:c", "Other", "custom:a", "Important", "custom:b", "Other"},
        {"custom:c", "All", "custom:x", "Important", "custom:b", "Other"},
    };
    for (const auto& order : refused) {
        announced();
        auto r = run(engine->reorder_splits(std::string(kSplitAccount), order));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), "Your splits changed. Try again.");
        EXPECT_EQ(announced(), 1u);  // clients re-read the splits
    }
    ASSERT_TRUE(run(engine->reorder_splits(std::string(kSplitAccount), accepted)).ok());
    p = prefs();
    EXPECT_EQ(p.split_order, accepted);
    ASSERT_EQ(p.splits.size(), 3u);
    EXPECT_EQ(p.splits[0].id, "c");
    EXPECT_EQ(p.splits[1].id, "a");
    EXPECT_EQ(p.splits[2].id, "b");
    EXPECT_EQ(p.split_ids(), accepted);
}

TEST_F(SplitEditsTest, IconsAndSelection) {
    auto p = prefs();
    p.splits = {custom("a", "A", "from:a")};
    p.hidden_splits = {"Important"};
    ASSERT_NO_FATAL_FAILURE(put(p));
    const std::string acct(kSplitAccount);
    ASSERT_TRUE(run(engine->set_split_icon(acct, "All", "star")).ok());
    ASSERT_TRUE(run(engine->set_split_icon(acct, "All", "tag")).ok());
    ASSERT_TRUE(run(engine->set_split_icon(acct, "Other", std::nullopt)).ok());
    ASSERT_TRUE(run(engine->set_split_icon(acct, "custom:a", "person.2")).ok());
    p = prefs();
    EXPECT_EQ(p.split_icons, (std::map<std::string, std::string>{{"All", "tag"}}));
    EXPECT_EQ(p.splits[0].icon, "person.2");
    for (std::string id : {"custom:zzz", "important"}) {
        auto r = run(engine->set_split_icon(acct, id, "star"));
        ASSERT_FALSE(r.ok()) << id;
        EXPECT_EQ(r.error().message(), "Your splits changed. Try again.");
    }

    auto hidden = run(engine->select_split(acct, "Important"));
    ASSERT_TRUE(hidden.ok());
    EXPECT_FALSE(*hidden);
    EXPECT_EQ(selection(), std::nullopt);
    auto chosen = run(engine->select_split(acct, "custom:a"));
    ASSERT_TRUE(chosen.ok());
    EXPECT_TRUE(*chosen);
    EXPECT_EQ(selection(), "custom:a");

    // The preferences replaced without that split: the selection falls back to "All".
    p = prefs();
    p.splits.clear();
    ASSERT_NO_FATAL_FAILURE(put(p));
    announced();
    ASSERT_TRUE(run(engine->forget_missing_selection(acct)).ok());
    EXPECT_EQ(selection(), "All");
    EXPECT_EQ(announced(), 0u);
    auto unknown = run(engine->select_split("nobody", "All"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "Unknown account.");
}

}  // namespace
}  // namespace parvex_core::testing
