// The labels operation's payload, its outstanding label requests and the layering of pending
// changes over stored conversations.
#include <gtest/gtest.h>

#include <regex>

#include "parvex_base/json_read.hpp"
#include "support.hpp"

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace triage_payload_test {

using namespace triage_test;
namespace payload = parvex_core::triage::payload;
using payload::LabelSets;

TEST(TriagePayload, NewOperationRecordsTheReplayWithoutContent) {
    Thread before = labelled("t1", {"m1", "m2"}, {"INBOX", "UNREAD"});
    before.messages[0].html = "<p>secret</p>";
    before.messages[0].attachments.push_back({.id = "a1", .message_id = "m1", .name = "x.pdf"});
    auto replay = replay_of(before, {}, {"INBOX"});

    auto a = payload::operation_for("gmail:me@example.com", replay).value();
    auto b = payload::operation_for("gmail:me@example.com", replay).value();

    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.payload, b.payload);
    EXPECT_TRUE(std::regex_match(
        a.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(a.account_id, "gmail:me@example.com");
    EXPECT_EQ(a.kind, OperationKind::Labels);
    EXPECT_EQ(a.state, SendState::Pending);
    EXPECT_FALSE(a.draft_id);
    EXPECT_FALSE(a.message_id);
    EXPECT_FALSE(a.payload.contains("messageChanges"));
    EXPECT_EQ(a.payload["threadId"], "t1");
    EXPECT_EQ(a.payload["remove"], nlohmann::json::array({"INBOX"}));
    for (const char* side : {"before", "after"}) {
        const auto& t = a.payload[side];
        EXPECT_EQ(t["subject"], "") << side;
        EXPECT_EQ(t["snippet"], "") << side;
        for (const auto& m : t["messages"]) {
            std::set<std::string> keys;
            for (auto it = m.begin(); it != m.end(); ++it)
                if (!it->is_null() && !(it->is_array() && it->empty()) && *it != "" && *it != 0)
                    keys.insert(it.key());
            EXPECT_EQ(keys, (std::set<std::string>{"id", "email", "labels", "date"})) << side;
        }
    }
    auto decoded = LabelReplay::decode(a.payload);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, replay.recorded());
}

TEST(TriagePayload, APayloadThatCannotBeWrittenIsRefusedBeforeAnythingIsStored) {
    Thread before = labelled("t1", {"m1"}, {"INBOX"});
    auto replay = replay_of(before, {std::string("Label_\xff")}, {});
    auto op = payload::operation_for("a", replay);
    ASSERT_FALSE(op.ok());
    EXPECT_EQ(op.error().error_kind(), "engine.user_facing");
}

TEST(TriagePayload, MessageChangesAreWrittenOnlyWhenPresent) {
    Thread before = labelled("t1", {"m1"}, {"INBOX"});
    auto replay = replay_of(before, {}, {"INBOX"});
    replay.message_changes.emplace();
    auto op = payload::operation_for("a", replay).value();
    ASSERT_TRUE(op.payload.contains("messageChanges"));
    EXPECT_EQ(op.payload["messageChanges"], nlohmann::json::array());
}

TEST(TriagePayload, UniformRequest) {
    Thread before = labelled("t1", {"m1", "m2"}, {"INBOX"});
    auto whole = replay_of(before, {"Label_1"}, {"INBOX"});
    auto u = payload::uniform(whole);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->message_ids, (std::vector<std::string_view>{"m1", "m2"}));
    EXPECT_EQ(std::vector<std::string>(u->add.begin(), u->add.end()), whole.add);
    EXPECT_EQ(u->add.data(), whole.add.data()) << "the lists view the replay's own strings";

    auto per = whole;
    per.message_changes = std::vector<LabelChange>{{"m1", {"A", "B"}, {}}, {"m2", {"B", "A"}, {}}};
    EXPECT_FALSE(payload::uniform(per)) << "same labels in another order are another request";

    per.message_changes = std::vector<LabelChange>{{"m1", {}, {}}, {"m2", {}, {}}};
    u = payload::uniform(per);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->message_ids, (std::vector<std::string_view>{"m1", "m2"}));
    EXPECT_TRUE(u->add.empty());
    EXPECT_TRUE(u->remove.empty());

    per.message_changes = std::vector<LabelChange>{};
    EXPECT_FALSE(payload::uniform(per));

    auto empty = whole;
    empty.after.messages.clear();
    u = payload::uniform(empty);
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->message_ids.empty());
    EXPECT_EQ(u->add.size(), 1u);
}

TEST(TriagePayload, TouchedLabelsPerMessage) {
    Thread before = labelled("t1", {"m1", "m2"}, {"INBOX"});
    auto none = replay_of(before, {}, {});
    EXPECT_EQ(payload::touched(none), (LabelSets{{"m1", {}}, {"m2", {}}}));

    auto per = replay_of(before, {}, {});
    per.message_changes = std::vector<LabelChange>{};
    EXPECT_TRUE(payload::touched(per).empty());

    per.message_changes =
        std::vector<LabelChange>{{"m2", {"B"}, {"INBOX"}}, {"m1", {"A"}, {}}, {"m2", {"C"}, {}}};
    EXPECT_EQ(payload::touched(per), (LabelSets{{"m1", {"A"}}, {"m2", {"B", "C", "INBOX"}}}));
}

TEST(TriagePayload, WeightIsTheStoredTextLength) {
    Thread t = labelled("t1", {"m1", "m2"}, {"INBOX", "Ünïcode"});
    EXPECT_EQ(payload::weight(t), parvex_base::json::to_text(t).size());
    EXPECT_GT(payload::weight(t), 50u);
}

// ---------------------------------------------------------------------------------------------
// Requests

struct RequestCase {
    const char* name;
    std::vector<std::string> scope;
    LabelSets skip;
    bool whole;
    std::vector<std::string> settled;  // put into "done"
    std::vector<LabelChange> expected;
};

TEST(TriagePayload, RequestsOfAConversationWideChange) {
    Thread before = labelled("t1", {"m1", "m2"}, {"INBOX", "UNREAD"});
    auto replay = replay_of(before, {"Label_1"}, {"INBOX"});
    const std::vector<RequestCase> cases = {
        {"whole allowed", {"m1", "m2"}, {}, true, {}, {{"*", {"Label_1"}, {"INBOX"}}}},
        {"whole not allowed",
         {"m1", "m2"},
         {},
         false,
         {},
         {{"m1", {"Label_1"}, {"INBOX"}}, {"m2", {"Label_1"}, {"INBOX"}}}},
        {"a message arrived since",
         {"m1", "m2", "m3"},
         {},
         true,
         {},
         {{"m1", {"Label_1"}, {"INBOX"}}, {"m2", {"Label_1"}, {"INBOX"}}}},
        {"a message went since",
         {"m1", "m3"},
         {},
         true,
         {},
         {{"m1", {"Label_1"}, {"INBOX"}}, {"m2", {"Label_1"}, {"INBOX"}}}},
        {"equal skip sets",
         {"m2", "m1"},
         {{"m1", {"INBOX"}}, {"m2", {"INBOX"}}},
         true,
         {},
         {{"*", {"Label_1"}, {}}}},
        {"different skip sets",
         {"m1", "m2"},
         {{"m1", {"INBOX"}}},
         true,
         {},
         {{"m1", {"Label_1"}, {}}, {"m2", {"Label_1"}, {"INBOX"}}}},
        {"every label of a message skipped",
         {"m1", "m2"},
         {{"m1", {"INBOX", "Label_1"}}},
         true,
         {},
         {{"m2", {"Label_1"}, {"INBOX"}}}},
        {"one message settled", {"m1", "m2"}, {}, true, {"m1"}, {{"m2", {"Label_1"}, {"INBOX"}}}},
        {"settled as a whole", {"m1", "m2"}, {}, true, {"*"}, {}},
    };
    for (const auto& c : cases) {
        auto op = operation_of(replay);
        with_progress(op, [&](LabelProgress& p) {
            for (const auto& s : c.settled)
                p.done.insert(s);
        });
        std::vector<std::string_view> scope(c.scope.begin(), c.scope.end());
        EXPECT_EQ(payload::requests(op, replay, c.skip, scope, c.whole), c.expected) << c.name;
    }
}

TEST(TriagePayload, RequestsOfAPerMessageChangeAreNeverConversationWide) {
    Thread before = thread("t1", {"INBOX", "SPAM"},
                           {message("m1", LabelIds{"SPAM"}), message("m2", LabelIds{"INBOX"})});
    auto replay = replay_of(before, {"TRASH"}, {"INBOX"}, true);
    ASSERT_TRUE(replay.message_changes);
    auto op = operation_of(replay);
    std::vector<std::string_view> scope{"m1", "m2"};
    auto reqs = payload::requests(op, replay, {}, scope, true);
    EXPECT_EQ(ids_of(reqs), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(reqs[1], (LabelChange{"m2", {"TRASH"}, {"INBOX"}}));

    with_progress(op, [](LabelProgress& p) { p.gone.insert("m1"); });
    EXPECT_EQ(ids_of(payload::requests(op, replay, {}, scope, true)),
              std::vector<std::string>{"m2"});
    EXPECT_TRUE(payload::requests(op, replay, {{"m2", {"TRASH", "INBOX"}}}, scope, true).empty());
}

TEST(TriagePayload, RequestsOfAConversationWithoutMessages) {
    Thread before = thread("t1", {"INBOX"}, {});
    auto replay = replay_of(before, {}, {"INBOX"});
    auto op = operation_of(replay);
    EXPECT_EQ(payload::requests(op, replay, {}, {}, true),
              (std::vector<LabelChange>{{"*", {}, {"INBOX"}}}));
    auto nothing = replay_of(before, {}, {});
    EXPECT_TRUE(payload::requests(operation_of(nothing), nothing, {}, {}, true).empty());
}

TEST(TriagePayload, WithRequestsChangesLabelsOfAffectedMessages) {
    Thread t = thread("t1", {"INBOX", "UNREAD"},
                      {message("m1"), message("m2", LabelIds{"INBOX", "STARRED"})});
    t.reminded_at = 5;

    auto one = payload::with_requests(t, std::vector<LabelChange>{{"m1", {"INBOX"}, {"SPAM"}}},
                                      t.messages);
    ASSERT_TRUE(one.messages[0].labels);
    EXPECT_EQ(*one.messages[0].labels, (LabelIds{"INBOX", "UNREAD"})) << "made explicit";
    EXPECT_EQ(one.labels, (LabelIds{"INBOX", "UNREAD", "STARRED"}));
    EXPECT_EQ(one.reminded_at, 5) << "a per-message INBOX removal keeps the reminded-at time";

    auto inbox_out =
        payload::with_requests(t, std::vector<LabelChange>{{"m2", {}, {"INBOX"}}}, t.messages);
    EXPECT_EQ(inbox_out.reminded_at, 5);

    std::vector<Message> covered{t.messages[1]};
    auto whole =
        payload::with_requests(t, std::vector<LabelChange>{{"*", {"Label_1"}, {"INBOX"}}}, covered);
    EXPECT_EQ(*whole.messages[0].labels, (LabelIds{"INBOX", "UNREAD"}))
        << "a message the change did not cover keeps its labels";
    EXPECT_EQ(*whole.messages[1].labels, (LabelIds{"STARRED", "Label_1"}));
    EXPECT_FALSE(whole.reminded_at);

    auto unmatched =
        payload::with_requests(t, std::vector<LabelChange>{{"m9", {"X"}, {}}}, t.messages);
    EXPECT_TRUE(unmatched.messages[0].labels) << "still normalised";

    EXPECT_EQ(payload::with_requests(t, {}, t.messages), t);
}

TEST(TriagePayload, LayeringLaysOnlyPendingChangesOfThisConversation) {
    Thread stored = labelled("t1", {"m1", "m2"}, {"INBOX", "UNREAD"});
    Thread other = labelled("t2", {"m9"}, {"INBOX"});
    auto archive = replay_of(stored, {}, {"INBOX"});
    auto read = replay_of(stored, {}, {"UNREAD"});

    std::vector<Operation> ops;
    ops.push_back(operation_of(archive, SendState::Confirmed, "confirmed"));
    ops.push_back(operation_of(archive, SendState::Failed, "failed"));
    ops.push_back(operation_of(replay_of(other, {}, {"INBOX"}), SendState::Pending, "other"));
    Operation send;
    send.id = "send";
    send.kind = OperationKind::Send;
    send.payload = ops[0].payload;  // a labels payload on a send operation is still no change
    ops.push_back(send);
    Operation broken = operation_of(archive, SendState::Pending, "broken");
    broken.payload["before"] = 3;
    ops.push_back(broken);

    EXPECT_EQ(payload::layered(ops, stored), stored) << "nothing applies: not even normalised";

    ops.push_back(operation_of(read, SendState::OutcomeUnknown, "read"));
    auto out = payload::pending_on_top(ops, stored);
    EXPECT_EQ(out.labels, (LabelIds{"INBOX"}));
    for (const auto& m : out.messages)
        EXPECT_EQ(*m.labels, (LabelIds{"INBOX"}));
}

TEST(TriagePayload, LaterOperationsAreLaidOverEarlierOnes) {
    Thread stored = labelled("t1", {"m1"}, {"INBOX"});
    auto archive = replay_of(stored, {}, {"INBOX"});
    auto back = replay_of(archive.after, {"INBOX"}, {});
    std::vector<Operation> ops{operation_of(archive, SendState::Sending, "a"),
                               operation_of(back, SendState::Pending, "b")};
    EXPECT_EQ(payload::layered(ops, stored).labels, (LabelIds{"INBOX"}));
    std::swap(ops[0], ops[1]);
    EXPECT_TRUE(payload::layered(ops, stored).labels.empty());
}

TEST(TriagePayload, TheCurrentOperationIsLaidFromTheCallersCopy) {
    Thread stored = labelled("t1", {"m1", "m2"}, {"INBOX"});
    auto archive = replay_of(stored, {"Label_1"}, {"INBOX"});
    // Stored as confirmed: without the override it would not be laid.
    std::vector<Operation> ops{operation_of(archive, SendState::Confirmed, "a")};
    Operation current = ops[0];
    with_progress(current, [](LabelProgress& p) { p.done.insert("m1"); });
    LabelSets skip{{"m2", {"INBOX"}}};
    auto out = payload::layered(ops, stored, payload::Current{current, archive, skip});
    EXPECT_EQ(*out.messages[0].labels, (LabelIds{"INBOX"})) << "settled message left alone";
    EXPECT_EQ(*out.messages[1].labels, (LabelIds{"INBOX", "Label_1"})) << "skip keeps INBOX";
}

}  // namespace triage_payload_test
