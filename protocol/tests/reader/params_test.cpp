// The read, draft and delivery parameters as the engine reads them: strict records, then the
// value checks (ranges and their defaults, bounded texts, the rules between keys).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/reads.hpp"

namespace json = parvex_base::json;
namespace pp = parvex_protocol;
namespace rs = parvex_protocol::reads;
namespace df = parvex_protocol::drafts;

namespace {

nlohmann::json read_params_parse(std::string_view text) {
    auto v = json::parse(text, json::Duplicates::LastWins);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : nlohmann::json();
}

// "read" refused by the reader, "check" refused by the check (with its message), "ok" accepted.
template <typename T>
std::string read_params_verdict(const nlohmann::json& v) {
    auto r = pp::read_params<T>(v);
    if (!r.ok())
        return "read";
    auto c = check(*r);
    if (!c.ok())
        return "check:" + std::string(c.error());
    return "ok";
}

struct ReadParamsCase {
    std::string text;
    std::string expect;
};

template <typename T>
void read_params_run_cases(const std::vector<ReadParamsCase>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(read_params_verdict<T>(read_params_parse(c.text)), c.expect) << c.text;
}

const std::string kInvalid = "check:Invalid RPC parameters.";

}  // namespace

TEST(ReadParams, SnapshotTakesNoParamsButRefusesANullAccount) {
    rs::SnapshotParams p;
    ASSERT_TRUE(rs::read_snapshot_params(nullptr, p).ok());
    EXPECT_EQ(p, rs::SnapshotParams{});
    nlohmann::json null_params;
    ASSERT_TRUE(rs::read_snapshot_params(&null_params, p).ok());
    EXPECT_TRUE(rs::check(p).ok());
    read_params_run_cases<rs::SnapshotParams>({
        {R"({})", "ok"},
        {R"({"accountId":null})", "read"},
        {R"({"accountId":"a","limit":50,"offset":100000})", "ok"},
        {R"({"limit":51})", kInvalid},
        {R"({"offset":-1})", kInvalid},
        {R"({"acountId":"a"})", "read"},
        {R"([])", "read"},
    });
}

TEST(ReadParams, ListWindowRangesAndFolders) {
    read_params_run_cases<rs::ListWindowParams>({
        {R"({"accountId":"a"})", "ok"},
        {R"({"accountId":"a","limit":51})", kInvalid},
        {R"({"accountId":"a","limit":0})", kInvalid},
        {R"({"accountId":"a","limit":-1})", kInvalid},
        {R"({"accountId":"a","offset":100001})", kInvalid},
        {R"({"accountId":"a","offset":100000})", "ok"},
        {R"({"accountId":"a","folder":"Drafts"})", kInvalid},
        {R"({"accountId":"a","folder":"Scheduled"})", kInvalid},
        {R"({"accountId":"a","folder":"Inbox"})", "ok"},
        {R"({"folder":"Inbox"})", "read"},
        {R"({"accountId":"a","limit":"5"})", "read"},
    });
}

TEST(ReadParams, SelectionStartsFromAnIdOrAPosition) {
    const std::string id512(512, 'x');
    read_params_run_cases<rs::SelectionIdsParams>({
        {R"({"accountId":"a","fromId":"t","fromPosition":3})", kInvalid},
        {R"({"accountId":"a","fromId":")" + id512 + "x\"}", kInvalid},
        {R"({"accountId":"a","fromId":")" + id512 + "\"}", "ok"},
        {R"({"accountId":"a","fromPosition":100001})", kInvalid},
        {R"({"accountId":"a","fromId":""})", kInvalid},
    });
}

TEST(ReadParams, ThreadReadLimitsAndCachedOnly) {
    read_params_run_cases<rs::ThreadReadParams>({
        {R"({"accountId":"a","threadId":"t","limit":100})", "ok"},
        {R"({"accountId":"a","threadId":"t","limit":101})", kInvalid},
        {R"({"accountId":"a","threadId":"t","cachedOnly":true})", kInvalid},
        {R"({"accountId":"a","threadId":"t","cachedOnly":true,"deferDocuments":true})", "ok"},
        {R"({"accountId":"a","threadId":"t","fetchAttachments":"wifi"})", "read"},
        {R"({"accountId":"a","threadId":"t","fetchAttachments":"metered"})", "ok"},
        {R"({"accountId":"a","threadId":""})", kInvalid},
        {R"({"accountId":"a","threadId":"t\u0000"})", kInvalid},
    });
}

TEST(ReadParams, AttachmentNamingAndOtherReaders) {
    read_params_run_cases<rs::AttachmentThumbnailParams>({
        {R"({"accountId":"a","draftId":"d","attachmentId":"x"})", "ok"},
        {R"({"accountId":"a","threadId":"t","messageId":"m","attachmentId":"x"})", "ok"},
        {R"({"accountId":"a","draftId":"d","threadId":"t","attachmentId":"x"})", kInvalid},
        {R"({"accountId":"a","threadId":"t","attachmentId":"x"})", kInvalid},
        {R"({"accountId":"a","attachmentId":"x"})", kInvalid},
    });
    read_params_run_cases<rs::ThreadDocumentParams>({
        {R"({"accountId":"a","threadId":"t","messageId":"m","platform":"ios"})", "ok"},
        {R"({"accountId":"a","threadId":"t","messageId":"m","platform":"android"})", "read"},
        {R"({"accountId":"a","threadId":"t","messageId":"m","loadRemoteImages":null})", "ok"},
    });
    read_params_run_cases<rs::UnsubscribeParams>({
        {R"({"accountId":"a","threadId":"t","messageId":"m","cleanup":"trash"})", "ok"},
        {R"({"accountId":"a","threadId":"t","messageId":"m","cleanup":"delete"})",
         "check:Choose an unsubscribe action."},
    });
    read_params_run_cases<rs::AttachmentDownloadParams>({
        {R"({"accountId":"a","threadId":"t","messageId":"m","attachmentId":"x",)"
         R"("purpose":"preview"})",
         "ok"},
        {R"({"accountId":"a","threadId":"t","messageId":"m","attachmentId":"x",)"
         R"("purpose":"print"})",
         "read"},
    });
    EXPECT_FALSE(pp::read_params<rs::CalendarReplyParams>(
                     read_params_parse(R"({"accountId":"a","threadId":"t","messageId":"m","status":"accepted",)"
                           R"("uid":"u","sequence":0,"organizer":"o"})"))
                     .ok());
    EXPECT_TRUE(pp::read_params<rs::CalendarReplyParams>(
                    read_params_parse(R"({"accountId":"a","threadId":"t","messageId":"m","status":"DECLINED",)"
                          R"("uid":"u","sequence":0,"organizer":"o"})"))
                    .ok());
}

TEST(DraftParams, ChecksOfTheDraftMethods) {
    read_params_run_cases<df::DraftCreateParams>({
        {R"({"accountId":"a","threadId":null,"mailto":"mailto:x@y"})", "ok"},
        {R"({"accountId":"a","draftId":"0b7e2a9c-6a4f-4c1e-9d2b-1f0e3c4d5a6b"})", "ok"},
        {R"({"accountId":"a","draftId":"0b7e2a9c-6a4f-4c1e-9d2b-1f0e3c4d5a6bx"})", kInvalid},
        {R"({"accountId":"a","draftId":"0b7e2a9c-6a4f-4c1e-9d2b-1f0e3c4d5a6z"})", kInvalid},
        {R"({"accountId":"a","format":"text"})", kInvalid},
    });
    auto created = pp::read_params<df::DraftCreateParams>(
        read_params_parse(R"({"accountId":"a","threadId":null,"messageId":"m"})"));
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(created->thread_id.has_value() && !created->thread_id->has_value());
    EXPECT_EQ(created->message_id, std::optional<std::optional<std::string>>("m"));
    EXPECT_FALSE(created->mode.has_value());

    std::string paths51 = "[";
    for (int i = 0; i < 51; ++i)
        paths51 += std::string(i ? "," : "") + "\"/tmp/f" + std::to_string(i) + "\"";
    paths51 += "]";
    const std::string paths50 = paths51.substr(0, paths51.rfind(',')) + "]";
    read_params_run_cases<df::DraftAttachParams>({
        {R"({"accountId":"a","draftId":"d","paths":)" + paths50 + "}", "ok"},
        {R"({"accountId":"a","draftId":"d","paths":)" + paths51 + "}", kInvalid},
        {R"({"accountId":"a","draftId":"d","expectedUpdatedAt":-1})", kInvalid},
    });
    read_params_run_cases<df::ComposerSuggestParams>({
        {R"({"accountId":"a","value":"","otherRecipients":[]})", "ok"},
        {R"({"accountId":"a","value":""})", "read"},
    });
    read_params_run_cases<df::ScheduleParseParams>({
        {R"({"accountId":"a","text":""})", "ok"},
        {R"({"accountId":"a","text":")" + std::string(512, 'x') + "\"}", "ok"},
        {R"({"accountId":"a","text":")" + std::string(513, 'x') + "\"}", kInvalid},
    });
    read_params_run_cases<df::DeliveryUndoParams>({
        {R"({"accountId":"a","draftId":"d","noticeId":")" + std::string(64, '1') + "\"}", "ok"},
        {R"({"accountId":"a","draftId":"d","noticeId":")" + std::string(65, '1') + "\"}",
         kInvalid},
    });
}

TEST(DraftParams, SavedDraftKeysAndSize) {
    EXPECT_EQ(read_params_verdict<df::DraftSaveParams>(read_params_parse(R"({"accountId":"a","draft":{"id":"d"}})")),
              "ok");
    EXPECT_EQ(read_params_verdict<df::DraftSaveParams>(read_params_parse(R"({"accountId":"a","draft":{"idx":"d"}})")),
              kInvalid);
    EXPECT_EQ(read_params_verdict<df::DraftSaveParams>(read_params_parse(R"({"accountId":"a","draft":[1]})")), kInvalid);
    // {"body":"…"} is 11 bytes around the text.
    const auto at_limit = nlohmann::json{{"body", std::string(df::kDraftByteLimit - 11, 'x')}};
    df::DraftSaveParams p{"a", at_limit, 1};
    ASSERT_EQ(json::dump(at_limit).size(), df::kDraftByteLimit);
    EXPECT_TRUE(df::check(p).ok());
    p.draft["body"] = std::string(df::kDraftByteLimit - 10, 'x');
    auto over = df::check(p);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), df::kDraftTooLarge);
}
