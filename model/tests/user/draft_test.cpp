#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvex_model/draft.hpp"

namespace parvex_model::draft {
namespace {

using parvex_base::json::ErrorKind;

TEST(DraftJson, MinimalObjectReadsWithDefaultsAndWritesFiveKeys) {
    auto draft = read_draft_text(R"({"id":"a","updatedAt":1})");
    ASSERT_TRUE(draft.ok()) << draft.error().to_string();
    EXPECT_EQ(draft->to, "");
    EXPECT_EQ(draft->subject, "");
    EXPECT_EQ(draft->body, "");
    EXPECT_FALSE(draft->attachments.has_value());
    EXPECT_EQ(draft_text(*draft), R"({"id":"a","to":"","subject":"","body":"","updatedAt":1})");
}

TEST(DraftJson, FullDraftRoundTripsInDeclarationOrder) {
    const std::string text =
        R"({"id":"d1","from":"Me <me@x.com>","to":"a@x.com, b@x.com","cc":"","bcc":"c@x.com",)"
        R"("subject":"Hi \"you\"","body":"Hello\n","threadId":"t","sourceThreadId":"s",)"
        R"("replyTo":"<m@x>","updatedAt":-5,"html":"<p>Hello</p>","format":"html",)"
        R"("signature":"--","signatureSpan":{"length":2,"start":6},)"
        R"("attachments":[{"id":"f","name":"a.pdf","size":18446744073709551615,)"
        R"("contentType":"application/pdf"}],"reminder":[1,"x",null],)"
        R"("calendarReply":{"sequence":0,"status":"ACCEPTED","uid":"u"}})";
    auto draft = read_draft_text(text);
    ASSERT_TRUE(draft.ok()) << draft.error().to_string();
    EXPECT_EQ(draft->format, DraftFormat::Html);
    EXPECT_EQ(draft->cc, "");
    EXPECT_EQ(draft->updated_at, -5);
    ASSERT_TRUE(draft->attachments.has_value());
    EXPECT_EQ(draft->attachments->at(0).size, 18446744073709551615ull);
    EXPECT_EQ(draft_text(*draft), text);

    // The value form carries the same content, and reading it back gives an equal draft.
    auto again = read_draft(draft_value(*draft));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *draft);
    Draft copy = *draft;
    EXPECT_EQ(copy, *draft);
    copy.reminder = KeptJson(nlohmann::json::object());
    EXPECT_NE(copy, *draft);
}

TEST(DraftJson, NullOptionalsReadAsAbsentAndUnknownKeysAreDropped) {
    auto draft = read_draft_text(
        R"({"id":"a","updatedAt":1,"from":null,"cc":null,"bcc":null,"threadId":null,)"
        R"("sourceThreadId":null,"replyTo":null,"html":null,"format":null,"signature":null,)"
        R"("signatureSpan":null,"attachments":null,"reminder":null,"calendarReply":null,)"
        R"("accountId":"acc","extra":{"deep":[1,2]}})");
    ASSERT_TRUE(draft.ok()) << draft.error().to_string();
    EXPECT_EQ(draft_text(*draft), R"({"id":"a","to":"","subject":"","body":"","updatedAt":1})");

    auto empty_list = read_draft_text(R"({"id":"a","updatedAt":1,"attachments":[],"reminder":{}})");
    ASSERT_TRUE(empty_list.ok());
    EXPECT_EQ(draft_text(*empty_list),
              R"({"id":"a","to":"","subject":"","body":"","updatedAt":1,"attachments":[],)"
              R"("reminder":{}})");
    EXPECT_FALSE(empty_list->has_content());
}

TEST(DraftJson, RefusesBadDrafts) {
    struct Case {
        std::string text;
        ErrorKind kind;
        std::string message;  // expected inside the error text; empty: not checked
    };
    const std::vector<Case> cases = {
        {R"({"updatedAt":1})", ErrorKind::MissingField, "missing field `id`"},
        {R"({})", ErrorKind::MissingField, "missing field `id`"},
        {R"({"id":"a"})", ErrorKind::MissingField, "missing field `updatedAt`"},
        {R"({"id":null,"updatedAt":1})", ErrorKind::InvalidType, ""},
        {R"({"id":"a","updatedAt":1,"to":null})", ErrorKind::InvalidType, ""},
        {R"({"id":"a","updatedAt":1,"subject":null})", ErrorKind::InvalidType, ""},
        {R"({"id":"a","updatedAt":1,"body":null})", ErrorKind::InvalidType, ""},
        {R"({"id":"a","updatedAt":1.5})", ErrorKind::InvalidType, ""},
        {R"({"id":"a","updatedAt":9223372036854775808})", ErrorKind::InvalidValue, ""},
        {R"({"id":"a","updatedAt":"1"})", ErrorKind::InvalidType, ""},
        {R"({"id":"a","updatedAt":1,"format":"Markdown"})", ErrorKind::UnknownVariant,
         "`markdown`, `html`"},
        {R"({"id":"a","updatedAt":1,"format":"text"})", ErrorKind::UnknownVariant, ""},
        {R"({"id":"a","updatedAt":1,"cc":null,"cc":"x"})", ErrorKind::DuplicateField,
         "duplicate field `cc`"},
        {R"({"id":"a","updatedAt":1,"attachments":[{"id":"f","name":"n","contentType":"t"}]})",
         ErrorKind::MissingField, "missing field `size`"},
        {R"({"id":"a","updatedAt":1,"attachments":[{"id":"f","name":"n","size":-1,)"
         R"("contentType":"t"}]})",
         ErrorKind::InvalidValue, ""},
        {R"({"id":"a","updatedAt":1,"attachments":[{"id":"f","name":"n","size":1}]})",
         ErrorKind::MissingField, "missing field `contentType`"},
        {R"({"id":"a","updatedAt":1} {"id":"b","updatedAt":2})", ErrorKind::TrailingCharacters, ""},
        {R"("draft")", ErrorKind::InvalidType, "struct Draft"},
    };
    for (const auto& c : cases) {
        auto draft = read_draft_text(c.text);
        ASSERT_FALSE(draft.ok()) << c.text;
        EXPECT_EQ(draft.error().kind, c.kind) << c.text << " -> " << draft.error().to_string();
        EXPECT_NE(draft.error().to_string().find(c.message), std::string::npos)
            << c.text << " -> " << draft.error().to_string();
    }
    EXPECT_TRUE(read_draft_text(" {\"id\":\"a\",\"updatedAt\":1}\r\n\t ").ok());
}

nlohmann::json nested_objects(std::size_t depth) {
    nlohmann::json v = nlohmann::json::object();
    for (std::size_t i = 1; i < depth; ++i) {
        nlohmann::json outer = nlohmann::json::object();
        outer["a"] = std::move(v);
        v = std::move(outer);
    }
    return v;
}

TEST(DraftJson, KeptMembersRefuseDeepNesting) {
    // A draft whose kept member was nested 60,000 deep crashed the store's writer when the draft
    // was copied or written; such a member is refused where the draft is read.
    for (const char* key : {"signatureSpan", "reminder", "calendarReply"}) {
        nlohmann::json value = {{"id", "a"}, {"updatedAt", 1}};
        value[key] = nested_objects(60'000);
        auto deep = read_draft(value);
        ASSERT_FALSE(deep.ok()) << key;
        EXPECT_EQ(deep.error().kind, ErrorKind::TooDeep) << key;
        EXPECT_EQ(deep.error().path, key);

        std::string text = R"({"id":"a","updatedAt":1,")" + std::string(key) + "\":";
        for (int i = 0; i < 200; ++i)
            text += R"({"a":)";
        text += "1";
        text.append(200, '}');
        text += "}";
        auto deep_text = read_draft_text(text);
        ASSERT_FALSE(deep_text.ok()) << key;
        EXPECT_EQ(deep_text.error().kind, ErrorKind::TooDeep) << key;

        // At the limit the member is kept, and the draft stays readable inside a larger value.
        value[key] = nested_objects(kMaxKeptDepth);
        auto kept = read_draft(value);
        ASSERT_TRUE(kept.ok()) << key << ": " << kept.error().to_string();
        nlohmann::json payload = {{"op", {{"draft", draft_value(*kept)}}}};
        auto stored = parvex_base::json::parse(payload.dump(), parvex_base::json::Duplicates::Refuse);
        ASSERT_TRUE(stored.ok()) << key;
        auto back = read_draft_text(draft_text(*kept));
        ASSERT_TRUE(back.ok()) << key;
        EXPECT_EQ(*back, *kept);
    }
}

TEST(DraftJson, ParsedValueKeepsLastRepeatAndArrayFormReads) {
    auto from_value = read_draft(nlohmann::json::parse(R"({"id":"a","updatedAt":1,"cc":"x"})"));
    ASSERT_TRUE(from_value.ok());
    EXPECT_EQ(from_value->cc, "x");

    auto array_form = read_draft(nlohmann::json::parse(R"(["a",null,"to",null,null,"s","b"])"));
    ASSERT_FALSE(array_form.ok());  // updatedAt missing
    EXPECT_EQ(array_form.error().kind, ErrorKind::MissingField);
    auto full_array =
        read_draft(nlohmann::json::parse(R"(["a",null,"to",null,null,"s","b",null,null,null,7])"));
    ASSERT_TRUE(full_array.ok()) << full_array.error().to_string();
    EXPECT_EQ(full_array->to, "to");
    EXPECT_EQ(full_array->updated_at, 7);

    auto object_enum = read_draft_text(R"({"id":"a","updatedAt":1,"format":{"markdown":null}})");
    ASSERT_TRUE(object_enum.ok());
    EXPECT_EQ(object_enum->format, DraftFormat::Markdown);
    EXPECT_NE(draft_text(*object_enum).find(R"("format":"markdown")"), std::string::npos);
}

TEST(DraftAttachmentJson, ReadsAloneFromTextInKeyOrder) {
    auto a = read_draft_attachment_text(R"({"contentType":"t","size":3,"name":"n","id":"i"})");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(draft_attachment_text(*a), R"({"id":"i","name":"n","size":3,"contentType":"t"})");
    auto missing = read_draft_attachment_text(R"({"size":3})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "missing field `id`");
    auto dup =
        read_draft_attachment_text(R"({"id":"i","id":"j","name":"n","size":1,"contentType":"t"})");
    EXPECT_FALSE(dup.ok());
    auto wrong = read_draft_attachment_text("3");
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().message.find("struct DraftAttachment"), std::string::npos);
}

TEST(DraftContent, BlankBodyWithoutAttachmentsHasNothingToSend) {
    const DraftAttachment file{"f", "a.txt", 1, "text/plain"};
    struct Case {
        std::string body;
        std::optional<std::vector<DraftAttachment>> attachments;
        bool has_content;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, false},
        {" \t\r\n\u00a0\u2003\u3000", std::nullopt, false},
        {" \t\n", std::vector<DraftAttachment>{}, false},
        {"\u200b", std::nullopt, true},  // zero-width space is not white space
        {"  x ", std::nullopt, true},
        {"  ", std::vector<DraftAttachment>{file}, true},
    };
    for (const auto& c : cases) {
        Draft d;
        d.id = "a";
        d.body = c.body;
        d.attachments = c.attachments;
        d.html = "<p>markup</p>";
        d.subject = "subject";
        d.to = "a@x.com";
        EXPECT_EQ(d.has_content(), c.has_content) << c.body;
    }
}

TEST(DraftContent, SavableNeedsIdAndHtmlForHtmlFormat) {
    Draft d;
    d.id = "a";
    EXPECT_TRUE(d.check_savable().ok());
    d.format = DraftFormat::Html;
    auto refused = d.check_savable();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "Refusing to save an invalid draft.");
    d.html = "";
    EXPECT_TRUE(d.check_savable().ok());
    d.id.clear();
    EXPECT_FALSE(d.check_savable().ok());
}

}  // namespace
}  // namespace parvex_model::draft
