#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_model/mail.hpp"
#include "test_support.hpp"

namespace {

namespace json = parvex_base::json;
using mail_test::parse;
using parvex_model::mail::Attachment;
using parvex_model::mail::ContentState;
using parvex_model::mail::Message;
using parvex_model::mail::Reminder;
using parvex_model::mail::ReminderRule;
using parvex_model::mail::Thread;

constexpr const char* kAttachmentBase = R"("id":"a1","messageId":"m1","name":"f.pdf")";

TEST(AttachmentJson, MinimalFormAndDefaults) {
    Attachment a{"a1", "m1", "f.pdf", 0};
    EXPECT_EQ(json::to_text(a), R"({"id":"a1","messageId":"m1","name":"f.pdf","size":0})");

    auto r = json::read<Attachment>(
        parse(R"({"id":"a1","messageId":"m1","name":"f.pdf","size":0,"contentType":null,)"
              R"("embedded":false,"inline":true})"));
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(*r, a);
    EXPECT_EQ(json::to_text(*r), json::to_text(a));
}

TEST(AttachmentJson, FieldRules) {
    struct Case {
        std::string tail;
        bool ok;
    };
    const Case cases[] = {
        {R"("size":18446744073709551615)", true},
        {R"("size":-1)", false},
        {R"("size":1.5)", false},
        {R"("size":12.0)", false},
        {R"("size":"12")", false},
        {R"("size":1,"embedded":null)", false},
        {R"("size":1,"embedded":true)", true},
        {R"("size":1,"partId":5)", false},
    };
    for (const auto& c : cases) {
        std::string text = std::string("{") + kAttachmentBase + "," + c.tail + "}";
        SCOPED_TRACE(text);
        EXPECT_EQ(json::read<Attachment>(nlohmann::json::parse(text)).ok(), c.ok);
    }
    // Missing keys are reported for the first one in declaration order.
    auto missing = json::read<Attachment>(parse(R"({"id":"a1","size":1})"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "missing field `messageId`");
    // Lists: empty array reads, an object or null in place of the list does not.
    EXPECT_TRUE(json::read<std::vector<Attachment>>(parse("[]")).ok());
    EXPECT_FALSE(json::read<std::vector<Attachment>>(parse("{}")).ok());
    EXPECT_FALSE(json::read<std::vector<Attachment>>(parse("null")).ok());
}

TEST(AttachmentJson, FullRoundTripInTableOrder) {
    Attachment a{"a1", "m1", "n", 7, "l", "image/png", "cid", "QUJD", true, "inline", "1.2"};
    EXPECT_EQ(json::to_text(a),
              R"({"id":"a1","messageId":"m1","name":"n","size":7,"localId":"l",)"
              R"("contentType":"image/png","contentId":"cid","inlineData":"QUJD",)"
              R"("embedded":true,"disposition":"inline","partId":"1.2"})");
    EXPECT_EQ(*json::read<Attachment>(json::to_value(a)), a);
}

TEST(MessageJson, MinimalFormAndLabelPresence) {
    Message m = mail_test::message("m1");
    EXPECT_EQ(json::to_text(m),
              R"({"id":"m1","from":"Ann","email":"ann@example.com","to":"bob@example.com",)"
              R"("date":1700000000000,"body":"hello","attachments":[]})");

    const char* base = R"("id":"m1","from":"","email":"","to":"","date":1,"body":"")";
    auto read = [&](const std::string& tail) {
        return json::read<Message>(nlohmann::json::parse("{" + std::string(base) + tail + "}"));
    };
    auto absent = read(R"(,"labels":null)");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->labels.has_value());
    EXPECT_EQ(json::to_text(*absent).find("labels"), std::string::npos);

    auto empty = read(R"(,"labels":[],"cc":"")");
    ASSERT_TRUE(empty.ok());
    ASSERT_TRUE(empty->labels.has_value());
    EXPECT_TRUE(empty->labels->empty());
    EXPECT_EQ(empty->cc, std::optional<std::string>(""));
    auto text = json::to_text(*empty);
    EXPECT_NE(text.find(R"("cc":"")"), std::string::npos);
    EXPECT_NE(text.find(R"("labels":[])"), std::string::npos);
}

TEST(MessageJson, FieldRules) {
    const char* base = R"("id":"m1","from":"","email":"","to":"","date":1,"body":"")";
    struct Case {
        const char* tail;
        bool ok;
    };
    const Case cases[] = {
        {R"(,"contentVersion":255)", true},
        {R"(,"contentVersion":0)", true},
        {R"(,"contentVersion":256)", false},
        {R"(,"contentVersion":-1)", false},
        {R"(,"contentVersion":2.5)", false},
        {R"(,"contentState":"pending")", true},
        {R"(,"contentState":"Pending")", false},
        {R"(,"contentState":"")", false},
        {R"(,"contentState":null)", true},
        {R"(,"attachments":null)", false},
        {R"(,"labels":["A",1])", false},
        {R"(,"labels":"A")", false},
        {R"(,"subject":"x","inline":{"a":1})", true},
    };
    for (const auto& c : cases) {
        std::string text = "{" + std::string(base) + c.tail + "}";
        SCOPED_TRACE(text);
        EXPECT_EQ(json::read<Message>(nlohmann::json::parse(text)).ok(), c.ok);
    }
    for (const char* bad :
         {R"({"id":"m","from":"","email":"","to":"","date":1700000000000.0,"body":""})",
          R"({"id":"m","from":"","email":"","to":"","date":"1700000000000","body":""})"}) {
        EXPECT_FALSE(json::read<Message>(nlohmann::json::parse(bad)).ok()) << bad;
    }
    auto missing = json::read<Message>(parse(R"({"id":"m","from":"","email":"","date":1})"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "missing field `to`");
    auto unknown = json::read<Message>(
        nlohmann::json::parse("{" + std::string(base) + R"(,"contentState":"Pending"})"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().message.find("`deferred`, `pending`, `oversized`"),
              std::string::npos);
    EXPECT_EQ(json::read<Message>(parse("5")).error().kind, json::ErrorKind::InvalidType);
}

TEST(MessageJson, ListFailsAsAWhole) {
    auto list = json::read<std::vector<Message>>(
        parse(R"([{"id":"1","from":"","email":"","to":"","date":1,"body":""},)"
              R"({"from":"","email":"","to":"","date":1,"body":""},)"
              R"({"id":"3","from":"","email":"","to":"","date":1,"body":""}])"));
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error().path, "[1]");
}

Thread full_thread() {
    Thread t = mail_test::thread("t1", {"INBOX"}, {mail_test::message("m1", {{"INBOX"}})});
    Message& m = t.messages[0];
    m.image_sender = "ann@example.com";
    m.cc = "c";
    m.reply_addresses = "r";
    m.list_unsubscribe = "<mailto:u>";
    m.list_unsubscribe_post = "List-Unsubscribe=One-Click";
    m.list_id = "l";
    m.list_post = "p";
    m.history_id = "99";
    m.html = "<p>hi \"you\"</p>";
    m.content_version = 3;
    m.content_state = ContentState::Oversized;
    m.message_id = "<x@y>";
    m.attachments.push_back({"a", "m1", "n", 3});
    t.body_hydrated = false;
    t.metadata_unavailable = true;
    t.metadata_incomplete = false;
    t.snoozed_until = -5;
    t.reminded_at = 12;
    t.muted = false;
    t.reminder = Reminder{10, ReminderRule::IfNoReply, std::nullopt, 9};
    return t;
}

TEST(ThreadJson, RoundTripsThroughTextAndValue) {
    Thread t = full_thread();
    auto from_text = json::read_text<Thread>(json::to_text(t), json::Duplicates::Refuse);
    ASSERT_TRUE(from_text.ok()) << from_text.error().to_string();
    EXPECT_EQ(*from_text, t);
    auto from_value = json::read<Thread>(json::to_value(t));
    ASSERT_TRUE(from_value.ok());
    EXPECT_EQ(*from_value, t);
    // Text written directly keeps declaration order; a JSON value sorts keys by name.
    std::string text = json::to_text(t);
    EXPECT_EQ(text.rfind(R"({"id":"t1","subject":"Subject","bodyHydrated":false,)", 0), 0u);
    EXPECT_EQ(json::to_value(t).dump().rfind(R"({"bodyHydrated":false,"id":"t1",)", 0), 0u);
    EXPECT_NE(text.find(R"("muted":false)"), std::string::npos);
    EXPECT_NE(text.find(R"("reminder":{"at":10,"rule":"if-no-reply","baselineDate":9})"),
              std::string::npos);
}

TEST(ThreadJson, OptionalAndRequiredKeys) {
    auto minimal = json::read<Thread>(
        parse(R"({"id":"t","subject":"","snippet":"","labels":[],"messages":[],"muted":null})"));
    ASSERT_TRUE(minimal.ok());
    EXPECT_FALSE(minimal->muted.has_value());
    EXPECT_FALSE(minimal->reminder.has_value());
    EXPECT_FALSE(minimal->body_hydrated.has_value());
    EXPECT_EQ(json::to_text(*minimal),
              R"({"id":"t","subject":"","snippet":"","labels":[],"messages":[]})");

    auto no_snippet =
        json::read<Thread>(parse(R"({"id":"t","subject":"","labels":[],"messages":[]})"));
    ASSERT_FALSE(no_snippet.ok());
    EXPECT_EQ(no_snippet.error().message, "missing field `snippet`");

    struct Case {
        const char* text;
        bool ok;
    };
    const char* head = R"({"id":"t","subject":"","snippet":"","labels":[],"messages":[])";
    const Case cases[] = {
        {R"(,"reminder":{"at":1,"rule":"always"}})", false},  // no baselineDate
        {R"(,"reminder":{"at":1,"rule":"always","baselineDate":2,"baselineMessageId":null}})",
         true},
        {R"(,"reminder":{"at":1,"rule":"if_no_reply","baselineDate":2}})", false},
        {R"(,"reminder":"soon"})", false},
        {R"(,"muted":"true"})", false},
        {R"(,"snoozedUntil":1.5})", false},
        {R"(,"snoozedUntil":9223372036854775808})", false},
        {R"(,"reminder":null})", true},
    };
    for (const auto& c : cases) {
        std::string text = std::string(head) + c.text;
        SCOPED_TRACE(text);
        EXPECT_EQ(json::read<Thread>(nlohmann::json::parse(text)).ok(), c.ok);
    }
    // An error inside a message names where it is.
    auto nested = json::read<Thread>(parse(
        R"({"id":"t","subject":"","snippet":"","labels":[],"messages":[)"
        R"({"id":"m","from":"","email":"","to":"","date":1,"body":"","attachments":[{"id":"a"}]}]})"));
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.error().path, "messages[0].attachments[0]");
}

}  // namespace
