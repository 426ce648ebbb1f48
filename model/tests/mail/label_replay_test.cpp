#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_model/labels.hpp"
#include "test_support.hpp"

namespace {

namespace json = parvex_base::json;
using nlohmann::json_literals::operator""_json;
using mail_test::message;
using mail_test::thread;
using parvex_model::labels::LabelChange;
using parvex_model::labels::LabelRecovery;
using parvex_model::labels::LabelReplay;
using parvex_model::labels::LabelRow;
using parvex_model::mail::LabelIds;

LabelReplay sample_replay() {
    auto before =
        thread("t", {"INBOX", "Label_1"}, {message("m1", {{"INBOX", "Label_1"}}), message("m2")});
    auto after =
        thread("t", {"Label_1"}, {message("m1", {{"Label_1"}}), message("m2", {{"Label_1"}})});
    return LabelReplay{"t", {"Label_1"}, {"INBOX"}, before, after, std::nullopt};
}

nlohmann::json payload_of(const LabelReplay& r) {
    return json::to_value(r);
}

TEST(LabelReplay, DecodeIgnoresOtherKeysAndTellsNullFromEmpty) {
    LabelReplay r = sample_replay();
    nlohmann::json payload = payload_of(r);
    payload["done"] = {"*"};
    payload["claimed"] = nlohmann::json::object();
    payload["labelRecovery"] = 5;
    payload["rejectedOperationId"] = "x";
    auto decoded = LabelReplay::decode(payload);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, r);

    payload["messageChanges"] = nullptr;
    EXPECT_FALSE(LabelReplay::decode(payload)->message_changes.has_value());
    payload["messageChanges"] = nlohmann::json::array();
    auto empty = LabelReplay::decode(payload);
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(empty->message_changes.has_value());
    EXPECT_TRUE(empty->message_changes->empty());
}

TEST(LabelReplay, DecodeGivesNoneForBrokenOrInconsistentReplays) {
    const LabelReplay good = sample_replay();
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> spoil;
    };
    const Case cases[] = {
        {"add missing", [](nlohmann::json& p) { p.erase("add"); }},
        {"add null", [](nlohmann::json& p) { p["add"] = nullptr; }},
        {"add holds a number", [](nlohmann::json& p) { p["add"] = {1}; }},
        {"empty thread id", [](nlohmann::json& p) { p["threadId"] = ""; }},
        {"before of another id", [](nlohmann::json& p) { p["before"]["id"] = "u"; }},
        {"after without messages",
         [](nlohmann::json& p) { p["after"]["messages"] = nlohmann::json::array(); }},
        {"change names no message",
         [](nlohmann::json& p) {
             p["messageChanges"] = R"([{"id":"zz","add":[],"remove":[]}])"_json;
         }},
        {"change with empty id",
         [](nlohmann::json& p) {
             p["messageChanges"] = R"([{"id":"","add":[],"remove":[]}])"_json;
         }},
        {"messageChanges an object",
         [](nlohmann::json& p) { p["messageChanges"] = nlohmann::json::object(); }},
        {"payload a string", [](nlohmann::json& p) { p = "text"; }},
        {"payload null", [](nlohmann::json& p) { p = nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json p = payload_of(good);
        c.spoil(p);
        EXPECT_FALSE(LabelReplay::decode(p).has_value());
    }
    // A change naming a message only in "before".
    LabelReplay only_before = good;
    only_before.before.messages.push_back(message("old"));
    only_before.message_changes = std::vector<LabelChange>{{"old", {"X"}, {}}};
    EXPECT_FALSE(LabelReplay::decode(payload_of(only_before)).has_value());
    only_before.message_changes = std::vector<LabelChange>{{"m2", {"X"}, {}}};
    EXPECT_TRUE(LabelReplay::decode(payload_of(only_before)).has_value());
    // "add": [] is fine.
    LabelReplay no_add = good;
    no_add.add.clear();
    EXPECT_TRUE(LabelReplay::decode(payload_of(no_add)).has_value());
}

TEST(LabelReplay, RecordedKeepsOnlyWhatAReplayNeeds) {
    LabelReplay r = sample_replay();
    auto& m = r.before.messages[0];
    m.cc = "c";
    m.html = "<p>";
    m.content_version = 3;
    m.attachments.push_back({"a", "m1", "n", 1});
    m.history_id = "5";
    r.before.body_hydrated = true;
    r.before.snoozed_until = 9;
    r.before.metadata_incomplete = true;
    LabelReplay rec = r.recorded();
    EXPECT_EQ(rec.before.subject, "");
    EXPECT_EQ(rec.before.snippet, "");
    EXPECT_FALSE(rec.before.body_hydrated.has_value());
    EXPECT_EQ(rec.before.snoozed_until, 9);
    EXPECT_EQ(rec.before.metadata_incomplete, true);
    const auto& rm = rec.before.messages[0];
    EXPECT_EQ(rm.id, "m1");
    EXPECT_EQ(rm.email, "ann@example.com");
    EXPECT_EQ(rm.date, m.date);
    EXPECT_EQ(rm.labels, m.labels);
    EXPECT_EQ(rm.from, "");
    EXPECT_EQ(rm.body, "");
    EXPECT_FALSE(rm.cc || rm.html || rm.content_version || rm.history_id);
    EXPECT_TRUE(rm.attachments.empty());
    EXPECT_FALSE(rec.before.messages[1].labels.has_value());
    EXPECT_EQ(LabelReplay::decode(payload_of(rec)), rec);
}

// Operations are made from the recorded form built straight from the conversations, so it must
// be the replay's own recorded form, and recording it again must change nothing.
TEST(LabelReplay, RecordedOfIsTheRecordedFormAndRecordingAgainKeepsIt) {
    LabelReplay r = sample_replay();
    r.before.messages[0].html = "<p>";
    r.before.messages[0].history_id = "5";
    r.after.reminder = parvex_model::mail::Reminder{9, parvex_model::mail::ReminderRule::Always,
                                                    "m2", r.after.messages[1].date};
    r.after.muted = true;
    for (const bool with_changes : {false, true}) {
        SCOPED_TRACE(with_changes);
        if (with_changes)
            r.message_changes = std::vector<LabelChange>{{"m1", {}, {"INBOX"}}};
        const LabelReplay rec = r.recorded();
        EXPECT_EQ(LabelReplay::recorded_of(r.thread_id, r.add, r.remove, r.before, r.after,
                                           r.message_changes),
                  rec);
        EXPECT_EQ(rec.recorded(), rec);
        EXPECT_EQ(payload_of(rec.recorded()), payload_of(rec));
    }
}

TEST(LabelReplay, Without) {
    LabelReplay r = sample_replay();
    r.message_changes = std::vector<LabelChange>{{"m1", {"Label_1"}, {"INBOX"}}};
    EXPECT_EQ(r.without([](std::string_view) { return false; }), r);

    auto all = r.without([](std::string_view) { return true; });
    EXPECT_TRUE(all.add.empty());
    EXPECT_TRUE(all.remove.empty());
    ASSERT_TRUE(all.message_changes.has_value());
    ASSERT_EQ(all.message_changes->size(), 1u);
    EXPECT_TRUE((*all.message_changes)[0].add.empty());
    EXPECT_TRUE(all.before.labels.empty());
    EXPECT_EQ(all.before.messages[0].labels, LabelIds{});
    EXPECT_FALSE(all.before.messages[1].labels.has_value());

    auto one = r.without([](std::string_view id) { return id == "Label_1"; });
    EXPECT_TRUE(one.add.empty());
    EXPECT_EQ(one.remove, LabelIds{"INBOX"});
    EXPECT_EQ(one.after.labels, LabelIds{});
    EXPECT_EQ(one.before.labels, LabelIds{"INBOX"});
}

TEST(LabelReplay, SaveOverAndReplacement) {
    LabelReplay r = sample_replay();
    nlohmann::json payload =
        R"({"messageChanges":[{"id":"m1","add":[],"remove":[]}],"done":["*"],"threadId":"old"})"_json;
    ASSERT_TRUE(r.save_over(payload).ok());
    EXPECT_EQ(payload["threadId"], "t");
    EXPECT_EQ(payload["done"], R"(["*"])"_json);
    EXPECT_EQ(payload["messageChanges"].size(), 1u);  // kept: the replay has none

    nlohmann::json null_payload;
    ASSERT_TRUE(r.save_over(null_payload).ok());
    EXPECT_EQ(LabelReplay::decode(null_payload), r);

    auto rep = r.replacement(
        "op-1",
        R"({"done":null,"missed":["m1"],"gone":["x"],"labelRecovery":{},"rejectedOperationId":"op-0"})"_json);
    ASSERT_TRUE(rep.ok());
    EXPECT_EQ(rep->at("rejectedOperationId"), "op-1");
    EXPECT_EQ(rep->at("missed"), R"(["m1"])"_json);
    EXPECT_FALSE(rep->contains("done"));
    EXPECT_FALSE(rep->contains("gone"));
    EXPECT_FALSE(rep->contains("labelRecovery"));
    EXPECT_EQ(LabelReplay::decode(*rep), r);

    auto scalar = r.replacement("op-1", "text");
    ASSERT_TRUE(scalar.ok());
    nlohmann::json expected = payload_of(r);
    expected["rejectedOperationId"] = "op-1";
    EXPECT_EQ(*scalar, expected);
}

TEST(LabelRecovery, SaveAndRead) {
    LabelRecovery rec{true, "op-0", sample_replay()};
    nlohmann::json payload = R"({"keep":1})"_json;
    ASSERT_TRUE(rec.save(payload).ok());
    EXPECT_EQ(payload["keep"], 1);
    LabelRow row{"op-1", payload};
    EXPECT_EQ(row.recovery({"op-0"}), rec);
    EXPECT_FALSE(row.recovery({"op-1"}).has_value());  // names an unknown operation
    EXPECT_FALSE(row.recovery({}).has_value());

    nlohmann::json mistyped = payload;
    mistyped["labelRecovery"]["waiting"] = "yes";
    EXPECT_FALSE((LabelRow{"op-1", mistyped}.recovery({"op-0"}).has_value()));
    nlohmann::json inconsistent = payload;
    inconsistent["labelRecovery"]["intent"]["after"]["id"] = "other";
    EXPECT_FALSE((LabelRow{"op-1", inconsistent}.recovery({"op-0"}).has_value()));
    nlohmann::json none = R"({"threadId":"t"})"_json;
    EXPECT_FALSE((LabelRow{"op-1", none}.recovery({"op-0"}).has_value()));
}

TEST(LabelRow, OriginalId) {
    nlohmann::json p = R"({"rejectedOperationId":"op-0"})"_json;
    EXPECT_EQ((LabelRow{"op-1", p}.original_id({"op-0", "op-1"})), "op-0");
    EXPECT_EQ((LabelRow{"op-1", p}.original_id({"op-1"})), "op-1");
    EXPECT_EQ((LabelRow{"op-1", p}.original_id({})), "op-1");
    nlohmann::json n = R"({"rejectedOperationId":7})"_json;
    EXPECT_EQ((LabelRow{"op-1", n}.original_id({"7"})), "op-1");
    nlohmann::json arr = R"(["op-0"])"_json;
    EXPECT_EQ((LabelRow{"op-1", arr}.original_id({"op-0"})), "op-1");
}

}  // namespace
