// The utility methods: the message date line, the print text, recent searches and the
// parameter refusals of "thread.unsubscribe" and "thread.print" over the demo engine.
#include "support.hpp"

#include "parvex_rpc/utility_methods.hpp"

namespace parvex_rpc::testing {
namespace {

using nlohmann::json;
namespace actions = parvex_rpc::rpc::actions;

TEST(MessageDate, FormatsInTheZoneAndDropsOutOfRangeTimes) {
    const auto utc = parvex_mime::zone::Zone::utc();
    struct Case {
        std::int64_t ms;
        const char* want;
    };
    const Case cases[] = {
        {1'741'529'107'000, "3/9/2025, 2:05:07 PM"},
        {0, "1/1/1970, 12:00:00 AM"},
        {1'741'478'400'000, "3/9/2025, 12:00:00 AM"},
        {1'741'521'600'000, "3/9/2025, 12:00:00 PM"},
        {parvex_mime::zone::kMaxMillis + 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(actions::schedule::message_date(utc, c.ms), c.want) << c.ms;
    }
    EXPECT_EQ(actions::schedule::message_date(parvex_mime::zone::Zone::fixed(-7 * 3600),
                                              1'741'529'107'000),
              "3/9/2025, 7:05:07 AM");
}

TEST(PrintText, MessagesHeadersBodiesAndAttachments) {
    parvex_model::mail::Thread t;
    t.subject = "Plans";
    parvex_model::mail::Message a;
    a.from = "Ann";
    a.email = "ann@example.org";
    a.to = "me@example.com";
    a.cc = "";
    a.date = 1'741'529'107'000;
    a.body = "Hello.";
    parvex_model::mail::Attachment pdf;
    pdf.name = "a.pdf";
    parvex_model::mail::Attachment png;
    png.name = "b.png";
    a.attachments = {pdf, png};
    parvex_model::mail::Message b;
    b.from = "Bob";
    b.email = "bob@example.org";
    b.date = parvex_mime::zone::kMaxMillis + 5;
    t.messages = {a, b};
    const std::string rule = "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
                             "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
                             "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
                             "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";
    EXPECT_EQ(actions::print_text(t, "me@example.com", parvex_mime::zone::Zone::utc()),
              "Plans\nme@example.com\n\nAnn <ann@example.org>\nTo: me@example.com\nCc: \n"
              "3/9/2025, 2:05:07 PM\n\nHello.\n\nAttachments: a.pdf, b.png\n\n" +
                  rule + "\n\nBob <bob@example.org>");
    parvex_model::mail::Thread empty;
    empty.subject = "S";
    EXPECT_EQ(actions::print_text(empty, "me@x", parvex_mime::zone::Zone::utc()), "S\nme@x\n\n");
}

TEST(RecentSearches, RememberKeepsTenNewestWithoutCaseRepeats) {
    std::vector<std::string> recent = {"Invoice", "lunch", "a", "b", "c", "d", "e", "f", "g", "h"};
    auto after = actions::remembered(recent, "INVOICE");
    EXPECT_EQ(after.front(), "INVOICE");
    EXPECT_EQ(after.size(), 10u);
    EXPECT_EQ(std::count(after.begin(), after.end(), "Invoice"), 0);
    auto full = actions::remembered(after, "new");
    EXPECT_EQ(full.size(), 10u);
    EXPECT_EQ(full.front(), "new");
    EXPECT_EQ(full.back(), "g");
}

struct UtilityMethodsTest : DemoEngineFixture {};

TEST_F(UtilityMethodsTest, ParameterRefusalsAndRecentSearchMethods) {
    const std::string a = rpc->account_id();
    struct Case {
        const char* method;
        json params;
        std::int64_t code;
        const char* message;
    };
    const Case cases[] = {
        {"thread.unsubscribe", {{"accountId", a}, {"threadId", "t"}, {"messageId", "m"},
                                {"cleanup", "Trash"}}, -32602, "Choose an unsubscribe action."},
        {"thread.unsubscribe", {{"accountId", a}, {"threadId", "t"}, {"messageId", "m"},
                                {"folder", "x"}}, -32602, "Invalid RPC parameters."},
        {"thread.unsubscribe", {{"accountId", a}, {"threadId", std::string(1025, 't')},
                                {"messageId", "m"}}, -32602, "Invalid RPC parameters."},
        {"thread.unsubscribe", {{"accountId", a}, {"threadId", ""}, {"messageId", "m"}}, -32602,
         "Invalid RPC parameters."},
        {"thread.unsubscribe", {{"accountId", "other"}, {"threadId", ""}, {"messageId", "m"}},
         -32001, "Account changed. Refresh the mailbox."},
        {"thread.unsubscribe", {{"accountId", a}, {"threadId", std::string(1024, 't')},
                                {"messageId", "m"}, {"cleanup", nullptr}},
         -32000, "Message not found. Open the conversation again."},
        {"thread.print", {{"accountId", a}, {"threadId", ""}}, -32602, "Invalid RPC parameters."},
        {"thread.print", {{"accountId", a}, {"threadId", "nothing"}}, -32004,
         "Conversation not found."},
        {"search.remember", {{"accountId", a}}, -32602, "Invalid RPC parameters."},
        {"search.clearRecent", {{"accountId", a}, {"query", "x"}}, -32602,
         "Invalid RPC parameters."},
    };
    for (const auto& c : cases) {
        auto r = call(c.method, c.params);
        ASSERT_FALSE(r.ok()) << c.method << " " << c.params.dump().substr(0, 60);
        EXPECT_EQ(r.error().code, c.code) << c.method;
        EXPECT_EQ(r.error().message, c.message) << c.method;
    }

    auto recent = [&] {
        auto prefs = run_on(rt, engine->preferences(a));
        EXPECT_TRUE(prefs.ok());
        return prefs.ok() ? prefs->recent_searches : std::vector<std::string>{};
    };
    ASSERT_TRUE(call("search.remember", {{"accountId", a}, {"query", "  Invoice "}}).ok());
    ASSERT_TRUE(call("search.remember", {{"accountId", a}, {"query", "lunch"}}).ok());
    ASSERT_TRUE(call("search.remember", {{"accountId", a}, {"query", std::string(201, 'x')}}).ok());
    EXPECT_EQ(recent(), (std::vector<std::string>{"lunch", "Invoice"}));
    ASSERT_TRUE(call("search.forgetRecent", {{"accountId", a}, {"query", " INVOICE "}}).ok());
    EXPECT_EQ(recent(), (std::vector<std::string>{"lunch"}));
    ASSERT_TRUE(call("search.clearRecent", {{"accountId", a}}).ok());
    EXPECT_TRUE(recent().empty());
}

}  // namespace
}  // namespace parvex_rpc::testing

namespace parvex_rpc::testing {
namespace {

TEST_F(UtilityMethodsTest, SettingsPreferencesMergesOverTheStoredCopy) {
    const std::string a = rpc->account_id();
    auto stored = run_on(rt, engine->preferences(a));
    ASSERT_TRUE(stored.ok());
    auto base = parvex_base::json::to_value(*stored);
    // Meanwhile the engine remembers a search and hides "Other".
    ASSERT_TRUE(call("search.remember", {{"accountId", a}, {"query", "kept"}}).ok());
    ASSERT_TRUE(call("split.show", {{"accountId", a}, {"split", "Other"}, {"show", false}}).ok());

    auto edit = base;
    edit["signature"] = "Best, Ann";
    auto r = call("settings.preferences", {{"accountId", a}, {"preferences", edit}, {"base", base}});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ((*r)["preferences"]["signature"], "Best, Ann");
    EXPECT_EQ((*r)["preferences"]["recentSearches"], json::array({"kept"}));
    EXPECT_EQ((*r)["preferences"]["hiddenSplits"], json::array({"Other"}));

    auto extra = edit;
    extra["theme"] = "dark";
    EXPECT_EQ(code_of(call("settings.preferences", {{"accountId", a}, {"preferences", extra}})),
              -32602);
    EXPECT_EQ(code_of(call("settings.preferences",
                           {{"accountId", a}, {"preferences", edit}, {"base", "string"}})),
              -32602);
    // Without the optional keys the stored ones stay.
    auto minimal = edit;
    for (const char* key : {"hiddenSplits", "splitOrder", "splitIcons", "dismissedSuggestions",
                            "defaultReplyAll", "markRead", "undoSendSeconds"})
        minimal.erase(key);
    auto kept = call("settings.preferences", {{"accountId", a}, {"preferences", minimal}});
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    EXPECT_EQ((*kept)["preferences"]["hiddenSplits"], json::array({"Other"}));
}

}  // namespace
}  // namespace parvex_rpc::testing

namespace parvex_rpc::testing {
namespace {

TEST_F(UtilityMethodsTest, CacheLimitAndRangeRaiseTheRevision) {
    const std::string a = rpc->account_id();
    struct Case {
        const char* method;
        json params;
        std::int64_t code;
    };
    const Case cases[] = {
        {"cache.limit", {{"accountId", a}, {"bytes", 67'108'863}}, -32603},
        {"cache.limit", {{"accountId", a}, {"bytes", 1'073'741'825}}, -32603},
        {"cache.limit", {{"accountId", a}}, -32602},
        {"cache.set", {{"accountId", a}, {"range", 7}, {"paused", false}}, -32602},
        {"cache.set", {{"accountId", a}, {"range", "ALL"}, {"paused", false}}, -32602},
        {"cache.set", {{"accountId", a}, {"range", "30"}, {"paused", false}}, -32602},
    };
    const auto before = shared->revision();
    for (const auto& c : cases)
        EXPECT_EQ(code_of(call(c.method, c.params)), c.code) << c.params.dump();
    EXPECT_EQ(shared->revision(), before);

    for (std::int64_t bytes : {67'108'864LL, 1'073'741'824LL}) {
        auto r = call("cache.limit", {{"accountId", a}, {"bytes", bytes}});
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ((*r)["accountId"], a);
        EXPECT_TRUE(r->contains("cacheStatus"));
    }
    EXPECT_EQ(shared->revision(), before + 2);
    auto set = call("cache.set", {{"accountId", a}, {"range", "all"}, {"paused", true}});
    ASSERT_TRUE(set.ok()) << set.error().message;
    EXPECT_EQ((*set)["cacheSettings"]["paused"], true);
    EXPECT_EQ((*set)["cacheSettings"]["range"], "all");
    EXPECT_EQ((*set)["revision"], before + 3);
}

// A refused limit leaves the stored value and the revision as they were, and the mailbox goes on
// answering: the snapshot, a change and the cache range.
TEST_F(UtilityMethodsTest, AnOutOfRangeCacheLimitChangesNothing) {
    const std::string a = rpc->account_id();
    auto stored_limit = [&] {
        auto r = engine->store().preference("cache-byte-limit").get();
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::optional<std::string>{};
    };
    ASSERT_TRUE(call("cache.limit", {{"accountId", a}, {"bytes", 134'217'728}}).ok());
    const auto before = shared->revision();
    for (std::int64_t bytes :
         {67'108'863LL, 1'073'741'825LL, 0LL, -1LL, -67'108'864LL, 9'223'372'036'854'775'807LL}) {
        auto r = call("cache.limit", {{"accountId", a}, {"bytes", bytes}});
        ASSERT_FALSE(r.ok()) << bytes;
        EXPECT_EQ(r.error().code, -32603) << bytes;
        EXPECT_EQ(r.error().message, "Downloaded email limit must be between 64 MiB and 1 GiB.")
            << bytes;
        EXPECT_FALSE(r.error().user_facing) << bytes;
        EXPECT_EQ(stored_limit(), std::optional<std::string>("134217728")) << bytes;
        EXPECT_EQ(shared->revision(), before) << bytes;
    }
    auto snap = call("state.snapshot");
    ASSERT_TRUE(snap.ok()) << snap.error().message;
    EXPECT_EQ((*snap)["cacheStatus"]["maxBytes"], 134'217'728);
    const std::string first = (*snap)["rows"].at(0)["id"];
    auto starred =
        call("thread.triage", {{"accountId", a}, {"threadIds", {first}}, {"action", "star"}});
    ASSERT_TRUE(starred.ok()) << starred.error().message;
    auto set = call("cache.set", {{"accountId", a}, {"range", 90}, {"paused", false}});
    ASSERT_TRUE(set.ok()) << set.error().message;
}

// A stored limit that does not read (left by an older build that wrote before it checked) counts
// as the default 256 MiB and stops nothing; the next accepted limit replaces it.
TEST_F(UtilityMethodsTest, AnUnreadableStoredCacheLimitStopsNothing) {
    const std::string a = rpc->account_id();
    for (const char* stored : {"67108863", "-5", "many"}) {
        ASSERT_TRUE(engine->store().set_preference("cache-byte-limit", stored).get().ok());
        auto snap = call("state.snapshot");
        ASSERT_TRUE(snap.ok()) << stored << ": " << snap.error().message;
        EXPECT_EQ((*snap)["cacheStatus"]["maxBytes"], 268'435'456) << stored;
        const std::string first = (*snap)["rows"].at(0)["id"];
        auto starred =
            call("thread.triage", {{"accountId", a}, {"threadIds", {first}}, {"action", "star"}});
        ASSERT_TRUE(starred.ok()) << stored << ": " << starred.error().message;
        auto set = call("cache.set", {{"accountId", a}, {"range", "all"}, {"paused", false}});
        ASSERT_TRUE(set.ok()) << stored << ": " << set.error().message;
    }
    auto limited = call("cache.limit", {{"accountId", a}, {"bytes", 67'108'864}});
    ASSERT_TRUE(limited.ok()) << limited.error().message;
    EXPECT_EQ((*limited)["cacheStatus"]["maxBytes"], 67'108'864);
}

}  // namespace
}  // namespace parvex_rpc::testing

namespace parvex_rpc::testing {
namespace {

TEST_F(UtilityMethodsTest, SearchPeopleByTextAndByAddresses) {
    const std::string a = rpc->account_id();
    const json eleven = json(std::vector<std::string>(11, "a@b.example"));
    struct Case {
        json params;
        std::int64_t code;
    };
    const Case cases[] = {
        {{{"accountId", a}, {"query", "a"}, {"limit", 0}}, -32602},
        {{{"accountId", a}, {"query", "a"}, {"limit", 21}}, -32602},
        {{{"accountId", a}, {"query", "a"}, {"limit", -1}}, -32602},
        {{{"accountId", a}}, -32602},
        {{{"accountId", a}, {"emails", eleven}}, -32602},
        {{{"accountId", a}, {"emails", json::array()}}, -32602},
        {{{"accountId", a}, {"emails", {"a@b.example"}}, {"limit", nullptr}}, -32602},
        {{{"accountId", a}, {"emails", {"a@b.example"}}, {"query", ""}}, -32602},
        {{{"accountId", a}, {"emails", {""}}}, -32602},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code_of(call("search.people", c.params)), c.code) << c.params.dump();

    auto blank = call("search.people", {{"accountId", a}, {"query", "   "}});
    ASSERT_TRUE(blank.ok());
    EXPECT_TRUE((*blank)["people"].empty());

    // Every sender of the demo mailbox has an address with an at sign.
    auto all = call("search.people", {{"accountId", a}, {"query", " @ "}, {"limit", nullptr}});
    ASSERT_TRUE(all.ok()) << all.error().message;
    ASSERT_FALSE((*all)["people"].empty());
    EXPECT_LE((*all)["people"].size(), 5u);
    const auto account = run_on(rt, rpc->read_current());
    ASSERT_TRUE(account.ok());
    for (const auto& person : (*all)["people"])
        EXPECT_NE(person["email"], account->email);

    const std::string first = (*all)["people"][0]["email"];
    auto by_address = call("search.people", {{"accountId", a}, {"emails", {" " + first + " ", "nobody"}}});
    ASSERT_TRUE(by_address.ok()) << by_address.error().message;
    ASSERT_EQ((*by_address)["people"].size(), 1u);
    EXPECT_EQ((*by_address)["people"][0]["email"], first);
}

}  // namespace
}  // namespace parvex_rpc::testing
