#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "parvex_model/preferences.hpp"

namespace parvex_model::preferences {
namespace {

namespace json = parvex_base::json;
using triage::SenderRule;
using triage::SenderRuleKind;

constexpr const char* kRequired =
    R"("signature":"","signatureReplies":true,"snippets":[],"splits":[],"recentSearches":[],)"
    R"("blockedSenders":[],"imageSenders":[],"notifications":false,"notifyFor":"all",)"
    R"("badge":"all","syncDrafts":false,"afterTriage":"next")";

json::JsonResult<MailPreferences> read(const std::string& text) {
    return json::read<MailPreferences>(nlohmann::json::parse(text));
}

TEST(PreferencesJson, LastSevenKeysDefaultAndTheRestAreRequired) {
    auto prefs = read(std::string("{") + kRequired + R"(,"unknown":[1]})");
    ASSERT_TRUE(prefs.ok()) << prefs.error().to_string();
    EXPECT_EQ(*prefs, MailPreferences::defaults());
    EXPECT_TRUE(prefs->default_reply_all);
    EXPECT_EQ(prefs->mark_read, MarkRead::Opened);
    EXPECT_EQ(prefs->undo_send_seconds, 10u);

    auto without = nlohmann::json::parse(std::string("{") + kRequired + "}");
    without.erase("afterTriage");
    auto missing = json::read<MailPreferences>(without);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "missing field `afterTriage`");

    struct Case {
        std::string extra;
        bool ok;
    };
    const std::vector<Case> cases = {
        {R"("defaultReplyAll":null)", false},
        {R"("badge":"Important")", false},
        {R"("undoSendSeconds":4294967295)", true},
        {R"("undoSendSeconds":4294967296)", false},
        {R"("undoSendSeconds":-1)", false},
        {R"("splitOrder":null)", false},
        {R"("splitIcons":null)", true},
        {R"("splitIcons":["x"])", true},
        {R"("splits":[{"id":"a","name":"A","query":"x","hideEmpty":false,"icon":null}])", true},
        {R"("splits":[{"id":"a","name":"A","query":"x","hideEmpty":false,"icon":7}])", true},
        {R"("splits":[{"id":"a","name":"A","query":"x"}])", false},
        {R"("snippets":[{"id":"s","name":"n"}])", false},
        {R"("blockedSenders":[{"kind":"other","value":"x"}])", false},
        {R"("recentSearches":["a",1])", false},
        {R"("markRead":"delayed")", true},
        {R"("markRead":"Delayed")", false},
    };
    for (const auto& c : cases) {
        // A later repeat of a key replaces the earlier one in the parsed value.
        auto r = read(std::string("{") + kRequired + "," + c.extra + "}");
        EXPECT_EQ(r.ok(), c.ok) << c.extra;
    }
}

TEST(PreferencesJson, WritesEveryKeyInOrderAndReadsBack) {
    EXPECT_EQ(
        json::to_text(MailPreferences::defaults()),
        std::string("{") + kRequired +
            R"(,"defaultReplyAll":true,"markRead":"opened","undoSendSeconds":10,)"
            R"("splitOrder":[],"hiddenSplits":[],"dismissedSuggestions":[],"splitIcons":{}})");

    MailPreferences p;
    p.signature = "-- \nAnn";
    p.snippets = {{"s1", "Thanks", "Thank you!"}};
    p.splits = {{"a", "News", "is:newsletter", true, "newspaper"}, {"b", "Team", "x", false, {}}};
    p.blocked_senders = {{SenderRuleKind::Domain, "spam.com"}};
    p.badge = BadgeCount::Off;
    p.after_triage = AfterTriage::List;
    p.mark_read = MarkRead::Manually;
    p.split_icons = {{"Other", "star"}, {"All", "tray"}};
    const std::string text = json::to_text(p);
    EXPECT_NE(text.find(R"("splits":[{"id":"a","name":"News","query":"is:newsletter",)"
                        R"("hideEmpty":true,"icon":"newspaper"},{"id":"b","name":"Team",)"
                        R"("query":"x","hideEmpty":false}])"),
              std::string::npos);
    EXPECT_NE(text.find(R"("splitIcons":{"All":"tray","Other":"star"}})"), std::string::npos);
    auto back = read(text);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, p);
    auto from_value = json::read<MailPreferences>(json::to_value(p));
    ASSERT_TRUE(from_value.ok());
    EXPECT_EQ(*from_value, p);
}

TEST(PreferencesValidity, EachRuleAtItsLimits) {
    const auto many = [](std::size_t n, const std::function<std::string(std::size_t)>& make) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(make(i));
        return out;
    };
    const auto address = [](std::size_t i) { return "u" + std::to_string(i) + "@x.com"; };
    const auto word = [](std::size_t i) { return "w" + std::to_string(i); };
    using Edit = std::function<void(MailPreferences&)>;
    struct Case {
        std::string name;
        Edit edit;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"default", [](MailPreferences&) {}, true},
        {"notify important", [](MailPreferences& p) { p.notify_for = "important"; }, true},
        {"notify Important", [](MailPreferences& p) { p.notify_for = "Important"; }, false},
        {"notify custom:", [](MailPreferences& p) { p.notify_for = "custom:"; }, false},
        {"notify custom 200",
         [](MailPreferences& p) { p.notify_for = "custom:" + std::string(200, 'x'); }, true},
        {"notify custom 201",
         [](MailPreferences& p) { p.notify_for = "custom:" + std::string(201, 'x'); }, false},
        {"notify custom 200 chars",
         [](MailPreferences& p) {
             p.notify_for = "custom:";
             for (int i = 0; i < 200; ++i)
                 p.notify_for += "\u00e9";
         },
         true},
        {"image ok", [](MailPreferences& p) { p.image_senders = {"ann@x.com"}; }, true},
        {"image upper", [](MailPreferences& p) { p.image_senders = {"Ann@x.com"}; }, false},
        {"image space", [](MailPreferences& p) { p.image_senders = {" ann@x.com"}; }, false},
        {"image domain", [](MailPreferences& p) { p.image_senders = {"x.com"}; }, false},
        {"image twice",
         [](MailPreferences& p) {
             p.image_senders = {"a@x.com", "a@x.com"};
         },
         false},
        {"image 500", [&](MailPreferences& p) { p.image_senders = many(500, address); }, true},
        {"image 501", [&](MailPreferences& p) { p.image_senders = many(501, address); }, false},
        {"image 320 bytes",
         [](MailPreferences& p) { p.image_senders = {std::string(314, 'a') + "@x.com"}; }, true},
        {"image 321 bytes",
         [](MailPreferences& p) { p.image_senders = {std::string(315, 'a') + "@x.com"}; }, false},
        {"recent 10", [&](MailPreferences& p) { p.recent_searches = many(10, word); }, true},
        {"recent 11", [&](MailPreferences& p) { p.recent_searches = many(11, word); }, false},
        {"recent empty", [](MailPreferences& p) { p.recent_searches = {""}; }, false},
        {"recent leading space", [](MailPreferences& p) { p.recent_searches = {" a"}; }, false},
        {"recent case twins",
         [](MailPreferences& p) {
             p.recent_searches = {"Ab", "aB"};
         },
         false},
        {"recent 201 chars",
         [](MailPreferences& p) { p.recent_searches = {std::string(201, 'a')}; }, false},
        {"split blank name",
         [](MailPreferences& p) {
             p.splits = {{"a", " \u00a0", "x", false, {}}};
         },
         false},
        {"split empty id",
         [](MailPreferences& p) {
             p.splits = {{"", "A", "x", false, {}}};
         },
         false},
        {"split bad query",
         [](MailPreferences& p) {
             p.splits = {{"a", "A", "a OR b", false, {}}};
         },
         false},
        {"split bad icon",
         [](MailPreferences& p) {
             p.splits = {{"a", "A", "x", false, "A"}};
         },
         false},
        {"split twins",
         [](MailPreferences& p) {
             p.splits = {{"a", "A", "x", false, {}}, {"a", "B", "y", false, "star"}};
         },
         true},
        {"icons All",
         [](MailPreferences& p) {
             p.split_icons = {{"All", "megaphone"}};
         },
         true},
        {"icons custom",
         [](MailPreferences& p) {
             p.split_icons = {{"custom:a", "star"}};
         },
         false},
        {"icons 64",
         [](MailPreferences& p) {
             p.split_icons = {{"All", std::string(64, 'a')}};
         },
         true},
        {"icons 65",
         [](MailPreferences& p) {
             p.split_icons = {{"All", std::string(65, 'a')}};
         },
         false},
        {"order custom twice",
         [](MailPreferences& p) {
             p.split_order = {"custom:a", "custom:a"};
         },
         true},
        {"order All twice",
         [](MailPreferences& p) {
             p.split_order = {"All", "All"};
         },
         false},
        {"order custom:", [](MailPreferences& p) { p.split_order = {"custom:"}; }, false},
        {"order inbox", [](MailPreferences& p) { p.split_order = {"all"}; }, false},
        {"order 128",
         [&](MailPreferences& p) {
             p.split_order = many(128, [](std::size_t) { return std::string("custom:x"); });
         },
         true},
        {"order 129",
         [&](MailPreferences& p) {
             p.split_order = many(129, [](std::size_t) { return std::string("custom:x"); });
         },
         false},
        {"hidden Other",
         [](MailPreferences& p) {
             p.hidden_splits = {"Other", "Important"};
         },
         true},
        {"hidden All", [](MailPreferences& p) { p.hidden_splits = {"All"}; }, false},
        {"hidden custom", [](MailPreferences& p) { p.hidden_splits = {"custom:a"}; }, false},
        {"hidden twice",
         [](MailPreferences& p) {
             p.hidden_splits = {"Other", "Other"};
         },
         false},
        {"dismissed 200", [&](MailPreferences& p) { p.dismissed_suggestions = many(200, word); },
         true},
        {"dismissed 201", [&](MailPreferences& p) { p.dismissed_suggestions = many(201, word); },
         false},
        {"dismissed empty", [](MailPreferences& p) { p.dismissed_suggestions = {""}; }, false},
        {"dismissed 401",
         [](MailPreferences& p) { p.dismissed_suggestions = {std::string(401, 'a')}; }, false},
        {"dismissed twice",
         [](MailPreferences& p) {
             p.dismissed_suggestions = {"a", "a"};
         },
         false},
        {"undo 0", [](MailPreferences& p) { p.undo_send_seconds = 0; }, true},
        {"undo 5", [](MailPreferences& p) { p.undo_send_seconds = 5; }, true},
        {"undo 20", [](MailPreferences& p) { p.undo_send_seconds = 20; }, true},
        {"undo 15", [](MailPreferences& p) { p.undo_send_seconds = 15; }, false},
        {"undo 30", [](MailPreferences& p) { p.undo_send_seconds = 30; }, false},
        {"blocked bad",
         [](MailPreferences& p) {
             p.blocked_senders = {{SenderRuleKind::Domain, "Spam.com"}};
         },
         false},
    };
    for (const auto& c : cases) {
        MailPreferences p;
        c.edit(p);
        EXPECT_EQ(p.is_valid(), c.valid) << c.name;
    }
    EXPECT_TRUE(unique({}));
    EXPECT_FALSE(unique({"a", "b", "a"}));
}

TEST(PreferencesRebase, AppliesOnlyTheClientsChanges) {
    MailPreferences b;
    MailPreferences e = b;
    MailPreferences c = b;
    c.signature = "theirs";
    e.badge = BadgeCount::Off;
    c.mark_read = MarkRead::Delayed;
    e.recent_searches = {"mine"};
    c.recent_searches = {"stored"};
    b.split_order = {"All"};
    e.split_order = {"All"};
    c.split_order = {"Other"};
    auto r = MailPreferences::rebase(b, e, c);
    EXPECT_EQ(r.signature, "theirs");
    EXPECT_EQ(r.badge, BadgeCount::Off);
    EXPECT_EQ(r.mark_read, MarkRead::Delayed);
    EXPECT_EQ(r.recent_searches, std::vector<std::string>{"stored"});
    EXPECT_EQ(r.split_order, std::vector<std::string>{"Other"});
    e.split_order = {"Important", "All"};
    EXPECT_EQ(MailPreferences::rebase(b, e, c).split_order, e.split_order);

    using V = std::vector<std::string>;
    EXPECT_EQ(rebase::set(V{"a", "b"}, V{"b", "c"}, V{"a", "b", "d"}), (V{"b", "d", "c"}));
    EXPECT_EQ(rebase::set(V{"a"}, V{"a"}, V{}), V{});
    EXPECT_EQ(rebase::set(V{}, V{"x"}, V{"x"}), V{"x"});
    // Sender rules compare by kind and value together.
    using R = std::vector<SenderRule>;
    const SenderRule dom{SenderRuleKind::Domain, "x.com"};
    const SenderRule adr{SenderRuleKind::Address, "x.com"};
    EXPECT_EQ(rebase::set(R{dom}, R{adr}, R{dom}), R{adr});

    MailPreferences ib;
    ib.split_icons = {{"All", "megaphone"}, {"Other", "star"}};
    MailPreferences ie;
    ie.split_icons = {{"Other", "star"}, {"Important", "flag"}};
    MailPreferences ic;
    ic.split_icons = {{"All", "info.circle"}, {"Other", "tray"}};
    EXPECT_EQ(MailPreferences::rebase(ib, ie, ic).split_icons,
              (std::map<std::string, std::string>{{"Important", "flag"}, {"Other", "tray"}}));
}

TEST(PreferencesRebase, KeyedMergeOfSplits) {
    const auto split = [](std::string id, std::string name) {
        return CustomSplit{std::move(id), std::move(name), "q", false, {}};
    };
    const auto names = [](const std::vector<CustomSplit>& list) {
        std::vector<std::string> out;
        for (const auto& s : list)
            out.push_back(s.id + "=" + s.name);
        return out;
    };
    using S = std::vector<CustomSplit>;
    using V = std::vector<std::string>;
    // Rename x while the store gained y.
    EXPECT_EQ(names(rebase::by_id(S{split("x", "X")}, S{split("x", "X2")},
                                  S{split("x", "X"), split("y", "Y")})),
              (V{"x=X2", "y=Y"}));
    // Deleted by the client even though the store changed it.
    EXPECT_EQ(names(rebase::by_id(S{split("x", "X")}, S{}, S{split("x", "changed")})), V{});
    // Untouched entries keep the store's version.
    EXPECT_EQ(names(rebase::by_id(S{split("x", "X")}, S{split("x", "X")}, S{split("x", "C")})),
              V{"x=C"});
    // Added by the client.
    EXPECT_EQ(names(rebase::by_id(S{}, S{split("n", "N")}, S{split("x", "X")})), (V{"x=X", "n=N"}));
    // Moved by the client: the result follows E's order, others after.
    EXPECT_EQ(names(rebase::by_id(S{split("x", "X"), split("y", "Y")},
                                  S{split("y", "Y"), split("x", "X")},
                                  S{split("x", "X"), split("z", "Z"), split("y", "Y")})),
              (V{"y=Y", "x=X", "z=Z"}));
    // An icon change counts as a change.
    CustomSplit with_icon = split("x", "X");
    with_icon.icon = "star";
    EXPECT_EQ(rebase::by_id(S{split("x", "X")}, S{with_icon}, S{split("x", "X")}), S{with_icon});
}

TEST(SplitIds, OrderPositionsCustomSplitsAmongBuiltIns) {
    const auto ids = [](std::vector<std::string> order, std::vector<std::string> custom) {
        MailPreferences p;
        p.split_order = std::move(order);
        for (auto& id : custom)
            p.splits.push_back({id, id, "q", false, {}});
        return p.split_ids();
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids({}, {"a", "b"}), (V{"Important", "Other", "All", "custom:a", "custom:b"}));
    EXPECT_EQ(ids({"All", "Important"}, {}), (V{"Other", "All", "Important"}));
    EXPECT_EQ(ids({"Important", "Important", "Other", "All"}, {}),
              (V{"Important", "Other", "All"}));
    EXPECT_EQ(ids({"custom:b", "Important", "Other", "All"}, {"a", "b"}),
              (V{"custom:a", "Important", "Other", "All", "custom:b"}));
    EXPECT_EQ(ids({"custom:x", "custom:y", "custom:z", "All"}, {"a"}),
              (V{"Important", "Other", "custom:a", "All"}));
}

TEST(SplitQuestions, HasSplitAndIcons) {
    MailPreferences p;
    p.hidden_splits = {"All", "custom:a"};
    p.splits = {{"a", "A", "domain:acme.com", false, {}}, {"b", "B", "x", false, "star"}};
    p.split_icons = {{"Other", "megaphone"}};
    EXPECT_FALSE(p.has_split("All"));
    EXPECT_TRUE(p.has_split("Other"));
    EXPECT_TRUE(p.has_split("custom:a"));
    EXPECT_FALSE(p.has_split("custom:c"));
    EXPECT_FALSE(p.has_split("all"));
    EXPECT_FALSE(p.has_split("Inbox"));

    const std::optional<std::string> team = "acme.com";
    EXPECT_EQ(p.split_icon("Other", team), (SplitIcon{"megaphone", "square.stack"}));
    EXPECT_EQ(p.split_icon("Important", team), (SplitIcon{std::nullopt, "flag"}));
    EXPECT_EQ(p.split_icon("All", team), (SplitIcon{std::nullopt, "tray"}));
    EXPECT_EQ(p.split_icon("custom:a", team), (SplitIcon{std::nullopt, "briefcase"}));
    EXPECT_EQ(p.split_icon("custom:a", std::nullopt), (SplitIcon{std::nullopt, "building.2"}));
    EXPECT_EQ(p.split_icon("custom:b", team), (SplitIcon{"star", "line.3.horizontal.decrease"}));
    EXPECT_EQ(p.split_icon("custom:z", team), std::nullopt);
    EXPECT_EQ(p.split_icon("Inbox", team), std::nullopt);
}

}  // namespace
}  // namespace parvex_model::preferences
