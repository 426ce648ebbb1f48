#include "parvex_client/model/draft.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"

namespace draft_test {
using namespace parvex_client::model;
using nlohmann::json;

Draft read_draft(const std::string& text) {
    auto r = parvex_base::json::read<Draft>(json::parse(text));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
    return r.ok() ? std::move(r).value() : Draft{};
}

TEST(ClientDraft, UnknownMembersRoundTripAfterTheNamedMembers) {
    const Draft d = read_draft(
        R"({"zeta":[1,{"a":null}],"id":"d1","to":"ann@example.com","subject":"Hi","body":"b",)"
        R"("updatedAt":1700000000123,"sourceThreadId":"t9","cc":"c@example.com"})");
    EXPECT_EQ(parvex_base::json::to_text(d),
              R"({"id":"d1","to":"ann@example.com","subject":"Hi","body":"b",)"
              R"("updatedAt":1700000000123,"cc":"c@example.com","sourceThreadId":"t9",)"
              R"("zeta":[1,{"a":null}]})");
}

TEST(ClientDraft, RequiredMembersAndTheirMessages) {
    struct Case {
        const char* text;
        const char* error;  // empty: reads
    };
    const Case cases[] = {
        {R"({"id":"d","to":"","subject":"","body":"","updatedAt":5})", ""},
        {R"({"id":"d","subject":"","body":"","updatedAt":5})", "missing field `to`"},
        {R"({"id":"d","to":"","body":"","updatedAt":5})", "missing field `subject`"},
        {R"({"id":"d","to":"","subject":"","updatedAt":5})", "missing field `body`"},
        {R"({"id":"d","to":"","subject":"","body":""})", "missing field `updatedAt`"},
        // An earlier missing member is named first.
        {R"({"id":"d","subject":"","body":""})", "missing field `to`"},
        {R"({"id":"d","to":"","subject":"","body":"","updatedAt":"5"})", "updatedAt: invalid type"},
        {R"({"id":"d","to":"","subject":"","body":"","updatedAt":5,"cc":7})", "cc: invalid type"},
    };
    for (const auto& c : cases) {
        auto r = parvex_base::json::read<Draft>(json::parse(c.text));
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(r.ok()) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().to_string().rfind(c.error, 0), 0u)
                << c.text << " gave " << r.error().to_string();
        }
    }
}

TEST(ClientDraft, AbsentOptionalsAreLeftOutAndNumbersReadIntoTheDouble) {
    const Draft d = read_draft(
        R"({"id":"d","to":"","subject":"s","body":"","updatedAt":12,"cc":null,"reminder":null})");
    EXPECT_FALSE(d.cc);
    EXPECT_FALSE(d.reminder);
    EXPECT_EQ(d.updated_at, 12.0);
    EXPECT_EQ(parvex_base::json::to_text(d),
              R"({"id":"d","to":"","subject":"s","body":"","updatedAt":12})");
    const Draft fraction =
        read_draft(R"({"id":"d","to":"","subject":"","body":"","updatedAt":12.75})");
    EXPECT_EQ(fraction.updated_at, 12.75);
    // A fraction cannot be a version the engine accepts; the whole milliseconds are.
    EXPECT_EQ(fraction.version(), 12);
}

TEST(ClientDraft, ResultAndResumeResultTreatANullDraftDifferently) {
    const json resume = json::parse(R"({"accountId":"a","revision":3,"draft":null})");
    auto r = parvex_base::json::read<DraftResumeResult>(resume);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->draft);
    EXPECT_FALSE(parvex_base::json::read<DraftResult>(resume).ok());
}

TEST(ClientDraft, ContentComparisonIgnoresVersionAndHtmlDerivedText) {
    Draft a;
    a.id = "d";
    a.body = "one";
    a.updated_at = 1;
    Draft b = a;
    b.updated_at = 99;
    EXPECT_TRUE(same_draft_content(a, b));
    b.body = "two";
    EXPECT_FALSE(same_draft_content(a, b)) << "no format: the body is the content";
    a.format = b.format = "html";
    b.signature_span = DraftSignatureSpan{1, 2};
    EXPECT_TRUE(same_draft_content(a, b)) << "html: the text and span are derived";
    b.html = "<p>x</p>";
    EXPECT_FALSE(same_draft_content(a, b));
    b.html.reset();
    b.extra["flag"] = std::make_shared<const json>(true);
    EXPECT_FALSE(same_draft_content(a, b));
    a.extra["flag"] = std::make_shared<const json>(true);
    EXPECT_TRUE(same_draft_content(a, b));
}

TEST(ClientDraft, RecoveryOutcomes) {
    Draft known;
    known.id = "d";
    known.body = "loaded";
    Draft current = known;
    current.body = "typed";
    Draft engine_same_as_current = current;
    engine_same_as_current.updated_at = 5;
    Draft engine_same_as_known = known;
    engine_same_as_known.updated_at = 5;
    Draft engine_other = known;
    engine_other.body = "elsewhere";
    EXPECT_EQ(draft_recovery(known, current, &engine_same_as_current),
              DraftRecovery::SameAsCurrent);
    EXPECT_EQ(draft_recovery(known, current, &engine_same_as_known), DraftRecovery::SameAsKnown);
    EXPECT_EQ(draft_recovery(known, current, &engine_other), DraftRecovery::Diverged);
    EXPECT_EQ(draft_recovery(known, known, nullptr), DraftRecovery::Diverged)
        << "no saved draft is 2 even when known and current agree";
}

TEST(ClientDraft, ReminderFromTheWireRecord) {
    parvex_protocol::snapshot::Reminder wire;
    wire.at = 1000;
    wire.rule = parvex_protocol::snapshot::ReminderRule::IfNoReply;
    wire.baseline_message_id = "m1";
    wire.baseline_date = 900;
    const Reminder r = Reminder::from(wire);
    EXPECT_EQ(r.rule, "if-no-reply");
    EXPECT_EQ(r.baseline_date, 900.0);
    EXPECT_EQ(parvex_base::json::to_text(r),
              R"({"at":1000,"rule":"if-no-reply","baselineMessageId":"m1","baselineDate":900})");
}

}  // namespace draft_test
