// The reader's records: what the engine writes (byte order, left out versus null, `embedded`
// only when true), what the client reads (absent and null for optional keys, required keys
// named, enumeration words exact, `myStatus` lenient), and the client's reader-cache text having
// the engine's length.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvex_protocol/reader.hpp"

namespace json = parvex_base::json;
namespace rd = parvex_protocol::reader;
namespace snap = parvex_protocol::snapshot;

namespace {

nlohmann::json reader_records_parse(std::string_view text) {
    auto v = json::parse(text, json::Duplicates::LastWins);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : nlohmann::json();
}

rd::MailMessage reader_records_a_message(std::string id) {
    rd::MailMessage m;
    m.id = std::move(id);
    m.from = "Ann Example";
    m.email = "ann@example.com";
    m.to = "Bob <bob@example.com>";
    m.date = -5;
    m.body = "Hello\tthere \"quoted\" \x01 caf\xc3\xa9";
    m.body_total = 30;
    m.content_key = "m1:3:false";
    m.reply.to = "Ann Example <ann@example.com>";
    m.reply.people = {{"Ann Example", "ann@example.com"}};
    return m;
}

rd::ThreadResult reader_records_a_result() {
    rd::ThreadResult t;
    t.account_id = "gmail:bob@example.com";
    t.revision = 41;
    t.thread.id = "t1";
    t.thread.subject = "Plans";
    t.thread.snippet = "Let us meet";
    t.thread.labels = {"INBOX"};
    t.thread.active_labels = std::vector<std::string>{"INBOX"};
    t.thread.has_active_messages = true;
    t.thread.reminder = snap::Reminder{10, snap::ReminderRule::IfNoReply, "m1", 5};
    auto m = reader_records_a_message("m1");
    m.to_people = {{"Bob", "bob@example.com"}};
    m.labels = std::vector<std::string>{};
    m.content_version = 0;
    m.content_state = rd::ContentState::Pending;
    rd::MailAttachment a;
    a.id = "inline:1.2";
    a.message_id = "m1";
    a.name = "logo.png";
    a.size = 42;
    a.embedded = true;
    a.content_id = "logo";
    m.attachments = {a};
    m.attachment_total = 1;
    m.attachment_embedded_total = 1;
    rd::CalendarInvite invite;
    invite.uid = "uid-1";
    invite.summary = "Lunch";
    invite.start = 1;
    invite.end = 2;
    invite.organizer.email = "org@example.com";
    invite.my_status = rd::InviteReply::Tentative;
    m.invite = invite;
    m.reply_all = rd::ReplyTargets{"Ann", "Cy <cy@example.com>", {{"Ann", "a@x"}, {"Cy", "c@x"}}};
    t.thread.messages = {m, reader_records_a_message("m2")};
    t.total_messages = 5;
    t.has_earlier = true;
    t.truncated = true;
    t.oldest_message_id = "m1";
    rd::OutgoingMessage o;
    o.draft_id = "d1";
    o.state = rd::OutgoingState::Held;
    o.undo_until = 99;
    o.email = "bob@example.com";
    o.to = "ann@example.com";
    o.subject = "Re: Plans";
    o.body = "Sure";
    o.attachments = {"a.pdf"};
    o.date = 7;
    t.outgoing = {o};
    return t;
}

}  // namespace

TEST(ReaderRecords, EngineTextKeepsKeysInByteOrderAndReadsBackEqual) {
    const auto t = reader_records_a_result();
    const std::string text = json::to_text(t);
    EXPECT_EQ(text, json::dump(json::to_value(t)));
    auto back = json::read<rd::ThreadResult>(reader_records_parse(text));
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, t);
}

TEST(ReaderRecords, ClientCacheTextHasTheEngineLength) {
    auto t = reader_records_a_result();
    json::TextWriter client;
    rd::write_field_order(client, t);
    EXPECT_EQ(client.text().size(), json::to_text(t).size());
    EXPECT_NE(client.text(), json::to_text(t));
    // The same record read back from the client's text.
    auto back = json::read<rd::ThreadResult>(reader_records_parse(client.text()));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, t);

    t.draft = snap::RowDraft{"d", 1, "r", "p"};
    t.oldest_message_id.reset();
    t.thread.messages.clear();
    json::TextWriter client2;
    rd::write_field_order(client2, t);
    EXPECT_EQ(client2.text().size(), json::to_text(t).size());
}

TEST(ReaderRecords, OptionalMembersAreLeftOutOrNullAsEachRecordSays) {
    rd::ThreadResult t;
    t.thread.id = "t";
    t.thread.messages = {reader_records_a_message("m")};
    const auto v = json::to_value(t);
    EXPECT_TRUE(v.at("draft").is_null());
    EXPECT_TRUE(v.at("oldestMessageId").is_null());
    EXPECT_TRUE(v.at("outgoing").is_array());
    const auto& m = v.at("thread").at("messages").at(0);
    for (const char* key : {"toPeople", "cc", "labels", "historyId", "contentVersion",
                            "contentState", "document", "avatarPng", "invite", "replyAll",
                            "imageSender", "listId"})
        EXPECT_FALSE(m.contains(key)) << key;
    EXPECT_TRUE(m.at("attachments").is_array());
    EXPECT_FALSE(m.at("reply").contains("cc"));
    EXPECT_TRUE(m.at("reply").at("people").is_array());
}

TEST(ReaderRecords, AttachmentEmbeddedIsWrittenOnlyWhenTrue) {
    rd::MailAttachment a{"x", "m", "n", 1};
    EXPECT_FALSE(json::to_value(a).contains("embedded"));
    a.embedded = true;
    EXPECT_EQ(json::to_value(a).at("embedded"), true);

    struct Case {
        const char* text;
        bool ok;
        bool embedded;
    };
    const Case cases[] = {
        {R"({"id":"x","name":"n","size":1})", true, false},
        {R"({"id":"x","name":"n","size":1,"embedded":false})", true, false},
        {R"({"id":"x","name":"n","size":1,"embedded":true})", true, true},
        {R"({"id":"x","name":"n","size":1,"embedded":null})", false, false},
        {R"({"id":"x","name":"n","size":-1})", false, false},
        {R"({"id":"x","name":"n","size":1.5})", false, false},
    };
    for (const auto& c : cases) {
        auto r = json::read<rd::MailAttachment>(reader_records_parse(c.text));
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (r.ok()) {
            EXPECT_EQ(r->embedded, c.embedded) << c.text;
            EXPECT_FALSE(r->message_id) << c.text;
        }
    }
}

TEST(ReaderRecords, MessageReadingFollowsTheClientRules) {
    const std::string base = json::to_text(reader_records_a_message("m"));
    auto with = [&](const std::string& patch) {
        auto v = reader_records_parse(base);
        v.merge_patch(reader_records_parse(patch));
        return v;
    };
    auto without = [&](std::initializer_list<const char*> keys) {
        auto v = reader_records_parse(base);
        for (const char* k : keys)
            v.erase(k);
        return v;
    };
    struct Case {
        const char* name;
        nlohmann::json value;
        bool ok;
        std::string error_has;
    };
    const Case cases[] = {
        {"toPeople empty list", with(R"({"toPeople":[]})"), true, ""},
        {"toPeople null", [&] { auto v = reader_records_parse(base); v["toPeople"] = nullptr; return v; }(),
         false, "toPeople"},
        {"labels null", [&] { auto v = reader_records_parse(base); v["labels"] = nullptr; return v; }(), true,
         ""},
        {"contentVersion 0", with(R"({"contentVersion":0})"), true, ""},
        {"contentVersion 256", with(R"({"contentVersion":256})"), false, "contentVersion"},
        {"contentState wrong case", with(R"({"contentState":"Oversized"})"), false,
         "contentState"},
        {"unknown key", with(R"({"somethingNew":{"a":[1,2]}})"), true, ""},
        {"no trackers", without({"trackers"}), false, "trackers"},
        {"no date and body", without({"date", "body"}), false, "`date`"},
        {"bodyTotal 12.0", with(R"({"bodyTotal":12.0})"), false, "bodyTotal"},
        {"reply null", [&] { auto v = reader_records_parse(base); v["reply"] = nullptr; return v; }(), false,
         "reply"},
        {"replyAll null", [&] { auto v = reader_records_parse(base); v["replyAll"] = nullptr; return v; }(),
         true, ""},
    };
    for (const auto& c : cases) {
        auto r = json::read<rd::MailMessage>(c.value);
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (!r.ok() && !c.error_has.empty()) {
            EXPECT_NE(r.error().to_string().find(c.error_has), std::string::npos)
                << c.name << ": " << r.error().to_string();
        }
    }
    auto labels = json::read<rd::MailMessage>(with(R"({"labels":[]})"));
    ASSERT_TRUE(labels.ok());
    ASSERT_TRUE(labels->labels.has_value());
    EXPECT_TRUE(labels->labels->empty());
    EXPECT_NE(json::to_text(*labels).find(R"("labels":[])"), std::string::npos);
    auto zero = json::read<rd::MailMessage>(with(R"({"contentVersion":0})"));
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->content_version, std::optional<std::uint8_t>(0));
}

TEST(ReaderRecords, InviteAnswerIsReadLenientlyAndMethodStrictly) {
    EXPECT_EQ(rd::known("accepted"), rd::InviteReply::Accepted);
    EXPECT_EQ(rd::known("Tentative"), rd::InviteReply::Tentative);
    EXPECT_EQ(rd::known("DECLINED"), rd::InviteReply::Declined);
    EXPECT_EQ(rd::known(" ACCEPTED"), std::nullopt);
    EXPECT_EQ(rd::known("NEEDS-ACTION"), std::nullopt);
    EXPECT_EQ(rd::known(""), std::nullopt);

    rd::CalendarInvite c;
    c.uid = "u";
    c.summary = "s";
    c.organizer.email = "o@x";
    const auto base = json::to_value(c);
    EXPECT_FALSE(base.contains("myStatus"));
    struct Case {
        nlohmann::json my_status;
        bool ok;
        std::optional<rd::InviteReply> expect;
    };
    const Case cases[] = {
        {"accepted", true, rd::InviteReply::Accepted},
        {"NEEDS-ACTION", true, std::nullopt},
        {"", true, std::nullopt},
        {nullptr, true, std::nullopt},
        {1, false, std::nullopt},
        {true, false, std::nullopt},
    };
    for (const auto& k : cases) {
        auto v = base;
        v["myStatus"] = k.my_status;
        auto r = json::read<rd::CalendarInvite>(v);
        EXPECT_EQ(r.ok(), k.ok) << k.my_status.dump();
        if (r.ok()) {
            EXPECT_EQ(r->my_status, k.expect) << k.my_status.dump();
        }
    }
    for (const char* method : {"request", "Request", "cancel"}) {
        auto v = base;
        v["method"] = method;
        EXPECT_FALSE(json::read<rd::CalendarInvite>(v).ok()) << method;
    }
    auto v = base;
    v.erase("replyDraftExists");
    auto r = json::read<rd::CalendarInvite>(v);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->reply_draft_exists);
    v["replyDraftExists"] = nullptr;
    EXPECT_FALSE(json::read<rd::CalendarInvite>(v).ok());
}

TEST(ReaderRecords, ThreadResultRefusesMissingOrNullRequiredLists) {
    const auto base = json::to_value(reader_records_a_result());
    for (const char* key : {"outgoing", "thread", "revision"}) {
        auto v = base;
        v.erase(key);
        EXPECT_FALSE(json::read<rd::ThreadResult>(v).ok()) << key;
    }
    auto v = base;
    v["thread"]["labels"] = nullptr;
    EXPECT_FALSE(json::read<rd::ThreadResult>(v).ok());
    v = base;
    v["draft"] = nullptr;
    v.erase("oldestMessageId");
    EXPECT_TRUE(json::read<rd::ThreadResult>(v).ok());
    v = base;
    v["outgoing"][0]["state"] = "Held";
    auto bad = json::read<rd::ThreadResult>(v);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().to_string().find("held"), std::string::npos);
    v = base;
    v["outgoing"][0]["undoUntil"] = nullptr;
    auto no_deadline = json::read<rd::ThreadResult>(v);
    ASSERT_TRUE(no_deadline.ok());
    EXPECT_FALSE(no_deadline->outgoing[0].undo_until);
}

TEST(ReaderRecords, MessageBodyAndAttachmentAnswersWriteEveryKey) {
    parvex_protocol::message::MessageBody b{"acc", 3, "t", "m", std::string(500000, 'x')};
    const auto v = json::to_value(b);
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(v.at("body").get_ref<const std::string&>().size(), 500000u);
    rd::MessageAttachmentsResult a{"acc", 3, "t", "m", {}, 0};
    EXPECT_EQ(json::to_text(a),
              R"({"accountId":"acc","attachments":[],"embeddedTotal":0,"messageId":"m",)"
              R"("revision":3,"threadId":"t"})");
}
