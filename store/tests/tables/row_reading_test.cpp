// Stored conversations are read straight into the model when their rows hold what this store
// writes, and through JSON values otherwise. Both ways answer alike for any stored row: the same
// conversation, or the same failure; the first way only ever passes a row on to the second.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_store/mailbox.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::Attachment;
using parvex_model::mail::Reminder;
using parvex_model::mail::ReminderRule;
using parvex_model::mail::Thread;

constexpr const char* kThreadData = R"({"id":"t","snippet":"Hi there","subject":"Plans"})";
constexpr const char* kData =
    R"({"attachments":[],"date":5,"email":"ann@example.com","from":"Ann","id":"m0",)"
    R"("labels":["INBOX"],"to":"me@example.com"})";
constexpr const char* kContent = R"({"attachments":[],"body":"Hello","contentState":null})";

struct StoredMessage {
    std::string data;
    std::optional<std::string> content;
};

// One stored conversation "t", as raw rows.
struct StoredCase {
    const char* what;
    std::string thread_data = kThreadData;
    std::vector<StoredMessage> messages = {{kData, kContent}};
    bool snippet_decoded = true;
    bool readable = true;  // reads whole as a conversation
    // Of the two reads (the whole conversation, and a list's metadata without the content),
    // those that take the first way.
    int direct = 2;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string data_with(const std::string& from, const std::string& to) {
    return replaced(kData, from, to);
}

std::vector<StoredCase> stored_cases() {
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    return {
        {.what = "as written"},
        {.what = "escapes",
         .thread_data = replaced(kThreadData, "Plans", R"(Pl\u00e9ns \ud83d\ude00 \"q\" \\ \/)"),
         .messages = {{data_with("\"Ann\"", R"("Ann\n\tB\u0000")"), kContent}}},
        {.what = "escaped member name",
         .messages = {{data_with("\"id\"", R"("\u0069d")"), kContent}}},
        {.what = "white space between tokens",
         .thread_data = " \n{ \"id\" : \"t\" ,\t\"snippet\":\"s\",\r\"subject\" : \"x\" } ",
         .messages = {{data_with("\"date\":5", "\"date\" :\n 5 "), " " + std::string(kContent)}}},
        {.what = "unknown members anywhere",
         .thread_data = replaced(kThreadData, "{", R"({"extra":{"a":[1,{"b":null}],"c":true},)"),
         .messages = {{data_with("\"attachments\":[]",
                                 R"("attachments":[{"id":"a","messageId":"m0","name":"n",)"
                                 R"("size":3,"inline":true,"x":[-1,"y",false]}],"z":{})"),
                       kContent}}},
        {.what = "repeated member",
         .messages = {{data_with("\"from\":\"Ann\"", R"("from":"Ann","from":"Bob")"), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "repeated member inside an unknown one",
         .messages = {{data_with("\"to\"", R"("x":{"a":1,"a":2},"to")"), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "lone surrogate",
         .messages = {{data_with("\"Ann\"", R"("\ud800")"), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "bytes that are not UTF-8",
         .messages = {{data_with("\"Ann\"", "\"A\xff\""), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "a fraction",
         .messages = {{data_with("\"date\":5", "\"date\":5.0"), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "an exponent",
         .messages = {{data_with("\"date\":5", "\"date\":5e0"), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "negative zero", .messages = {{data_with("\"date\":5", "\"date\":-0"), kContent}}},
        {.what = "the smallest date",
         .messages = {{data_with("\"date\":5", "\"date\":-9223372036854775808"), kContent}}},
        {.what = "a date out of range",
         .messages = {{data_with("\"date\":5", "\"date\":9223372036854775808"), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "the largest size",
         .messages = {{data_with("\"attachments\":[]",
                                 R"("attachments":[{"id":"a","messageId":"m0","name":"n",)"
                                 R"("size":18446744073709551615}])"),
                       kContent}}},
        {.what = "a content version out of range",
         .messages = {{data_with("\"date\":5", "\"contentVersion\":256,\"date\":5"), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "labels null", .messages = {{data_with("[\"INBOX\"]", "null"), kContent}}},
        {.what = "embedded null in a list the content replaces",
         .messages = {{data_with("\"attachments\":[]",
                                 R"("attachments":[{"id":"a","messageId":"m0","name":"n",)"
                                 R"("size":1,"embedded":null}])"),
                       kContent}},
         .direct = 0},
        {.what = "a missing recipient",
         .messages = {{data_with(",\"to\":\"me@example.com\"", ""), kContent}},
         .readable = false,
         .direct = 0},
        // A list reads the data of rows that begin as this store writes them without SQLite:
        // one that then breaks off is skipped like any unreadable row, while elsewhere SQLite
        // still fails the list on it.
        {.what = "data broken off",
         .messages = {{std::string(kData).substr(0, 40), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "data broken off in another order",
         .messages = {{R"({"date":5,"attachments":[],"email":"ann@)", kContent}},
         .readable = false,
         .direct = 0},
        {.what = "text after the object",
         .messages = {{std::string(kData) + "x", kContent}},
         .readable = false,
         .direct = 0},
        {.what = "a message without an id",
         .messages = {{data_with("\"m0\"", "\"\""), kContent}},
         .readable = false,
         .direct = 0},
        {.what = "deep unknown members",
         .messages = {{data_with("\"to\"", "\"x\":" + deep + ",\"to\""), kContent}},
         .direct = 0},
        {.what = "blank HTML in the content",
         .messages = {{kData, R"({"attachments":[],"body":"Hello","html":" \n\t"})"}}},
        {.what = "HTML in the content",
         .messages = {{kData, R"({"attachments":[],"body":"Hello","html":"<p>Hi</p>"})"}}},
        {.what = "null members in the content",
         .messages = {{kData,
                       R"({"attachments":null,"body":"B","contentState":null,"html":null})"}}},
        {.what = "a null body in the content",
         .messages = {{kData, R"({"attachments":[],"body":null})"}},
         .readable = false,
         .direct = 1},
        {.what = "a content state",
         .messages = {{kData, R"({"attachments":[],"body":"","contentState":"pending"})"}}},
        {.what = "an unknown content state",
         .messages = {{kData, R"({"attachments":[],"body":"","contentState":"later"})"}},
         .readable = false,
         .direct = 1},
        {.what = "an unknown member in the content",
         .messages = {{kData, R"({"attachments":[],"body":"B","other":1})"}},
         .direct = 1},
        {.what = "content that is not an object",
         .messages = {{data_with("\"date\"", "\"body\":\"kept\",\"date\""), "[]"}},
         .direct = 1},
        {.what = "no content", .messages = {{kData, std::nullopt}}},
        {.what = "no content and a body in the data",
         .messages = {{data_with("\"date\"", "\"body\":\"kept\",\"date\""), std::nullopt}}},
        {.what = "data in the array form",
         .messages = {{R"(["m0","Ann","ann@example.com",null,"me@example.com",null,null,null,)"
                       R"(null,null,null,["INBOX"],null,5,"Hi"])",
                       std::nullopt}},
         .direct = 0},
        {
            .what = "a reminder",
            .thread_data = replaced(kThreadData, "{",
                                    R"({"reminder":{"at":9,"baselineDate":3,"rule":"if-no-reply"},)"
                                    R"("muted":true,"snoozedUntil":null,"remindedAt":4,)"),
        },
        {.what = "a reminder rule in the object form",
         .thread_data = replaced(
             kThreadData, "{", R"({"reminder":{"at":9,"baselineDate":3,"rule":{"always":null}},)"),
         .direct = 0},
        {.what = "a reminder without its date",
         .thread_data = replaced(kThreadData, "{", R"({"reminder":{"at":9,"rule":"always"},)"),
         .readable = false,
         .direct = 0},
        {.what = "a flag of the wrong type",
         .thread_data = replaced(kThreadData, "{", R"({"muted":"yes",)"),
         .readable = false,
         .direct = 0},
        {.what = "a snippet stored encoded",
         .thread_data = replaced(kThreadData, "Hi there", "a &amp; b"),
         .snippet_decoded = false},
        {.what = "two messages",
         .messages = {{kData, kContent},
                      {replaced(data_with("\"m0\"", "\"m1\""), "\"date\":5", "\"date\":7"),
                       R"({"attachments":[],"body":"Second"})"}}},
    };
}

// The result of one read, comparable between the two ways.
struct Outcome {
    bool ok = false;
    std::optional<Thread> thread;
    std::string error;
    bool listed_ok = false;
    std::vector<Thread> listed;
    std::vector<std::string> skipped;
    bool operator==(const Outcome&) const = default;
};

class RowReadingTest : public testing::MigratedDatabaseTest {
  protected:
    void TearDown() override { mailbox::set_direct_row_reading(true); }

    void store_case(const StoredCase& c) {
        exec("DELETE FROM labels; DELETE FROM messages; DELETE FROM threads;");
        ASSERT_TRUE(db_.execute("INSERT INTO threads (account_id, id, data, snippet_decoded) "
                                "VALUES ('a', 't', ?1, ?2)",
                                c.thread_data, static_cast<std::int64_t>(c.snippet_decoded))
                        .ok());
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const auto& m = c.messages[i];
            auto put = db_.execute(
                "INSERT INTO messages (account_id, id, thread_id, data, "
                "content) VALUES ('a', ?1, 't', ?2, ?3)",
                "m" + std::to_string(i), m.data, m.content);
            ASSERT_TRUE(put.ok()) << put.error().message();
        }
        exec("INSERT INTO labels VALUES ('a', 't', 'INBOX'), ('a', 't', 'UNREAD')");
    }

    // The whole conversation, and the metadata of a list holding it.
    Outcome read_both(bool direct) {
        mailbox::set_direct_row_reading(direct);
        Outcome out;
        auto one = mailbox::read_thread(db_, "a", "t");
        out.ok = one.ok();
        if (one.ok())
            out.thread = std::move(one).value();
        else
            out.error = one.error().message();
        auto list = mailbox::read_threads(db_, "a", std::nullopt, true, &out.skipped);
        out.listed_ok = list.ok();
        if (list.ok())
            out.listed = std::move(list).value();
        else
            out.error += " / " + list.error().message();
        return out;
    }
};

TEST_F(RowReadingTest, EveryStoredRowReadsAlikeBothWays) {
    for (const auto& c : stored_cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(store_case(c));
        const Outcome general = read_both(false);
        const auto before = mailbox::direct_row_reads();
        const Outcome direct = read_both(true);
        EXPECT_EQ(direct, general);
        EXPECT_EQ(general.ok && general.thread.has_value(), c.readable) << general.error;
        EXPECT_EQ(mailbox::direct_row_reads() - before, static_cast<std::uint64_t>(c.direct));
    }
}

// A list skips a conversation whose message data begins as written and then breaks off; data
// in another order is still looked into by SQLite, which fails the list on it.
TEST_F(RowReadingTest, ListsSkipDataThatBreaksOff) {
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct);
        ASSERT_NO_FATAL_FAILURE(store_case(
            {.what = "as written", .messages = {{std::string(kData).substr(0, 40), kContent}}}));
        Outcome read = read_both(direct);
        EXPECT_TRUE(read.listed_ok);
        EXPECT_TRUE(read.listed.empty());
        EXPECT_EQ(read.skipped, std::vector<std::string>{"t"});
        ASSERT_NO_FATAL_FAILURE(
            store_case({.what = "another order",
                        .messages = {{R"({"date":5,"attachments":[],"email":"ann@)", kContent}}}));
        read = read_both(direct);
        EXPECT_FALSE(read.listed_ok);
    }
}

// Pins the answers of the first way where the store's rules shape them.
TEST_F(RowReadingTest, DirectReadsKeepTheStoredRules) {
    auto read = [&](const StoredCase& c) {
        store_case(c);
        return mailbox::read_thread(db_, "a", "t");
    };
    auto html = read({.what = "blank HTML",
                      .messages = {{kData, R"({"attachments":[],"body":"B","html":" \n"})"}}});
    ASSERT_TRUE(html.ok() && *html);
    EXPECT_EQ((*html)->messages[0].html, std::nullopt);

    auto deferred = read({.what = "no content", .messages = {{kData, std::nullopt}}});
    ASSERT_TRUE(deferred.ok() && *deferred);
    EXPECT_EQ((*deferred)->messages[0].body, "");
    EXPECT_EQ((*deferred)->messages[0].content_state, parvex_model::mail::ContentState::Deferred);

    auto encoded = read({.what = "encoded",
                         .thread_data = replaced(kThreadData, "Hi there", "a &amp; b"),
                         .snippet_decoded = false});
    ASSERT_TRUE(encoded.ok() && *encoded);
    EXPECT_EQ((*encoded)->snippet, "a & b");
    EXPECT_EQ((*encoded)->labels, (std::vector<std::string>{"INBOX", "UNREAD"}));

    auto reminded =
        read({.what = "reminder",
              .thread_data = replaced(kThreadData, "{",
                                      R"({"reminder":{"at":9,"baselineDate":3,)"
                                      R"("baselineMessageId":"m0","rule":"if-no-reply"},)")});
    ASSERT_TRUE(reminded.ok() && *reminded);
    EXPECT_EQ((*reminded)->reminder, (Reminder{9, ReminderRule::IfNoReply, "m0", 3}));
}

// A list read carries each message's attachments without their inline bytes, also where the
// list sits in the content of an older row.
TEST_F(RowReadingTest, ListReadsLeaveInlineBytesOut) {
    const std::string listed =
        R"([{"id":"a","messageId":"m0","name":"p.png","size":4,"inlineData":"QUFB","embedded":true}])";
    for (const bool in_content : {false, true}) {
        SCOPED_TRACE(in_content);
        StoredCase c{.what = "older row"};
        const std::string content =
            replaced(kContent, "\"attachments\":[]", "\"attachments\":" + listed);
        c.messages = {{in_content ? replaced(kData, "\"attachments\":[],", "")
                                  : data_with("\"attachments\":[]", "\"attachments\":" + listed),
                       content}};
        ASSERT_NO_FATAL_FAILURE(store_case(c));
        for (const bool direct : {false, true}) {
            mailbox::set_direct_row_reading(direct);
            auto list = mailbox::read_threads(db_, "a", std::nullopt, true);
            ASSERT_TRUE(list.ok()) << list.error().message();
            ASSERT_EQ(list->size(), 1u);
            ASSERT_EQ(list->front().messages[0].attachments.size(), 1u);
            const Attachment& a = list->front().messages[0].attachments[0];
            EXPECT_EQ(a.name, "p.png");
            EXPECT_TRUE(a.embedded);
            // Inside the data the bytes are the row's own (rows this store writes keep none
            // there); out of the content they are left behind.
            EXPECT_EQ(a.inline_data,
                      in_content ? std::nullopt : std::optional<std::string>("QUFB"));
        }
    }
}

}  // namespace
}  // namespace parvex_store
