// Bulk change, undo, acknowledgement and selection answers: the engine's key order, the forms
// without a tag and the order in which readers try them, merged keys, and optional progress.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvex_protocol/changes.hpp"

namespace json = parvex_base::json;
namespace ch = parvex_protocol::changes;

namespace {
nlohmann::json changes_parse(std::string_view text) {
    auto v = json::parse(text, json::Duplicates::LastWins);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : nlohmann::json();
}

std::vector<std::string> changes_keys_of(const std::string& text) {
    std::vector<std::string> out;
    auto v = changes_parse(text);
    for (auto it = v.begin(); it != v.end(); ++it)
        out.push_back(it.key());
    return out;
}
}  // namespace

TEST(ChangeRecords, EngineKeyOrderOfEveryForm) {
    using Keys = std::vector<std::string>;
    ch::BulkChange change{"acc", 41, {{"t1"}, {}, {"t2"}, std::nullopt}};
    EXPECT_EQ(json::to_text(change),
              R"({"accountId":"acc","failed":[],"revision":41,"succeeded":["t1"],)"
              R"("unchanged":["t2"],"undoId":null})");
    ch::BulkAccepted accepted{{"acc", 7, true, "op", 60, 60}, std::string("12")};
    EXPECT_EQ(json::to_text(accepted),
              R"({"accepted":true,"accountId":"acc","operationId":"op","revision":7,)"
              R"("saved":60,"total":60,"undoId":"12"})");
    EXPECT_EQ(json::to_text(ch::UndoAnswer{ch::Accepted{"acc", 7, true, "op", 60, 0}}),
              R"({"accepted":true,"accountId":"acc","operationId":"op","revision":7,)"
              R"("saved":0,"total":60})");
    ch::UndoFinished finished{"acc", 8, {false, ch::UndoProgress{5, 3, 1, 1}}};
    EXPECT_EQ(changes_keys_of(json::to_text(finished)),
              (Keys{"accountId", "done", "failed", "ok", "revision", "total", "waiting"}));
    EXPECT_EQ(json::to_text(ch::UndoAnswer{ch::UndoFinished{"acc", 8, {true, std::nullopt}}}),
              R"({"accountId":"acc","ok":true,"revision":8})");
    ch::BulkOperation op{9, {"acc", "op", "label", "running", 60, 60, 3}, std::nullopt,
                         std::nullopt};
    EXPECT_EQ(json::to_text(op),
              R"({"accountId":"acc","done":3,"error":null,"kind":"label","operationId":"op",)"
              R"("result":null,"revision":9,"saved":60,"state":"running","total":60})");
    EXPECT_EQ(changes_keys_of(json::to_text(ch::Acknowledged{"a", 1, false, std::nullopt})),
              (Keys{"accountId", "ok", "revision", "undoId"}));
    EXPECT_EQ(changes_keys_of(json::to_text(ch::Unblocked{"a", 1, true})),
              (Keys{"accountId", "removed", "revision"}));
    ch::SelectionStats stats;
    stats.label_counts = {{"b", 1}, {"a", 2}};
    EXPECT_EQ(json::to_text(stats),
              R"({"important":0,"labelCounts":{"a":2,"b":1},"muted":0,"spam":0,"starred":0,)"
              R"("unread":0})");
    // Every engine text equals the value tree written compactly.
    for (const auto& text : {json::to_text(change), json::to_text(accepted),
                             json::to_text(finished), json::to_text(op)})
        EXPECT_EQ(text, json::dump(changes_parse(text)));
}

TEST(ChangeRecords, BulkAnswerTriesTheFinishedFormFirst) {
    struct Case {
        const char* text;
        int form;  // 0 change, 1 accepted, -1 refused
    };
    const Case cases[] = {
        {R"({"accountId":"a","revision":1,"succeeded":[],"failed":[],"unchanged":[]})", 0},
        {R"({"accountId":"a","revision":1,"succeeded":[],"failed":[],"unchanged":[],)"
         R"("undoId":null})",
         0},
        {R"({"accountId":"a","revision":1,"succeeded":[],"failed":[],"unchanged":[],)"
         R"("accepted":true,"operationId":"o","total":60,"saved":60})",
         0},
        {R"({"accepted":true,"accountId":"a","operationId":"o","revision":1,"saved":2,)"
         R"("total":60})",
         1},
        {R"({"accepted":true,"accountId":"a","operationId":"o","revision":1,"total":60})", -1},
        {R"([1,2])", -1},
    };
    for (const auto& c : cases) {
        auto r = json::read<ch::BulkAnswer>(changes_parse(c.text));
        if (c.form < 0) {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_NE(r.error().message.find("BulkAnswer"), std::string::npos);
        } else {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(static_cast<int>(r->index()), c.form) << c.text;
        }
    }
    auto plain = json::read<ch::BulkAnswer>(changes_parse(cases[1].text));
    EXPECT_FALSE(std::get<ch::BulkChange>(*plain).outcome.undo_id);
    json::TextWriter w;
    ch::write_field_order(w, *plain);
    EXPECT_EQ(w.text(), R"({"accountId":"a","revision":1,"succeeded":[],"failed":[],)"
                        R"("unchanged":[],"undoId":null})");
}

TEST(ChangeRecords, JobResultAndUndoProgress) {
    auto undo_only = json::read<ch::JobResult>(changes_parse(R"({"ok":true,"total":3})"));
    ASSERT_TRUE(undo_only.ok());
    const auto& u = std::get<ch::UndoOutcome>(*undo_only);
    EXPECT_TRUE(u.ok);
    EXPECT_FALSE(u.progress);

    auto counts = json::read<ch::JobResult>(
        changes_parse(R"({"ok":false,"total":5,"done":3,"waiting":1,"failed":1})"));
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(std::get<ch::UndoOutcome>(*counts).progress, (ch::UndoProgress{5, 3, 1, 1}));

    auto bulk = json::read<ch::JobResult>(
        changes_parse(R"({"succeeded":["t"],"failed":[],"unchanged":[]})"));
    ASSERT_TRUE(bulk.ok());
    EXPECT_EQ(std::get<ch::BulkOutcome>(*bulk).succeeded, std::vector<std::string>{"t"});

    auto neither = json::read<ch::JobResult>(changes_parse(R"({"total":1})"));
    ASSERT_FALSE(neither.ok());
    EXPECT_NE(neither.error().message.find("JobResult"), std::string::npos);
}

TEST(ChangeRecords, BulkOperationReadsMergedSummaryAndOptionalResult) {
    const char* running =
        R"({"accountId":"a","operationId":"o","kind":"label","state":"running","total":9,)"
        R"("saved":9,"done":2,"revision":4})";
    auto r = json::read<ch::BulkOperation>(changes_parse(running));
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_FALSE(r->result);
    EXPECT_FALSE(r->error);
    EXPECT_EQ(r->summary.done, 2u);

    auto v = changes_parse(running);
    v["result"] = nullptr;
    v["error"] = nullptr;
    EXPECT_TRUE(json::read<ch::BulkOperation>(v).ok());
    v.erase("revision");
    EXPECT_FALSE(json::read<ch::BulkOperation>(v).ok());

    ch::BulkOperation done{5, {"a", "o", "undo", "succeeded", 60, 60, 60},
                           ch::JobResult{ch::UndoOutcome{true, ch::UndoProgress{60, 60, 0, 0}}},
                           std::nullopt};
    auto back = json::read<ch::BulkOperation>(changes_parse(json::to_text(done)));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, done);
}

TEST(ChangeRecords, AcknowledgedAndSelectionReading) {
    EXPECT_TRUE(json::read<ch::Acknowledged>(changes_parse(R"({"accountId":"a","revision":1,"ok":true})"))
                    .ok());
    EXPECT_FALSE(json::read<ch::Acknowledged>(changes_parse(R"({"accountId":"a","revision":1})")).ok());

    ch::SelectionIds s{"a", 3, {"t1", "t2"}, {4, 0}, 2, false, {}};
    auto back = json::read<ch::SelectionIds>(changes_parse(json::to_text(s)));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
    auto v = json::to_value(s);
    v["stats"].erase("labelCounts");
    EXPECT_FALSE(json::read<ch::SelectionIds>(v).ok());
    v = json::to_value(s);
    v["stats"]["labelCounts"] = nlohmann::json::object();
    EXPECT_TRUE(json::read<ch::SelectionIds>(v).ok());
    v["truncated"] = nullptr;
    EXPECT_FALSE(json::read<ch::SelectionIds>(v).ok());
}
