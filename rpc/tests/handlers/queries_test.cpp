// The read queries and mailbox changes over a demo engine: list windows and selections, a
// conversation read, triage with its undo, the settings record and its changes, and the
// appearance file.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support.hpp"
// After support.hpp, which brings the handler and its error types.
#include "parvex_rpc/queries.hpp"

namespace parvex_rpc::testing {
namespace {

namespace queries = parvex_rpc::rpc::queries;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct QueriesTest : DemoEngineFixture {
    std::string account() { return rpc->account_id(); }

    std::vector<std::string> inbox_ids() {
        auto snap = call("state.snapshot", nlohmann::json::object());
        EXPECT_TRUE(snap.ok());
        std::vector<std::string> ids;
        for (const auto& row : (*snap)["rows"])
            ids.push_back(row["id"]);
        return ids;
    }
};

TEST_F(QueriesTest, ListWindowsAgreeWithTheSelectionAtEveryOffset) {
    auto selection = call("selection.ids", {{"accountId", account()}});
    ASSERT_TRUE(selection.ok()) << selection.error().message;
    const auto ids = (*selection)["ids"].get<std::vector<std::string>>();
    ASSERT_GE(ids.size(), 10u);
    struct Case {
        std::int64_t offset;
        std::int64_t limit;
    };
    for (const auto& c : std::vector<Case>{{0, 50}, {0, 1}, {4, 3}, {9, 50}, {100000, 50}}) {
        auto window = call("list.window",
                           {{"accountId", account()}, {"offset", c.offset}, {"limit", c.limit}});
        ASSERT_TRUE(window.ok()) << window.error().message;
        std::vector<std::string> got;
        for (const auto& row : (*window)["rows"])
            got.push_back(row["id"]);
        std::vector<std::string> expected;
        for (std::size_t i = static_cast<std::size_t>(c.offset);
             i < ids.size() && expected.size() < static_cast<std::size_t>(c.limit); ++i)
            expected.push_back(ids[i]);
        EXPECT_EQ(got, expected) << "offset " << c.offset << " limit " << c.limit;
        EXPECT_EQ((*window)["conversationTotal"], ids.size());
    }
}

TEST_F(QueriesTest, ListWindowRefusesBadWindowsAndViews) {
    struct Case {
        const char* name;
        nlohmann::json extra;
        std::int64_t code;
    };
    const std::vector<Case> cases = {
        {"limit 0", {{"limit", 0}}, -32602},
        {"limit 51", {{"limit", 51}}, -32602},
        {"negative offset", {{"offset", -1}}, -32602},
        {"offset past the bound", {{"offset", 100001}}, -32602},
        {"unknown key", {{"fromId", "x"}}, -32602},
        {"drafts folder", {{"folder", "Drafts"}}, -32602},
        {"scheduled folder", {{"folder", "Scheduled"}}, -32602},
        {"unknown folder", {{"folder", "Elsewhere"}}, -32602},
        {"gone label", {{"folder", "label:no-such-label"}}, -32010},
        {"unknown split", {{"split", "custom:none"}}, -32602},
        {"overlong query", {{"query", std::string(1025, 'a')}}, -32602},
    };
    for (const auto& c : cases) {
        nlohmann::json params = {{"accountId", account()}};
        params.update(c.extra);
        EXPECT_EQ(code_of(call("list.window", params)), c.code) << c.name;
    }
    EXPECT_EQ(code_of(call("list.window", {{"accountId", "other"}})), -32001);
}

TEST_F(QueriesTest, SelectionStartsAtTheNamedConversationOrPosition) {
    const auto ids = inbox_ids();
    auto from_id = call("selection.ids", {{"accountId", account()}, {"fromId", ids[3]}});
    ASSERT_TRUE(from_id.ok());
    EXPECT_EQ((*from_id)["ids"][0], ids[3]);
    EXPECT_EQ((*from_id)["positions"][0], 3);
    EXPECT_EQ((*from_id)["total"], ids.size() - 3);
    auto from_position = call("selection.ids", {{"accountId", account()}, {"fromPosition", 5}});
    ASSERT_TRUE(from_position.ok());
    EXPECT_EQ((*from_position)["ids"][0], ids[5]);
    // Past the end: the last conversation before it.
    auto past = call("selection.ids", {{"accountId", account()}, {"fromPosition", 100000}});
    ASSERT_TRUE(past.ok());
    EXPECT_EQ((*past)["ids"].size(), 1u);
    EXPECT_EQ((*past)["ids"][0], ids.back());
    EXPECT_EQ(code_of(call("selection.ids", {{"accountId", account()}, {"fromId", "nope"}})), -32004);
    EXPECT_EQ(code_of(call("selection.ids",
                           {{"accountId", account()}, {"fromId", ids[0]}, {"fromPosition", 1}})),
              -32602);
}

TEST_F(QueriesTest, ThreadReadPagesFromTheNewestMessage) {
    const auto ids = inbox_ids();
    auto read = call("thread.read", {{"accountId", account()}, {"threadId", ids[0]}});
    ASSERT_TRUE(read.ok()) << read.error().message;
    const auto total = (*read)["totalMessages"].get<std::size_t>();
    EXPECT_EQ((*read)["thread"]["messages"].size(), total);
    EXPECT_FALSE((*read)["hasEarlier"]);
    auto one = call("thread.read", {{"accountId", account()}, {"threadId", ids[0]}, {"limit", 1}});
    ASSERT_TRUE(one.ok());
    ASSERT_EQ((*one)["thread"]["messages"].size(), 1u);
    EXPECT_EQ((*one)["thread"]["messages"][0]["id"], (*read)["thread"]["messages"][total - 1]["id"]);
    EXPECT_EQ((*one)["hasEarlier"], total > 1);
    EXPECT_EQ((*one)["truncated"], total > 1);
    EXPECT_EQ(code_of(call("thread.read", {{"accountId", account()}, {"threadId", "nope"}})), -32004);
    EXPECT_EQ(code_of(call("thread.read", {{"accountId", account()},
                                           {"threadId", ids[0]},
                                           {"beforeMessageId", "nope"}})),
              -32004);
    EXPECT_EQ(code_of(call("thread.read", {{"accountId", account()}, {"threadId", ids[0]}, {"limit", 0}})),
              -32602);
    EXPECT_EQ(code_of(call("thread.read",
                           {{"accountId", account()}, {"threadId", ids[0]}, {"cachedOnly", true}})),
              -32602);
}

TEST_F(QueriesTest, TriageIsUndoneByItsUndoId) {
    const auto ids = inbox_ids();
    auto archived = call("thread.triage", {{"accountId", account()},
                                           {"threadIds", {ids[0], ids[1], ids[0]}},
                                           {"action", "archive"}});
    ASSERT_TRUE(archived.ok()) << archived.error().message;
    EXPECT_EQ((*archived)["succeeded"], nlohmann::json({ids[0], ids[1]}));
    EXPECT_EQ((*archived)["failed"], nlohmann::json::array());
    const auto after = inbox_ids();
    EXPECT_EQ(after.size(), ids.size() - 2);
    const auto undo_id = engine->undo_id(account());
    ASSERT_TRUE(undo_id.has_value());
    // An undo id that is no longer current undoes nothing.
    auto stale = call("mail.undo", {{"accountId", account()}, {"undoId", std::to_string(*undo_id + 7)}});
    ASSERT_TRUE(stale.ok());
    EXPECT_EQ((*stale)["ok"], false);
    EXPECT_EQ(inbox_ids().size(), after.size());
    auto undone = call("mail.undo", {{"accountId", account()}, {"undoId", std::to_string(*undo_id)}});
    ASSERT_TRUE(undone.ok()) << undone.error().message;
    EXPECT_EQ((*undone)["ok"], true);
    EXPECT_EQ((*undone)["total"], 2);
    EXPECT_EQ(inbox_ids(), ids);
    EXPECT_EQ(engine->undo_id(account()), std::nullopt);
}

TEST_F(QueriesTest, MarkReadChangesOnlyUnreadConversationsAndKeepsTheUndo) {
    const auto ids = inbox_ids();
    auto snap = call("state.snapshot", nlohmann::json::object());
    std::string unread;
    for (const auto& row : (*snap)["rows"]) {
        if (row["unread"] == true) {
            unread = row["id"];
            break;
        }
    }
    ASSERT_FALSE(unread.empty());
    auto starred = call("thread.triage", {{"accountId", account()}, {"threadIds", {ids[0]}}, {"action", "star"}});
    ASSERT_TRUE(starred.ok());
    const auto undo_before = engine->undo_id(account());
    auto first = call("thread.markRead", {{"accountId", account()}, {"threadId", unread}});
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ((*first)["ok"], true);
    auto second = call("thread.markRead", {{"accountId", account()}, {"threadId", unread}});
    EXPECT_EQ((*second)["ok"], false);
    auto missing = call("thread.markRead", {{"accountId", account()}, {"threadId", "nope"}});
    EXPECT_EQ((*missing)["ok"], false);
    EXPECT_EQ(engine->undo_id(account()), undo_before);
    auto after = call("state.snapshot", nlohmann::json::object());
    EXPECT_EQ((*after)["unreadCount"], (*snap)["unreadCount"].get<int>() - 1);
}

TEST_F(QueriesTest, TriageRefusesBadRequestsBeforeChangingAnything) {
    const auto ids = inbox_ids();
    struct Case {
        const char* name;
        nlohmann::json params;
        std::int64_t code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"capitalised action", {{"threadIds", {ids[0]}}, {"action", "Archive"}}, -32602,
         "Invalid RPC parameters."},
        {"unknown action", {{"threadIds", {ids[0]}}, {"action", "done"}}, -32602,
         "Invalid RPC parameters."},
        {"draft row", {{"threadIds", {ids[0], "draft:7"}}, {"action", "archive"}}, -32602,
         "Drafts cannot be triaged. Open the draft to edit or discard it."},
        {"no ids", {{"threadIds", nlohmann::json::array()}, {"action", "archive"}}, -32602,
         "Select at most 10000 conversations within the request limit."},
    };
    for (const auto& c : cases) {
        nlohmann::json params = c.params;
        params["accountId"] = account();
        auto r = call("thread.triage", params);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
    }
    EXPECT_EQ(inbox_ids(), ids);
}

TEST_F(QueriesTest, SettingsSetIsAllOrNothingWhenTheAppearanceCannotBeWritten) {
    auto before = call("settings.get", {{"accountId", account()}});
    ASSERT_TRUE(before.ok()) << before.error().message;
    // A folder where the partial file must go makes the appearance write fail.
    ASSERT_EQ(::mkdir((dir.data_dir() + "/appearance.json.partial").c_str(), 0700), 0);
    auto failed = call("settings.set", {{"accountId", account()},
                                        {"theme", "dark"},
                                        {"signature", "Changed"},
                                        {"loadRemoteImages", true},
                                        {"badge", "off"}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, -32603);
    auto after = call("settings.get", {{"accountId", account()}});
    ASSERT_TRUE(after.ok());
    EXPECT_EQ((*after)["settings"], (*before)["settings"]);
    EXPECT_EQ((*after)["preferences"], (*before)["preferences"]);
}

TEST_F(QueriesTest, TwoAppearanceChangesAtOnceFromTwoConnectionsBothStick) {
    auto other = rpc::MailRpc::open(engine, shared);
    // Each change also writes the store, so the two overlap across a transaction.
    for (int round = 0; round < 40; ++round) {
        const std::string theme = "theme-" + std::to_string(round);
        const std::string density = "density-" + std::to_string(round);
        auto one =
            rt.spawn(rpc->serve("settings.set", {{"accountId", account()},
                                                 {"theme", theme},
                                                 {"signature", "Round " + std::to_string(round)}}));
        auto two = rt.spawn(other->serve("settings.set", {{"accountId", other->account_id()},
                                                          {"density", density},
                                                          {"loadRemoteImages", round % 2 == 0}}));
        auto first = std::move(one).wait_blocking().value();
        auto second = std::move(two).wait_blocking().value();
        ASSERT_TRUE(first.ok()) << first.error().message;
        ASSERT_TRUE(second.ok()) << second.error().message;
        // Each answer shows its own change, and so does the file afterwards.
        EXPECT_EQ((*first)["settings"]["theme"], theme) << round;
        EXPECT_EQ((*second)["settings"]["density"], density) << round;
        auto values = queries::read_appearance(dir.data_dir());
        ASSERT_EQ(values["theme"], theme) << round;
        ASSERT_EQ(values["density"], density) << round;
    }
    auto later = call("settings.get", {{"accountId", account()}});
    ASSERT_TRUE(later.ok());
    EXPECT_EQ((*later)["settings"]["theme"], "theme-39");
    EXPECT_EQ((*later)["settings"]["density"], "density-39");
    struct stat st {};
    EXPECT_NE(::stat((dir.data_dir() + "/appearance.json.partial").c_str(), &st), 0);
}

TEST_F(QueriesTest, SettingsSetRefusesBadValuesAndKeepsGoodOnes) {
    auto before = call("settings.get", {{"accountId", account()}});
    ASSERT_TRUE(before.ok());
    for (const auto& bad : std::vector<nlohmann::json>{{{"undoSendSeconds", 7}},
                                                       {{"theme", ""}},
                                                       {{"accent", std::string(33, 'a')}},
                                                       {{"attachmentDownloadBytes", 2000000}},
                                                       {{"defaultSendAccount", "nobody"}},
                                                       {{"colour", "red"}}}) {
        nlohmann::json params = {{"accountId", account()}, {"signature", "Never"}};
        params.update(bad);
        EXPECT_EQ(code_of(call("settings.set", params)), -32602) << bad.dump();
    }
    auto unchanged = call("settings.get", {{"accountId", account()}});
    EXPECT_EQ((*unchanged)["preferences"], (*before)["preferences"]);

    auto changed = call("settings.set", {{"accountId", account()},
                                         {"theme", "dark"},
                                         {"signature", "Best"},
                                         {"undoSendSeconds", 20},
                                         {"attachmentDownloadBytes", 8000000}});
    ASSERT_TRUE(changed.ok()) << changed.error().message;
    EXPECT_EQ((*changed)["settings"]["theme"], "dark");
    EXPECT_EQ((*changed)["settings"]["signature"], "Best");
    EXPECT_EQ((*changed)["settings"]["attachmentDownloadBytes"], 8000000);
    EXPECT_EQ((*changed)["preferences"]["undoSendSeconds"], 20);
    EXPECT_EQ(read_text(dir.data_dir() + "/appearance.json"),
              R"({"accent":"iris","darkPalette":"default","density":"comfortable","lightPalette":"default","theme":"dark"})");
    struct stat st {};
    EXPECT_NE(::stat((dir.data_dir() + "/appearance.json.partial").c_str(), &st), 0);
}

TEST_F(QueriesTest, BlockingASenderMovesItsMailToSpamAndUnblockingKeepsItThere) {
    const auto ids = inbox_ids();
    auto read = call("thread.read", {{"accountId", account()}, {"threadId", ids[0]}});
    ASSERT_TRUE(read.ok());
    const std::string sender = (*read)["thread"]["messages"][0]["email"];
    auto before = call("state.snapshot", nlohmann::json::object());
    auto blocked = call("sender.block", {{"accountId", account()}, {"kind", "address"},
                                         {"value", "  " + sender + " "}});
    ASSERT_TRUE(blocked.ok()) << blocked.error().message;
    EXPECT_EQ((*blocked)["accountId"], account());
    auto after = call("state.snapshot", nlohmann::json::object());
    EXPECT_GT((*after)["counts"]["Spam"], (*before)["counts"]["Spam"]);
    const auto now = inbox_ids();
    EXPECT_EQ(std::find(now.begin(), now.end(), ids[0]), now.end());

    auto unblocked = call("sender.unblock", {{"accountId", account()}, {"kind", "address"}, {"value", sender}});
    ASSERT_TRUE(unblocked.ok());
    EXPECT_EQ((*unblocked)["removed"], true);
    auto again = call("sender.unblock", {{"accountId", account()}, {"kind", "address"}, {"value", sender}});
    EXPECT_EQ((*again)["removed"], false);
    EXPECT_EQ(inbox_ids(), now);

    struct Case {
        nlohmann::json params;
        std::int64_t code;
    };
    for (const auto& c : std::vector<Case>{{{{"kind", "address"}, {"value", "not an address"}}, -32000},
                                           {{{"kind", "domain"}, {"value", "-bad.example"}}, -32000},
                                           {{{"kind", "person"}, {"value", "a@b.example"}}, -32602},
                                           {{{"kind", "address"}, {"value", ""}}, -32602}}) {
        nlohmann::json params = c.params;
        params["accountId"] = account();
        EXPECT_EQ(code_of(call("sender.block", params)), c.code) << params.dump();
    }
}

TEST_F(QueriesTest, LabelsAreAppliedRemovedAndMovedTo) {
    const auto ids = inbox_ids();
    auto labels_of = [&](const std::string& id) {
        auto read = call("thread.read", {{"accountId", account()}, {"threadId", id}, {"deferDocuments", true}});
        EXPECT_TRUE(read.ok());
        return (*read)["thread"]["labels"].get<std::vector<std::string>>();
    };
    auto has = [](const std::vector<std::string>& v, const std::string& x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    auto applied = call("thread.label", {{"accountId", account()}, {"threadIds", {ids[0]}},
                                         {"labelId", "local-kyoto"}, {"action", "apply"}});
    ASSERT_TRUE(applied.ok()) << applied.error().message;
    EXPECT_EQ((*applied)["succeeded"], nlohmann::json({ids[0]}));
    EXPECT_TRUE(has(labels_of(ids[0]), "local-kyoto"));
    auto removed = call("thread.setLabels", {{"accountId", account()}, {"threadIds", {ids[0]}},
                                             {"remove", {"local-kyoto"}}});
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_FALSE(has(labels_of(ids[0]), "local-kyoto"));
    auto moved = call("thread.label", {{"accountId", account()}, {"threadIds", {ids[1]}},
                                       {"labelId", "local-kyoto"}, {"action", "move"}});
    ASSERT_TRUE(moved.ok());
    EXPECT_TRUE(has(labels_of(ids[1]), "local-kyoto"));
    EXPECT_FALSE(has(labels_of(ids[1]), "INBOX"));

    struct Case {
        const char* method;
        nlohmann::json params;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"thread.label", {{"threadIds", {ids[0]}}, {"labelId", "INBOX"}, {"action", "apply"}}, "Unknown custom label."},
        {"thread.label", {{"threadIds", {ids[0]}}, {"labelId", "local-kyoto"}, {"action", "Apply"}}, "Invalid RPC parameters."},
        {"thread.setLabels", {{"threadIds", {"draft:1"}}, {"add", {"local-kyoto"}}}, "Drafts cannot be relabelled."},
        {"thread.setLabels", {{"threadIds", {ids[0]}}}, "Invalid RPC parameters."},
        {"thread.setLabels", {{"threadIds", {ids[0]}}, {"add", {"local-kyoto"}}, {"remove", {"local-kyoto"}}}, "Invalid RPC parameters."},
        {"thread.setLabels", {{"threadIds", {ids[0]}}, {"add", {"nope"}}}, "Unknown custom label."},
        {"thread.setLabels", {{"threadIds", {ids[0]}}, {"add", "local-kyoto"}}, "Invalid RPC parameters."},
    };
    for (const auto& c : cases) {
        nlohmann::json params = c.params;
        params["accountId"] = account();
        auto r = call(c.method, params);
        ASSERT_FALSE(r.ok()) << params.dump();
        EXPECT_EQ(r.error().code, -32602) << params.dump();
        EXPECT_EQ(r.error().message, c.message) << params.dump();
    }
}

TEST_F(QueriesTest, SnoozedConversationsLeaveTheInboxUntilTheirTime) {
    const auto ids = inbox_ids();
    const auto at = engine->now() + 3'600'000;
    auto snoozed = call("thread.snooze", {{"accountId", account()}, {"threadIds", {ids[0], "missing"}}, {"at", at}});
    ASSERT_TRUE(snoozed.ok()) << snoozed.error().message;
    EXPECT_EQ((*snoozed)["succeeded"], nlohmann::json({ids[0]}));
    EXPECT_EQ((*snoozed)["failed"], nlohmann::json({"missing"}));
    const auto now = inbox_ids();
    EXPECT_EQ(std::find(now.begin(), now.end(), ids[0]), now.end());
    auto snap = call("state.snapshot", {{"folder", "Snoozed"}});
    ASSERT_TRUE(snap.ok());
    ASSERT_EQ((*snap)["rows"].size(), 1u);
    EXPECT_EQ((*snap)["rows"][0]["snoozedUntil"], at);
    auto past = call("thread.snooze", {{"accountId", account()}, {"threadIds", {ids[1]}}, {"at", 1000}});
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().message, "Choose a future date and time.");
}

TEST_F(QueriesTest, RemovingLabelsReportsTheConversationsWithoutThem) {
    const auto ids = inbox_ids();
    auto applied = call("thread.label", {{"accountId", account()}, {"threadIds", {ids[0]}},
                                         {"labelId", "local-kyoto"}, {"action", "apply"}});
    ASSERT_TRUE(applied.ok());
    auto bare = call("thread.removeLabels", {{"accountId", account()}, {"threadIds", {ids[0]}}});
    ASSERT_TRUE(bare.ok()) << bare.error().message;
    EXPECT_EQ((*bare)["succeeded"], nlohmann::json({ids[0]}));
    auto again = call("thread.removeLabels", {{"accountId", account()}, {"threadIds", {ids[0], "missing"}},
                                              {"labelIds", {"local-kyoto"}}});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["unchanged"], nlohmann::json({ids[0]}));
    EXPECT_EQ((*again)["failed"], nlohmann::json({"missing"}));
    auto unknown = call("thread.removeLabels", {{"accountId", account()}, {"threadIds", {ids[0]}},
                                                {"labelIds", {"INBOX"}}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "Unknown custom label. Reopen labels and try again.");
}

TEST_F(QueriesTest, ImageSendersAreKeptInNormalForm) {
    auto added = call("images.addSender", {{"accountId", account()}, {"sender", " News@Example.COM "}});
    ASSERT_TRUE(added.ok()) << added.error().message;
    EXPECT_EQ((*added)["imageSenders"], nlohmann::json({"news@example.com"}));
    auto twice = call("images.addSender", {{"accountId", account()}, {"sender", "news@example.com"}});
    EXPECT_EQ((*twice)["imageSenders"], nlohmann::json({"news@example.com"}));
    auto bad = call("images.addSender", {{"accountId", account()}, {"sender", "no at sign"}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "This sender's address cannot be allowed.");
    auto removed = call("images.removeSender", {{"accountId", account()}, {"sender", "NEWS@example.com"}});
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ((*removed)["imageSenders"], nlohmann::json::array());
}

TEST(AppearanceFile, ReadsEveryValueByItsRule) {
    RpcTempDir tmp;
    std::filesystem::create_directories(tmp.data_dir());
    const auto path = tmp.data_dir() + "/appearance.json";
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        std::map<std::string, std::string> expected;
    };
    const std::map<std::string, std::string> defaults = {{"accent", "iris"},
                                                         {"darkPalette", "default"},
                                                         {"density", "comfortable"},
                                                         {"lightPalette", "default"},
                                                         {"theme", "system"}};
    auto with = [&](std::map<std::string, std::string> changes) {
        auto out = defaults;
        for (auto& [k, v] : changes)
            out[k] = v;
        return out;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, defaults},
        {"not JSON", "{theme: dark", defaults},
        {"not an object", R"(["dark"])", defaults},
        {"text after the object", R"({"theme":"dark"} x)", defaults},
        {"white space around", " {\"theme\":\"dark\"}\n", with({{"theme", "dark"}})},
        {"older palette", R"({"palette":"sepia"})", with({{"lightPalette", "sepia"}, {"darkPalette", "sepia"}})},
        {"palette with its own values",
         R"({"palette":"sepia","darkPalette":"night"})",
         with({{"lightPalette", "sepia"}, {"darkPalette", "night"}})},
        {"empty and long values",
         R"({"theme":"","accent":"123456789012345678901234567890123","density":"compact"})",
         with({{"density", "compact"}})},
        {"not strings", R"({"theme":1,"accent":null})", defaults},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path);
        if (c.text)
            write_text(path, *c.text);
        EXPECT_EQ(queries::read_appearance(tmp.data_dir()), c.expected) << c.name;
    }
}

TEST(AppearanceFile, WritesTheFiveMembersAndConvertsAnOlderFile) {
    RpcTempDir tmp;
    std::filesystem::create_directories(tmp.data_dir());
    write_text(tmp.data_dir() + "/appearance.json", R"({"palette":"sepia","extra":1})");
    auto values = queries::read_appearance(tmp.data_dir());
    values["accent"] = "teal";
    ASSERT_TRUE(queries::write_appearance(tmp.data_dir(), values).ok());
    EXPECT_EQ(read_text(tmp.data_dir() + "/appearance.json"),
              R"({"accent":"teal","darkPalette":"sepia","density":"comfortable","lightPalette":"sepia","theme":"system"})");
    // A folder that cannot take the file keeps the old content.
    auto gone = queries::write_appearance(tmp.data_dir() + "/missing", values);
    EXPECT_FALSE(gone.ok());
}

}  // namespace
}  // namespace parvex_rpc::testing
