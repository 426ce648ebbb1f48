// The split and search methods over the demo engine: parameter refusals, the split list and its
// edits, selection, order, icons, the default icon, and the search session's set, cancel and
// order check.
#include "support.hpp"

namespace parvex_rpc::testing {
namespace {

using nlohmann::json;

struct SplitSearchMethodsTest : DemoEngineFixture {
    std::string account() { return rpc->account_id(); }
    json ok(const std::string& method, json params) {
        auto r = call(method, std::move(params));
        EXPECT_TRUE(r.ok()) << method << ": " << (r.ok() ? "" : r.error().message);
        return r.ok() ? *r : json();
    }
};

TEST_F(SplitSearchMethodsTest, ParameterRefusals) {
    const std::string a = account();
    const std::string long129(129, 'n');
    struct Case {
        const char* method;
        json params;
        std::int64_t code;
    };
    const Case cases[] = {
        {"split.list", json::array(), -32602},
        {"split.list", {{"accountId", a}, {"extra", 1}}, -32602},
        {"split.list", {{"accountId", "someone-else"}}, -32001},
        {"split.save", {{"accountId", a}, {"split", {{"id", "x"}, {"name", "X"}, {"query", "from:a"}}}},
         -32602},
        {"split.save",
         {{"accountId", a},
          {"split", {{"id", "x"}, {"name", long129}, {"query", "from:a"}, {"hideEmpty", false}}}},
         -32602},
        {"split.save",
         {{"accountId", a},
          {"split", {{"id", ""}, {"name", "X"}, {"query", "from:a"}, {"hideEmpty", false}}}},
         -32602},
        {"split.save",
         {{"accountId", a},
          {"split",
           {{"id", "x"}, {"name", std::string(128, ' ')}, {"query", "from:a"}, {"hideEmpty", false}}}},
         -32000},
        {"split.save",
         {{"accountId", a},
          {"split", {{"id", "x"}, {"name", "X"}, {"query", "   "}, {"hideEmpty", false}}}},
         -32000},
        {"split.show", {{"accountId", a}, {"split", "All"}, {"show", false}}, -32000},
        {"split.show", {{"accountId", a}, {"split", ""}, {"show", false}}, -32602},
        {"split.show", {{"accountId", a}, {"split", "Other"}}, -32602},
        {"split.remove", {{"accountId", a}, {"id", ""}}, -32602},
        {"split.select", {{"accountId", a}, {"split", std::string(1025, 's')}}, -32602},
        {"split.select", {{"accountId", a}, {"split", ""}}, -32602},
        {"split.select", {{"accountId", a}, {"split", "custom:none"}}, -32602},
        {"split.select", {{"accountId", "demo-x"}, {"split", "All"}}, -32001},
        {"split.reorder", {{"accountId", a}, {"order", json(std::vector<std::string>(129, "All"))}},
         -32602},
        {"split.reorder", {{"accountId", a}, {"order", {"All", ""}}}, -32602},
        {"split.reorder", {{"accountId", a}, {"order", {"All", "Other"}}}, -32000},
        {"split.setIcon", {{"accountId", a}, {"split", "All"}}, -32602},
        {"split.setIcon", {{"accountId", a}, {"split", ""}, {"icon", nullptr}}, -32602},
        {"split.setIcon", {{"accountId", a}, {"split", "custom:gone"}, {"icon", "star"}}, -32000},
        {"split.defaultIcon", {{"accountId", a}}, -32602},
        {"search.set", {{"accountId", a}, {"query", "x"}, {"sequence", 0}}, -32602},
        {"search.set", {{"accountId", a}, {"query", "x"}, {"sequence", 1.5}}, -32602},
        {"search.set", {{"accountId", a}, {"query", std::string(1025, 'q')}}, -32602},
        {"search.set", {{"accountId", a}, {"query", "x"}, {"unknown", true}}, -32602},
        {"search.set", {{"accountId", "other"}, {"query", "x"}}, -32001},
        {"search.more", {{"accountId", a}, {"sequence", -1}}, -32602},
        {"search.cancel", {{"accountId", a}, {"query", "x"}}, -32602},
    };
    for (const auto& c : cases) {
        auto r = call(c.method, c.params);
        EXPECT_EQ(code_of(r), c.code) << c.method << " " << c.params.dump().substr(0, 80);
    }
}

TEST_F(SplitSearchMethodsTest, ListAndEditSplits) {
    const std::string a = account();
    auto list = ok("split.list", {{"accountId", a}});
    ASSERT_EQ(list["splits"].size(), 3u);
    EXPECT_EQ(list["splits"][0], json({{"id", "Important"},
                                       {"name", "Important"},
                                       {"builtIn", true},
                                       {"hidden", false},
                                       {"defaultIcon", "flag"}}));
    EXPECT_EQ(list["splits"][1]["defaultIcon"], "square.stack");
    EXPECT_EQ(list["splits"][2]["defaultIcon"], "tray");

    ok("split.save", {{"accountId", a},
                      {"split",
                       {{"id", "inv"}, {"name", " Invites "}, {"query", "has:invite"},
                        {"hideEmpty", true}, {"icon", "star"}}}});
    ok("split.show", {{"accountId", a}, {"split", "Other"}, {"show", false}});
    list = ok("split.list", {{"accountId", a}});
    ASSERT_EQ(list["splits"].size(), 4u);
    EXPECT_EQ(list["splits"][1]["hidden"], true);
    EXPECT_EQ(list["splits"][3], json({{"id", "custom:inv"},
                                       {"name", "Invites"},
                                       {"builtIn", false},
                                       {"hidden", false},
                                       {"query", "has:invite"},
                                       {"hideEmpty", true},
                                       {"defaultIcon", "calendar"},
                                       {"icon", "star"}}));

    // Without the icon key the icon stays; with null or an invalid name it is cleared.
    ok("split.save", {{"accountId", a},
                      {"split", {{"id", "inv"}, {"name", "Invites"}, {"query", "has:invite"},
                                 {"hideEmpty", true}}}});
    EXPECT_EQ(ok("split.list", {{"accountId", a}})["splits"][3]["icon"], "star");
    ok("split.save", {{"accountId", a},
                      {"split", {{"id", "inv"}, {"name", "Invites"}, {"query", "has:invite"},
                                 {"hideEmpty", true}, {"icon", "Star"}}}});
    EXPECT_FALSE(ok("split.list", {{"accountId", a}})["splits"][3].contains("icon"));

    ok("split.reorder", {{"accountId", a}, {"order", {"custom:inv", "All", "Other", "Important"}}});
    list = ok("split.list", {{"accountId", a}});
    EXPECT_EQ(list["splits"][0]["id"], "custom:inv");
    ok("split.setIcon", {{"accountId", a}, {"split", "All"}, {"icon", "tag"}});
    EXPECT_EQ(ok("split.list", {{"accountId", a}})["splits"][1]["icon"], "tag");

    // "custom:" given to remove names no split: nothing is removed.
    ok("split.remove", {{"accountId", a}, {"id", "custom:inv"}});
    EXPECT_EQ(ok("split.list", {{"accountId", a}})["splits"].size(), 4u);
    ok("split.remove", {{"accountId", a}, {"id", "inv"}});
    EXPECT_EQ(ok("split.list", {{"accountId", a}})["splits"].size(), 3u);

    EXPECT_EQ(ok("split.defaultIcon", {{"accountId", a}, {"query", "has:invite"}})["icon"],
              "calendar");
    EXPECT_EQ(ok("split.defaultIcon", {{"accountId", a}, {"query", ""}})["icon"],
              "line.3.horizontal.decrease");
}

TEST_F(SplitSearchMethodsTest, SelectionRaisesTheRevisionAndRefusesHiddenSplits) {
    const std::string a = account();
    const auto before = shared->revision();
    auto selected = ok("split.select", {{"accountId", a}, {"split", "All"}});
    EXPECT_EQ(selected["accountId"], a);
    EXPECT_EQ(selected["revision"], before + 1);
    EXPECT_EQ(run_on(rt, rpc->inbox_split()), "All");
    ok("split.show", {{"accountId", a}, {"split", "Important"}, {"show", false}});
    const auto hidden_before = shared->revision();
    EXPECT_EQ(code_of(call("split.select", {{"accountId", a}, {"split", "Important"}})), -32602);
    EXPECT_EQ(shared->revision(), hidden_before);
    // A selection row naming a hidden split, or a removed custom split, reads as "All".
    for (std::string stale : {"Important", "custom:gone"}) {
        ASSERT_TRUE(engine->store().set_preference("inbox-split:" + a, stale).get().ok());
        EXPECT_EQ(run_on(rt, rpc->inbox_split()), "All") << stale;
    }
    ASSERT_TRUE(engine->store().set_preference("inbox-split:" + a, "Other").get().ok());
    EXPECT_EQ(run_on(rt, rpc->inbox_split()), "Other");
}

TEST_F(SplitSearchMethodsTest, SearchSetCancelAndTheOrderCheck) {
    const std::string a = account();
    auto set = ok("search.set", {{"accountId", a}, {"query", " invoice "}, {"unreadOnly", true},
                                 {"sequence", 7}});
    EXPECT_EQ(set["searchState"], json({{"query", "invoice is:unread"},
                                         {"status", "waiting"},
                                         {"ids", json::array()}}));
    // An older request answers the state unchanged.
    auto stale = ok("search.set", {{"accountId", a}, {"query", "other"}, {"sequence", 5}});
    EXPECT_EQ(stale["searchState"]["query"], "invoice is:unread");
    // The demo mailbox is not searched on Gmail: running keeps the waiting state.
    auto run = ok("search.run", {{"accountId", a}, {"query", "invoice"}});
    EXPECT_EQ(run["searchState"]["status"], "waiting");

    std::string many;
    for (int i = 0; i < 101; ++i)
        many += "w" + std::to_string(i) + " ";
    auto refused = ok("search.set", {{"accountId", a}, {"query", many}});
    EXPECT_EQ(refused["searchState"]["status"], "error");
    EXPECT_EQ(refused["searchState"]["message"], "Use a shorter search, up to 100 terms.");
    EXPECT_EQ(refused["searchState"]["userFacing"], true);

    auto cancelled = ok("search.cancel", {{"accountId", a}, {"sequence", nullptr}});
    EXPECT_EQ(cancelled["searchState"],
              json({{"query", ""}, {"status", "idle"}, {"ids", json::array()}}));
    auto blank = ok("search.set", {{"accountId", a}, {"query", "   "}});
    EXPECT_EQ(blank["searchState"]["status"], "idle");
    auto more = ok("search.more", {{"accountId", a}, {"sequence", 8}});
    EXPECT_EQ(more["searchState"]["status"], "idle");
}

}  // namespace
}  // namespace parvex_rpc::testing

namespace parvex_rpc::testing {
namespace {

TEST_F(SplitSearchMethodsTest, SuggestionsAndDismissals) {
    const std::string a = account();
    auto r = ok("split.suggestions", {{"accountId", a}});
    EXPECT_EQ(r["accountId"], a);
    EXPECT_TRUE(r["suggestions"].is_array());
    EXPECT_LE(r["suggestions"].size(), 6u);
    EXPECT_EQ(r["partial"], false);

    EXPECT_EQ(code_of(call("split.dismissSuggestion", {{"accountId", a}, {"id", ""}})), -32602);
    EXPECT_EQ(code_of(call("split.dismissSuggestion",
                           {{"accountId", a}, {"id", std::string(401, 'x')}})),
              -32602);
    ok("split.dismissSuggestion", {{"accountId", a}, {"id", std::string(400, 'x')}});
    ok("split.dismissSuggestion", {{"accountId", a}, {"id", "news"}});
    ok("split.dismissSuggestion", {{"accountId", a}, {"id", "news"}});
    auto prefs = run_on(rt, engine->preferences(a));
    ASSERT_TRUE(prefs.ok());
    EXPECT_EQ(prefs->dismissed_suggestions,
              (std::vector<std::string>{std::string(400, 'x'), "news"}));
    // Named: a range-for keeps only its outermost temporary alive, not the answer it indexes.
    const json later = ok("split.suggestions", {{"accountId", a}});
    ASSERT_TRUE(later.contains("suggestions")) << later.dump();
    for (const auto& s : later["suggestions"])
        EXPECT_NE(s["id"], "news");
}

}  // namespace
}  // namespace parvex_rpc::testing
