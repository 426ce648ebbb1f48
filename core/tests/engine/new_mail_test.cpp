#include "parvex_core/notifications/new_mail.hpp"

#include <parvex_model/unicode_text.hpp>

#include <gtest/gtest.h>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace engine_new_mail_test {

using namespace parvex_core::notifications;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_model::preferences::MailPreferences;

Message msg(std::string id, std::optional<std::vector<std::string>> labels,
            std::string email = "ann@example.org", std::string body = "Hello") {
    Message m;
    m.id = std::move(id);
    m.from = "Ann";
    m.email = std::move(email);
    m.to = "me@example.com";
    m.body = std::move(body);
    m.labels = std::move(labels);
    return m;
}

Thread thread(std::string id, std::vector<std::string> labels, std::vector<Message> messages) {
    Thread t;
    t.id = std::move(id);
    t.subject = "Subject " + t.id;
    t.snippet = "The snippet";
    t.labels = std::move(labels);
    t.messages = std::move(messages);
    return t;
}

std::vector<std::string> announced(const std::vector<Thread>& ts, const MailPreferences& p = {},
                                   std::set<std::string> skip = {}) {
    std::vector<std::string> ids;
    for (const auto& n : new_mail("acc", "Me@Example.com", skip, ts, p, {}, 1'700'000'000'000))
        ids.push_back(n.message_id);
    return ids;
}

TEST(NewMailTest, WhichMessagesAreAnnounced) {
    const std::vector<std::string> inbox_unread = {"INBOX", "UNREAD"};
    struct Case {
        const char* name;
        Message message;
        bool announced;
    };
    const Case cases[] = {
        {"unread inbox from another", msg("m", inbox_unread), true},
        {"sent", msg("m", std::vector<std::string>{"INBOX", "UNREAD", "SENT"}), false},
        {"draft", msg("m", std::vector<std::string>{"INBOX", "UNREAD", "DRAFT"}), false},
        {"read", msg("m", std::vector<std::string>{"INBOX"}), false},
        {"trashed on its own", msg("m", std::vector<std::string>{"INBOX", "UNREAD", "TRASH"}), false},
        {"own address in another case", msg("m", inbox_unread, "me@EXAMPLE.com"), false},
        {"no own labels, judged by the conversation's", msg("m", std::nullopt), true},
    };
    for (const auto& c : cases) {
        auto got = announced({thread("t", inbox_unread, {c.message})});
        EXPECT_EQ(got.size(), c.announced ? 1u : 0u) << c.name;
    }
    EXPECT_TRUE(announced({thread("t", inbox_unread, {msg("m", inbox_unread)})}, {}, {"m"}).empty());
}

TEST(NewMailTest, RecordFieldsAndPreview) {
    std::string words;
    for (int i = 0; i < 500; ++i)
        words += "wörd\n\t";
    auto t = thread("t", {"INBOX", "UNREAD"},
                    {msg("m1", std::nullopt, "a@x.org", ""), msg("m2", std::nullopt, "a@x.org", words),
                     msg("m3", std::nullopt, "a@x.org", "  ")});
    auto mail = new_mail("acc", "Me@Example.com", {}, {t}, {}, {}, 0);
    ASSERT_EQ(mail.size(), 3u);
    EXPECT_EQ(mail[0].id, "acc/m1");
    EXPECT_EQ(mail[0].title, "Ann");
    EXPECT_EQ(mail[0].body, "Subject t\nMe@Example.com");
    EXPECT_EQ(mail[0].account_email, "Me@Example.com");
    EXPECT_EQ(mail[0].preview, "");  // an earlier blank body stays blank
    EXPECT_EQ(parvex_model::unicode_text::char_count(mail[1].preview), 180u);
    EXPECT_EQ(mail[1].preview.substr(0, 10), "wörd wör");
    EXPECT_EQ(mail[2].preview, "The snippet");  // the last message falls back to the snippet
}

TEST(NewMailTest, NotifyForImportantAndCustomSplits) {
    MailPreferences important;
    important.notify_for = "important";
    auto trashed_important = thread(
        "t1", {"INBOX", "UNREAD"},
        {msg("m1", std::vector<std::string>{"INBOX", "UNREAD"}),
         msg("m2", std::vector<std::string>{"IMPORTANT", "TRASH"})});
    EXPECT_TRUE(announced({trashed_important}, important).empty());
    auto really = thread("t2", {"INBOX", "UNREAD", "IMPORTANT"}, {msg("m3", std::nullopt)});
    EXPECT_EQ(announced({really}, important), std::vector<std::string>{"m3"});

    MailPreferences split;
    split.splits.push_back({"s1", "Work", "from:boss@example.org", false, std::nullopt});
    split.notify_for = "custom:s1";
    auto from_boss = thread("t3", {"INBOX", "UNREAD"}, {msg("m4", std::nullopt, "boss@example.org")});
    auto other = thread("t4", {"INBOX", "UNREAD"}, {msg("m5", std::nullopt)});
    auto snoozed = from_boss;
    snoozed.id = "t5";
    snoozed.messages[0].id = "m6";
    snoozed.snoozed_until = 1;
    EXPECT_EQ(announced({from_boss, other, snoozed}, split), std::vector<std::string>{"m4"});
    split.notify_for = "custom:gone";
    EXPECT_EQ(announced({from_boss, other}, split), (std::vector<std::string>{"m4", "m5"}));
}

}  // namespace engine_new_mail_test
