#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_model/label_progress.hpp"

namespace {

using nlohmann::json_literals::operator""_json;
using parvex_model::label_progress::Claim;
using parvex_model::label_progress::HistoryMap;
using parvex_model::label_progress::LabelProgress;
using parvex_model::label_progress::Targets;
using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;

Operation labels_op(nlohmann::json payload) {
    Operation op;
    op.id = "op";
    op.account_id = "gmail:a@b.c";
    op.kind = OperationKind::Labels;
    op.payload = std::move(payload);
    return op;
}

TEST(LabelProgress, LenientReading) {
    auto p = LabelProgress::of_payload(
        R"({"done":"x","missed":["a",1,null,"b","a"],"repair":"yes","senderRule":1,
            "refusalCleared":true,"heldUntil":1.0,"refused":5,"dispatching":"*",
            "claimed":"str","threadId":"t"})"_json);
    EXPECT_TRUE(p.done.empty());
    EXPECT_EQ(p.missed.ids, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_FALSE(p.repair);
    EXPECT_FALSE(p.sender_rule);
    EXPECT_TRUE(p.refusal_cleared);
    EXPECT_FALSE(p.held_until.has_value());
    EXPECT_FALSE(p.refused.has_value());
    EXPECT_EQ(p.dispatching, "*");
    EXPECT_FALSE(p.claimed.has_value());

    struct Held {
        const char* value;
        std::optional<std::int64_t> read;
    };
    for (const Held& h : {Held{"1.0", {}}, Held{"\"12\"", {}}, Held{"18446744073709551615", {}},
                          Held{"-5", -5}, Held{"1e3", {}}, Held{"null", {}}}) {
        auto payload = nlohmann::json::object();
        payload["heldUntil"] = nlohmann::json::parse(h.value);
        EXPECT_EQ(LabelProgress::of_payload(payload).held_until, h.read) << h.value;
    }
    for (const char* bad : {"null", "[]", "\"s\"", "3"})
        EXPECT_EQ(LabelProgress::of_payload(nlohmann::json::parse(bad)), LabelProgress{}) << bad;
}

TEST(LabelProgress, ClaimsRoundTripWithNullHistory) {
    Operation op = labels_op(R"({"claimed":{"history":{"m1":"5","m2":7,"m3":null}}})"_json);
    auto p = LabelProgress::of(op);
    ASSERT_TRUE(p.claimed.has_value());
    EXPECT_TRUE(p.claimed->add.empty());
    EXPECT_EQ(p.claimed->history,
              (HistoryMap{{"m1", "5"}, {"m2", std::nullopt}, {"m3", std::nullopt}}));
    p.save(op);
    EXPECT_EQ(
        op.payload,
        R"({"claimed":{"add":[],"remove":[],"history":{"m1":"5","m2":null,"m3":null}}})"_json);

    Operation empty = labels_op(R"({"claimed":{}})"_json);
    LabelProgress::of(empty).save(empty);
    EXPECT_EQ(empty.payload, R"({"claimed":{"add":[],"remove":[],"history":{}}})"_json);
}

TEST(LabelProgress, SaveWritesOnlyNonDefaultsAndKeepsOtherKeys) {
    nlohmann::json replay_only =
        R"({"threadId":"t","add":[],"remove":[],"labelRecovery":{"x":1}})"_json;
    Operation op = labels_op(replay_only);
    EXPECT_EQ(LabelProgress::of(op), LabelProgress{});
    LabelProgress{}.save(op);
    EXPECT_EQ(op.payload, replay_only);

    // A mistyped progress key disappears at the next write.
    op.payload["repair"] = "yes";
    LabelProgress::of(op).save(op);
    EXPECT_EQ(op.payload, replay_only);

    for (const char* odd : {"null", "[1]"}) {
        Operation o = labels_op(nlohmann::json::parse(odd));
        LabelProgress full;
        full.repair = true;
        full.save(o);
        EXPECT_EQ(o.payload, nlohmann::json::parse(odd));
    }
}

TEST(LabelProgress, UpdateClearClaimAndResent) {
    Operation op = labels_op(
        R"({"threadId":"t","dispatching":"m1","claimed":{"add":["A"]},"heldUntil":5,
            "done":["m0"],"missed":["m9"],"gone":["g"],"resent":["r"],"refused":"m5"})"_json);
    LabelProgress::update(op, [](LabelProgress& p) { p.clear_claim(); });
    EXPECT_FALSE(op.payload.contains("dispatching"));
    EXPECT_FALSE(op.payload.contains("claimed"));
    EXPECT_FALSE(op.payload.contains("heldUntil"));
    EXPECT_EQ(op.payload["done"], R"(["m0"])"_json);
    EXPECT_EQ(op.payload["missed"], R"(["m9"])"_json);
    EXPECT_EQ(op.payload["gone"], R"(["g"])"_json);
    EXPECT_EQ(op.payload["resent"], R"(["r"])"_json);
    EXPECT_EQ(op.payload["refused"], "m5");
    EXPECT_EQ(op.payload["threadId"], "t");

    LabelProgress::update(op, [](LabelProgress& p) { p.record_resent({"z", "r", "b"}); });
    EXPECT_EQ(op.payload["resent"], R"(["r","b","z"])"_json);

    LabelProgress::update(op, [](LabelProgress& p) {
        p.dispatching = "x";
        p.record_refusal_and_release("m7");
    });
    EXPECT_EQ(op.payload["refused"], "m7");
    EXPECT_FALSE(op.payload.contains("dispatching"));
}

TEST(LabelProgress, SettledAndInsert) {
    LabelProgress p;
    p.done.ids = {"b", "a"};
    p.missed.ids = {"a"};
    p.gone.ids = {"c"};
    p.resent.ids = {"d"};
    EXPECT_EQ(p.settled(), (std::set<std::string>{"a", "b", "c"}));

    Targets t{{"a"}};
    t.insert("a");
    t.insert("A");
    EXPECT_EQ(t.ids, (std::vector<std::string>{"a", "A"}));
}

}  // namespace
