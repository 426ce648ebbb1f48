#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_model/send_state.hpp"

namespace {

namespace json = parvex_base::json;
using nlohmann::json_literals::operator""_json;
using parvex_model::ModelError;
using parvex_model::draft::Draft;
using parvex_model::draft::DraftAttachment;
using parvex_model::draft::DraftFormat;
using parvex_model::draft::KeptJson;
using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;
using namespace parvex_model::send_state;

Draft sample_draft() {
    Draft d;
    d.id = "d1";
    d.to = "bob@example.com";
    d.subject = "Hi";
    d.body = "Hello, Bob";
    d.updated_at = 5;
    return d;
}

// A stand-in for the mail-content word splitter: cuts at everything but ASCII letters and digits.
std::vector<std::string> ascii_words(const Draft& d) {
    std::vector<std::string> out;
    std::string word;
    for (char c : d.body) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

Operation send_op(SendState state, nlohmann::json payload) {
    Operation op;
    op.id = "op";
    op.account_id = "gmail:a@b.c";
    op.kind = OperationKind::Send;
    op.state = state;
    op.payload = std::move(payload);
    return op;
}

SentPayload sent_record(const Draft& d) {
    return SentPayload{d, {"m1", "t1"}, 100, false};
}

TEST(SendAttempt, EncodeAndLenientRead) {
    SendAttempt token_only{std::nullopt, std::nullopt, "tok"};
    EXPECT_EQ(token_only.encode(), R"({"submissionToken":"tok"})"_json);

    SendAttempt full{sample_draft(), 42, "tok"};
    EXPECT_EQ(SendAttempt::of(full.encode()), full);

    for (const char* odd : {"[1]", "\"text\"", "null"})
        EXPECT_EQ(SendAttempt::of(nlohmann::json::parse(odd)), SendAttempt{}) << odd;

    auto mixed =
        SendAttempt::of(R"({"attemptedAt":"123","submissionToken":7,"draft":{"to":""}})"_json);
    EXPECT_EQ(mixed, SendAttempt{});
    nlohmann::json partly = full.encode();
    partly["draft"] = R"({"to":""})"_json;
    auto rest = SendAttempt::of(partly);
    EXPECT_FALSE(rest.draft.has_value());
    EXPECT_EQ(rest.attempted_at, 42);
    EXPECT_EQ(rest.submission_token, "tok");
}

TEST(SentPayload, EncodeDecodeAndChecks) {
    SentPayload unknown{sample_draft(), {"m1", "t1"}, 7, std::nullopt};
    auto encoded = unknown.encode();
    EXPECT_EQ(encoded.size(), 3u);
    auto back = SentPayload::decode(encoded);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, unknown);

    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        bool ok;
    };
    const Case cases[] = {
        {"cache applied null", [](nlohmann::json& p) { p["cacheApplied"] = nullptr; }, true},
        {"empty thread id", [](nlohmann::json& p) { p["receipt"]["threadId"] = ""; }, false},
        {"empty receipt id", [](nlohmann::json& p) { p["receipt"]["id"] = ""; }, false},
        {"no receipt", [](nlohmann::json& p) { p.erase("receipt"); }, false},
        {"html draft without html",
         [](nlohmann::json& p) {
             p["draft"]["format"] = "html";
             p["draft"].erase("html");
         },
         false},
        {"html draft with empty html",
         [](nlohmann::json& p) {
             p["draft"]["format"] = "html";
             p["draft"]["html"] = "";
         },
         true},
        {"sentAt fraction", [](nlohmann::json& p) { p["sentAt"] = 1.5; }, false},
        {"extra keys",
         [](nlohmann::json& p) {
             p["submissionToken"] = "x";
             p["receipt"]["more"] = 1;
         },
         true},
        {"attempt only",
         [](nlohmann::json& p) {
             p = SendAttempt{sample_draft(), 1, "t"}.encode();
         },
         false},
        {"not an object", [](nlohmann::json& p) { p = "x"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json p = sent_record(sample_draft()).encode();
        c.change(p);
        auto r = SentPayload::decode(p);
        EXPECT_EQ(r.ok(), c.ok);
        if (!r.ok()) {
            EXPECT_EQ(r.error().text(),
                      "A stored send receipt is invalid. The database was preserved.");
        }
    }
}

TEST(SameDraft, ComparedFields) {
    Draft a = sample_draft();
    Draft b = a;
    b.updated_at = 99;
    b.signature = "sig";
    b.id = "other";
    b.attachments = std::vector<DraftAttachment>{};
    EXPECT_TRUE(same_draft(a, b));

    Draft c = a;
    c.attachments = std::vector<DraftAttachment>{{"x", "f", 1, "text/plain"}};
    Draft d = c;
    (*d.attachments)[0].size = 2;
    EXPECT_FALSE(same_draft(c, d));
    Draft e = a;
    e.cc = "";
    EXPECT_FALSE(same_draft(a, e));
    Draft f = a;
    f.reminder = KeptJson(R"({"at":1})"_json);
    EXPECT_FALSE(same_draft(a, f));
}

TEST(SendDecision, Table) {
    const Draft draft = sample_draft();
    Draft comma = draft;
    comma.body = "Hello Bob";
    Draft new_subject = draft;
    new_subject.subject = "Other";
    const auto sent = sent_record(comma).encode();

    const SendDecision fresh = SendDecision::send(false);
    const SendDecision as_new = SendDecision::send(true);
    const SendDecision already = SendDecision::refuse("This draft was already sent.");
    const SendDecision unknown = SendDecision::refuse(
        "Send outcome is unknown. Check Gmail Sent. This draft will not be resent automatically.");

    EXPECT_EQ(send_decision(draft, nullptr, ascii_words), fresh);
    struct Case {
        const char* name;
        SendState state;
        nlohmann::json payload;
        const Draft* draft;
        SendDecision expected;
    };
    const Case cases[] = {
        {"failed", SendState::Failed, sent, &draft, fresh},
        {"pending", SendState::Pending, nlohmann::json::object(), &draft, fresh},
        {"same words", SendState::Confirmed, sent, &draft, already},
        {"other subject", SendState::Confirmed, sent, &new_subject, as_new},
        {"undecodable record", SendState::Confirmed, R"({"draft":1})"_json, &new_subject, already},
        {"outcome unknown", SendState::OutcomeUnknown, sent, &new_subject, unknown},
        {"sending", SendState::Sending, nlohmann::json::object(), &draft, unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Operation op = send_op(c.state, c.payload);
        EXPECT_EQ(send_decision(*c.draft, &op, ascii_words), c.expected);
    }
}

}  // namespace
