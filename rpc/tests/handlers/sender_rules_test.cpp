// Sender rules and image senders when the store fails in the middle of a change: every change is
// whole or answers exactly what holds, never an error while part of it stays stored.
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>

#include "support.hpp"

namespace handlers_sender_rules {

using namespace parvex_rpc::testing;
using nlohmann::json;
using parvex_model::mail::Thread;

struct SenderRulesTest : DemoEngineFixture {
    std::string account() { return rpc->account_id(); }

    void sql(const std::string& text) {
        auto r = engine->store().blocking_atomic(
            [text](parvex_store::Connection& db) { return db.exec(text); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }

    // Copies of a stored Inbox conversation under new ids, each from `sender`.
    std::vector<std::string> seed_from(const std::string& sender, int count) {
        auto snap = call("state.snapshot", json::object());
        EXPECT_TRUE(snap.ok());
        const std::string model = (*snap)["rows"][0]["id"];
        const std::string a = account();
        auto read = engine->store().blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::read_thread(db, a, model);
        });
        EXPECT_TRUE(read.ok() && read->has_value());
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            Thread t = **read;
            t.id = "blocked-" + std::to_string(i);
            for (std::size_t m = 0; m < t.messages.size(); ++m) {
                t.messages[m].id = t.id + "-m" + std::to_string(m);
                t.messages[m].email = sender;
                t.messages[m].labels = std::vector<std::string>{"INBOX"};
            }
            t.labels = {"INBOX"};
            auto put = engine->store().blocking_atomic([a, t](parvex_store::Connection& db) {
                return parvex_store::mailbox::put_thread(db, a, t);
            });
            EXPECT_TRUE(put.ok());
            ids.push_back(t.id);
        }
        return ids;
    }

    std::vector<std::string> labels_of(const std::string& id) {
        const std::string a = account();
        auto read = engine->store().blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::read_thread(db, a, id);
        });
        EXPECT_TRUE(read.ok() && read->has_value());
        auto labels = read.ok() && *read ? (*read)->labels : std::vector<std::string>{};
        std::sort(labels.begin(), labels.end());
        return labels;
    }

    parvex_model::preferences::MailPreferences prefs() {
        auto p = engine->store().preferences(account()).get();
        EXPECT_TRUE(p.ok());
        return p.ok() ? *p : parvex_model::preferences::MailPreferences{};
    }
};

TEST_F(SenderRulesTest, ABlockThatStopsPartWayAnswersTheBlockThatHoldsWithANotice) {
    const auto ids = seed_from("offers@blocked.example", 3);
    // Once one of the conversations is stored moved, storing another one fails: the first one
    // moved, the rest wait.
    sql("CREATE TABLE touched (id TEXT NOT NULL);");
    for (const char* event : {"INSERT", "UPDATE"}) {
        const std::string e(event);
        sql("CREATE TRIGGER count_" + e + " AFTER " + e + " ON threads "
            "WHEN NEW.id LIKE 'blocked-%' BEGIN INSERT INTO touched VALUES (NEW.id); END;");
        sql("CREATE TRIGGER fail_" + e + " BEFORE " + e + " ON threads "
            "WHEN NEW.id LIKE 'blocked-%' AND EXISTS (SELECT 1 FROM touched) AND "
            "NEW.id NOT IN (SELECT id FROM touched) "
            "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END;");
    }
    auto events = engine->subscribe();
    auto blocked = call("sender.block", {{"accountId", account()},
                                         {"kind", "domain"},
                                         {"value", " Blocked.Example "}});
    ASSERT_TRUE(blocked.ok()) << blocked.error().message;
    EXPECT_EQ((*blocked)["accountId"], account());
    const auto rules = prefs().blocked_senders;
    ASSERT_EQ(rules.size(), 1u) << "the rule holds";
    EXPECT_EQ(rules[0].value, "blocked.example");

    int in_spam = 0;
    int in_inbox = 0;
    for (const auto& id : ids) {
        const auto labels = labels_of(id);
        in_spam += labels == std::vector<std::string>{"SPAM"} ? 1 : 0;
        in_inbox += labels == std::vector<std::string>{"INBOX"} ? 1 : 0;
    }
    EXPECT_EQ(in_spam, 1) << "moved before the failure";
    EXPECT_EQ(in_inbox, 2) << "rolled back, or waiting for the next pass";
    const auto told = parvex_rpc::testing::notice_texts(events);
    EXPECT_NE(std::find(told.begin(), told.end(),
                        "Mailbox rules could not be applied. Try syncing again."),
              told.end());

    // Once the store works again, blocking again moves the rest and keeps one rule.
    sql("DROP TRIGGER fail_INSERT;");
    sql("DROP TRIGGER fail_UPDATE;");
    auto again = call("sender.block", {{"accountId", account()},
                                       {"kind", "domain"},
                                       {"value", "blocked.example"}});
    ASSERT_TRUE(again.ok());
    for (const auto& id : ids)
        EXPECT_EQ(labels_of(id), (std::vector<std::string>{"SPAM"})) << id;
    EXPECT_EQ(prefs().blocked_senders.size(), 1u);
}

TEST_F(SenderRulesTest, AFailedPreferenceWriteLeavesEveryListAsItWas) {
    const auto ids = seed_from("offers@blocked.example", 1);
    auto allowed = call("images.addSender", {{"accountId", account()}, {"sender", "a@b.example"}});
    ASSERT_TRUE(allowed.ok());
    const auto before = prefs();
    sql("CREATE TRIGGER fail_preferences BEFORE UPDATE ON metadata "
        "WHEN NEW.key LIKE 'mail-preferences:%' BEGIN SELECT RAISE(ABORT, 'disk trouble'); END;");
    sql("CREATE TRIGGER fail_new_preferences BEFORE INSERT ON metadata "
        "WHEN NEW.key LIKE 'mail-preferences:%' BEGIN SELECT RAISE(ABORT, 'disk trouble'); END;");
    const std::string a = account();
    const std::vector<std::pair<std::string, json>> changes = {
        {"sender.block", {{"accountId", a}, {"kind", "domain"}, {"value", "blocked.example"}}},
        {"sender.unblock", {{"accountId", a}, {"kind", "domain"}, {"value", "x.example"}}},
        {"images.addSender", {{"accountId", a}, {"sender", "c@d.example"}}},
        {"images.removeSender", {{"accountId", a}, {"sender", "a@b.example"}}},
    };
    for (const auto& [method, params] : changes) {
        auto r = call(method, params);
        ASSERT_FALSE(r.ok()) << method;
        EXPECT_EQ(r.error().code, -32603) << method;
        EXPECT_EQ(prefs(), before) << method;
    }
    EXPECT_EQ(labels_of(ids[0]), (std::vector<std::string>{"INBOX"})) << "nothing moved";
}

TEST_F(SenderRulesTest, ParameterRefusals) {
    const std::string a = account();
    struct Case {
        const char* method;
        json params;
        std::int64_t code;
        const char* message;
    };
    const std::string long_value(321, 'a');
    const Case cases[] = {
        {"sender.block", json::array({a}), -32602, "Invalid RPC parameters."},
        {"sender.block", {{"accountId", a}, {"kind", "address"}}, -32602, "Invalid RPC parameters."},
        {"sender.block", {{"accountId", a}, {"kind", "Address"}, {"value", "a@b.example"}}, -32602,
         "Invalid RPC parameters."},
        {"sender.block", {{"accountId", a}, {"kind", "domain"}, {"value", long_value}}, -32602,
         "Invalid RPC parameters."},
        {"sender.block", {{"accountId", a}, {"kind", "domain"}, {"value", std::string("a\0b", 3)}},
         -32602, "Invalid RPC parameters."},
        {"sender.block", {{"accountId", a}, {"kind", "domain"}, {"value", "x.example"}, {"x", 1}},
         -32602, "Invalid RPC parameters."},
        {"sender.block", {{"accountId", a}, {"kind", "domain"}, {"value", 7}}, -32602,
         "Invalid RPC parameters."},
        {"sender.block", {{"accountId", "nobody"}, {"kind", "domain"}, {"value", "x.example"}},
         -32001, "Account changed. Refresh the mailbox."},
        {"sender.block", {{"accountId", std::string(513, 'a')}, {"kind", "domain"},
                          {"value", "x.example"}}, -32602, "Invalid RPC parameters."},
        {"sender.block", {{"accountId", a}, {"kind", "domain"}, {"value", "user@x.example"}},
         -32000, "Enter a valid sender address or domain."},
        {"sender.block", {{"accountId", a}, {"kind", "domain"}, {"value", "nodot"}}, -32000,
         "Enter a valid sender address or domain."},
        {"sender.block", {{"accountId", a}, {"kind", "address"}, {"value", "a@b@c.example"}},
         -32000, "Enter a valid sender address or domain."},
        {"sender.unblock", {{"accountId", a}, {"kind", "person"}, {"value", "x"}}, -32602,
         "Invalid RPC parameters."},
        {"sender.unblock", {{"accountId", a}, {"kind", "domain"}, {"value", ""}}, -32602,
         "Invalid RPC parameters."},
        {"images.addSender", {{"accountId", a}}, -32602, "Invalid RPC parameters."},
        {"images.addSender", {{"accountId", a}, {"sender", ""}}, -32602, "Invalid RPC parameters."},
        {"images.addSender", {{"accountId", a}, {"sender", long_value}}, -32602,
         "Invalid RPC parameters."},
        {"images.addSender", {{"accountId", a}, {"sender", "a b@c.example"}}, -32000,
         "This sender's address cannot be allowed."},
        {"images.removeSender", {{"accountId", a}, {"sender", nullptr}}, -32602,
         "Invalid RPC parameters."},
    };
    for (const auto& c : cases) {
        auto r = call(c.method, c.params);
        ASSERT_FALSE(r.ok()) << c.method << " " << c.params.dump();
        EXPECT_EQ(r.error().code, c.code) << c.method << " " << c.params.dump();
        EXPECT_EQ(r.error().message, c.message) << c.method << " " << c.params.dump();
    }
    EXPECT_TRUE(prefs().blocked_senders.empty());
    // "unblock" checks no form: any text is simply not found.
    auto unblocked = call("sender.unblock", {{"accountId", a}, {"kind", "domain"},
                                             {"value", "not a domain"}});
    ASSERT_TRUE(unblocked.ok());
    EXPECT_EQ((*unblocked)["removed"], false);
}

}  // namespace handlers_sender_rules
