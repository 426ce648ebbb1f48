// Inline attachment bytes kept apart from the message rows: what is stored, what reads back,
// what a write leaves alone, the size limit and cache figures they still count in, and the move
// of bytes that older versions kept inside the content.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_base/json_read.hpp"
#include "parvex_store/mailbox.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::Attachment;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using testing::message;
using testing::thread;

Attachment inline_attachment(const std::string& id, const std::string& message_id,
                             std::optional<std::string> bytes) {
    Attachment a;
    a.id = id;
    a.message_id = message_id;
    a.name = id + ".png";
    a.size = bytes ? bytes->size() : 0;
    a.content_type = "image/png";
    a.inline_data = std::move(bytes);
    return a;
}

// A conversation of two messages: the first carries a plain attachment, an inline image and an
// attachment without bytes; the second has none.
Thread pictured(const std::string& id, const std::string& picture) {
    Thread t = thread(id, {message(id + "-m1", 100, "Look at this"), message(id + "-m2", 200)},
                      {"INBOX", "UNREAD"});
    auto& m = t.messages[0];
    m.html = "<p><img src=\"cid:pic\"></p>";
    m.attachments.push_back(inline_attachment("a1", m.id, "AAAA"));
    m.attachments.push_back(inline_attachment("a2", m.id, picture));
    m.attachments.push_back(inline_attachment("a3", m.id, std::nullopt));
    return t;
}

class InlineBytesTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
    }
    StoreResult<void> put(const Thread& t) {
        return store().blocking_atomic(
            [t](Connection& db) { return mailbox::put_thread(db, "a", t); });
    }
    std::optional<Thread> read(const std::string& id) {
        auto r = store().blocking_with(
            [id](Connection& db) { return mailbox::read_thread(db, "a", id); });
        return ok(std::move(r));
    }
    // The rows of a query as texts joined by '|'.
    std::vector<std::string> rows(const std::string& sql) {
        auto r =
            store().blocking_with([sql](Connection& db) -> StoreResult<std::vector<std::string>> {
                PARVEX_TRY(stmt, db.prepare_uncached(sql));
                std::vector<std::string> out;
                for (;;) {
                    PARVEX_TRY(row, stmt.step());
                    if (!row)
                        break;
                    std::string line;
                    for (int c = 0; c < stmt.column_count(); ++c)
                        line += (c > 0 ? "|" : "") + stmt.opt_text(c).value_or("NULL");
                    out.push_back(std::move(line));
                }
                return out;
            });
        return ok(std::move(r));
    }
    // Counts every insert, update and delete of a stored inline byte row from now on.
    void count_inline_writes() {
        sql(R"sql(
            CREATE TEMP TABLE IF NOT EXISTS inline_writes (n INTEGER NOT NULL);
            DELETE FROM inline_writes;
            INSERT INTO inline_writes VALUES (0);
            CREATE TEMP TRIGGER IF NOT EXISTS inline_written_insert
                AFTER INSERT ON main.message_inline_data
                BEGIN UPDATE inline_writes SET n = n + 1; END;
            CREATE TEMP TRIGGER IF NOT EXISTS inline_written_update
                AFTER UPDATE ON main.message_inline_data
                BEGIN UPDATE inline_writes SET n = n + 1; END;
            CREATE TEMP TRIGGER IF NOT EXISTS inline_written_delete
                AFTER DELETE ON main.message_inline_data
                BEGIN UPDATE inline_writes SET n = n + 1; END;
        )sql");
    }
    std::int64_t inline_writes() { return number("SELECT n FROM inline_writes"); }
};

TEST_F(InlineBytesTest, BytesAreStoredApartAndReadBackWhole) {
    const Thread t = pictured("t1", std::string(5000, 'Q'));
    ASSERT_TRUE(put(t).ok());
    // The message rows say which attachments have bytes; only the table holds them.
    EXPECT_EQ(rows("SELECT message_id, position, length(data) FROM message_inline_data ORDER BY "
                   "message_id, position"),
              (std::vector<std::string>{"t1-m1|0|4", "t1-m1|1|5000"}));
    EXPECT_EQ(number("SELECT count(*) FROM messages WHERE instr(content, 'inlineData') > 0 OR "
                     "instr(data, 'inlineData') > 0"),
              0);
    EXPECT_EQ(rows("SELECT json_extract(content, '$.attachments[0].inline'), "
                   "json_extract(content, '$.attachments[2].inline'), "
                   "json_extract(data, '$.attachments[1].inline') FROM messages WHERE id = "
                   "'t1-m1'"),
              (std::vector<std::string>{"1|NULL|1"}));
    // A full read gives the conversation as written; a list read gives no bytes.
    EXPECT_EQ(read("t1"), std::optional<Thread>(t));
    auto listed = store().blocking_with([](Connection& db) {
        return mailbox::read_threads(db, "a", std::vector<std::string>{"t1"}, true);
    });
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    for (const auto& a : listed->front().messages[0].attachments)
        EXPECT_FALSE(a.inline_data.has_value()) << a.id;
    // One message read alone has its bytes too.
    auto one = store().blocking_with(
        [](Connection& db) { return mailbox::read_thread_message(db, "a", "t1", "t1-m1"); });
    ASSERT_TRUE(one.ok());
    ASSERT_TRUE(one->has_value());
    EXPECT_EQ(**one, t.messages[0]);
}

TEST_F(InlineBytesTest, ChangesOfLabelsLeaveTheBytesAloneAndChangesOfBytesReachThem) {
    const Thread t = pictured("t1", std::string(5000, 'Q'));
    ASSERT_TRUE(put(t).ok());
    count_inline_writes();

    // Labels, read state and the same conversation again: no byte row is touched.
    Thread starred = t;
    starred.labels = {"INBOX", "STARRED"};
    starred.messages[0].labels = std::vector<std::string>{"INBOX", "STARRED"};
    ASSERT_TRUE(put(starred).ok());
    ASSERT_TRUE(put(starred).ok());
    EXPECT_EQ(inline_writes(), 0);
    EXPECT_EQ(read("t1"), std::optional<Thread>(starred));

    struct Case {
        const char* name;
        void (*change)(Thread&);
        std::vector<std::string> stored;  // position and length per stored row
    };
    const Case cases[] = {
        {"same length, other bytes",
         [](Thread& c) { c.messages[0].attachments[1].inline_data = std::string(5000, 'R'); },
         {"0|4", "1|5000"}},
        // Long bytes are compared piece by piece: a change anywhere in them counts.
        {"a longer picture",
         [](Thread& c) { c.messages[0].attachments[1].inline_data = std::string(40000, 'R'); },
         {"0|4", "1|40000"}},
        {"one byte changed in a later piece",
         [](Thread& c) { (*c.messages[0].attachments[1].inline_data)[20000] = 'S'; },
         {"0|4", "1|40000"}},
        {"the last byte changed",
         [](Thread& c) { c.messages[0].attachments[1].inline_data->back() = 'T'; },
         {"0|4", "1|40000"}},
        {"the picture before",
         [](Thread& c) { c.messages[0].attachments[1].inline_data = std::string(5000, 'R'); },
         {"0|4", "1|5000"}},
        {"other length",
         [](Thread& c) { c.messages[0].attachments[0].inline_data = "AAAAAAAA"; },
         {"0|8", "1|5000"}},
        {"bytes dropped",
         [](Thread& c) { c.messages[0].attachments[1].inline_data.reset(); },
         {"0|8"}},
        {"bytes added",
         [](Thread& c) { c.messages[0].attachments[2].inline_data = "Zm9v"; },
         {"0|8", "2|4"}},
        {"attachment removed",
         [](Thread& c) { c.messages[0].attachments.erase(c.messages[0].attachments.begin()); },
         {"1|4"}},
        {"a message added before",
         [](Thread& c) { c.messages.insert(c.messages.begin(), message("t1-m0", 50)); },
         {"1|4"}},
    };
    Thread current = starred;
    for (const auto& c : cases) {
        c.change(current);
        ASSERT_TRUE(put(current).ok()) << c.name;
        EXPECT_EQ(read("t1"), std::optional<Thread>(current)) << c.name;
        EXPECT_EQ(rows("SELECT position, length(data) FROM message_inline_data WHERE message_id = "
                       "'t1-m1' ORDER BY position"),
                  c.stored)
            << c.name;
    }
}

TEST_F(InlineBytesTest, BytesFollowTheirMessageAndGoWithIt) {
    ASSERT_TRUE(put(pictured("t1", "QUFB")).ok());
    ASSERT_TRUE(put(pictured("t2", "QkJC")).ok());
    // A message that moves to another conversation keeps its bytes there.
    Thread moved = pictured("t2", "QkJC");
    moved.messages.push_back(read("t1")->messages[0]);
    moved.messages.back().date = 300;
    ASSERT_TRUE(put(moved).ok());
    const auto after = read("t2");
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->messages.size(), 3u);
    for (const auto& m : moved.messages) {
        const auto found = std::find_if(after->messages.begin(), after->messages.end(),
                                        [&](const Message& s) { return s.id == m.id; });
        ASSERT_NE(found, after->messages.end()) << m.id;
        EXPECT_EQ(*found, m) << m.id;
    }
    EXPECT_EQ(read("t1")->messages.size(), 1u);
    // Deleting a conversation deletes the bytes of its messages.
    ASSERT_TRUE(
        store()
            .blocking_atomic([](Connection& db) { return mailbox::delete_thread(db, "a", "t2"); })
            .ok());
    EXPECT_EQ(number("SELECT count(*) FROM message_inline_data"), 0);
}

TEST_F(InlineBytesTest, DeferredContentKeepsTheStoredBytes) {
    const Thread t = pictured("t1", std::string(300, 'Q'));
    ASSERT_TRUE(put(t).ok());
    count_inline_writes();
    // A copy without content (as a metadata fetch gives) takes the stored body and bytes.
    Thread deferred = t;
    deferred.labels = {"INBOX"};
    for (auto& m : deferred.messages) {
        m.content_state = parvex_model::mail::ContentState::Deferred;
        m.body.clear();
        m.html.reset();
        for (auto& a : m.attachments)
            a.inline_data.reset();
    }
    ASSERT_TRUE(put(deferred).ok());
    Thread expected = t;
    expected.labels = {"INBOX"};
    EXPECT_EQ(read("t1"), std::optional<Thread>(expected));
    EXPECT_EQ(inline_writes(), 0);
}

// The size limit weighs the conversation as its compact JSON, inline bytes included as the writer
// writes them: plain base64 as it stands, other text escaped (invalid UTF-8 as U+FFFD).
TEST_F(InlineBytesTest, TheSizeLimitCountsInlineBytesAsWritten) {
    struct Case {
        const char* name;
        std::string bytes;  // repeated to fill the conversation up to the limit
    };
    const Case cases[] = {
        {"base64", "Q"},
        {"escaped quote", "\""},
        {"escaped backslash", "\\"},
        {"two-byte character", "\xC3\xA9"},
        {"invalid UTF-8", "\xFF"},
        {"control character", "\x01"},
    };
    for (const auto& c : cases) {
        Thread t = pictured("big", "");
        t.messages[0].body.clear();
        const std::size_t base = parvex_base::json::to_text(t).size();
        // How many bytes one repetition adds to the text.
        t.messages[0].attachments[1].inline_data = c.bytes;
        const std::size_t one = parvex_base::json::to_text(t).size() - base;
        const std::size_t times = (mailbox::kThreadByteLimit - base) / one;
        std::string filler;
        for (std::size_t i = 0; i < times; ++i)
            filler += c.bytes;
        t.messages[0].body.assign(mailbox::kThreadByteLimit - base - times * one, 'x');
        t.messages[0].attachments[1].inline_data = filler;
        ASSERT_EQ(parvex_base::json::to_text(t).size(), mailbox::kThreadByteLimit) << c.name;
        EXPECT_TRUE(put(t).ok()) << c.name;
        t.messages[0].body.push_back('x');
        auto r = put(t);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), StoreError{StoreError::ThreadTooLarge{}}) << c.name;
    }
}

// Text that is not UTF-8 is stored as U+FFFD, in the bytes as anywhere else.
TEST_F(InlineBytesTest, InvalidTextInTheBytesIsStoredAsWritten) {
    Thread t = pictured("t1",
                        "ab\xFF"
                        "cd");
    ASSERT_TRUE(put(t).ok());
    t.messages[0].attachments[1].inline_data =
        "ab\xEF\xBF\xBD"
        "cd";
    EXPECT_EQ(read("t1"), std::optional<Thread>(t));
}

// The cache counts a message's content as the text with its bytes inside (the sum of the lengths
// of the conversation row's texts and of every message's data and content), whatever the bytes
// hold and wherever in them a character the writer escapes sits.
TEST_F(InlineBytesTest, CacheBytesCountTheContentWithItsBytes) {
    std::vector<std::string> texts = {std::string(7000, 'Q'), "", "\x7f-_=09azAZ"};
    for (const std::string special : {"\"", "\\", "\x1f", "\n", "\xC3\xA9", "\xFF"}) {
        for (std::size_t at = 0; at < 10; ++at)
            texts.push_back(std::string(at, 'Q') + special + std::string(12, 'Q'));
        // Also inside and at the edges of the blocks that long bytes are checked in.
        for (const std::size_t at : {15, 16, 63, 64, 65, 127, 128, 191, 250})
            texts.push_back(std::string(at, 'Q') + special + std::string(70, 'Q'));
    }
    for (const auto& text : texts) {
        ASSERT_TRUE(put(pictured("t1", text)).ok()) << text;
        const Thread t = *read("t1");
        std::int64_t expected = number(
            "SELECT length(CAST(data AS BLOB)) + length(CAST(search_text AS BLOB)) + "
            "length(CAST(sender_text AS BLOB)) FROM threads WHERE id = 't1'");
        for (const auto& m : t.messages) {
            // The content as it is written with the bytes inside.
            nlohmann::json v = parvex_base::json::to_value(m);
            nlohmann::json content = nlohmann::json::object();
            content["attachments"] = v["attachments"];
            content["body"] = v["body"];
            content["contentState"] =
                v.contains("contentState") ? v["contentState"] : nlohmann::json();
            if (v.contains("html"))
                content["html"] = v["html"];
            expected += static_cast<std::int64_t>(parvex_base::json::dump(content).size());
            expected +=
                number("SELECT length(CAST(data AS BLOB)) FROM messages WHERE id = '" + m.id + "'");
        }
        EXPECT_EQ(number("SELECT cache_bytes FROM threads WHERE id = 't1'"), expected) << text;
    }
}

// A mailbox written by a version that kept the inline bytes inside `messages.content`: the
// conversations are written now, then their rows are put back into that layout and the schema
// version lowered, so that opening runs the migration.
class InlineBytesMigrationTest : public InlineBytesTest {
  protected:
    void to_older_layout() {
        auto r = store().blocking_atomic([](Connection& db) -> StoreResult<void> {
            std::vector<std::pair<std::string, std::string>> contents;  // id, content
            {
                PARVEX_TRY(stmt, db.prepare_uncached("SELECT id, content FROM messages"));
                for (;;) {
                    PARVEX_TRY(row, stmt.step());
                    if (!row)
                        break;
                    contents.emplace_back(stmt.text(0), stmt.text(1));
                }
            }
            for (auto& [id, text] : contents) {
                auto content = nlohmann::json::parse(text);
                for (std::size_t j = 0; j < content["attachments"].size(); ++j) {
                    auto& a = content["attachments"][j];
                    if (!a.contains("inline"))
                        continue;
                    a.erase("inline");
                    PARVEX_TRY(bytes, db.query_text("SELECT data FROM message_inline_data WHERE "
                                                    "message_id = ?1 AND position = ?2",
                                                    id, static_cast<std::int64_t>(j)));
                    a["inlineData"] = *bytes;
                }
                PARVEX_TRY_VOID(db.execute("UPDATE messages SET content = ?2 WHERE id = ?1", id,
                                           parvex_base::json::dump(content)));
            }
            return db.exec(
                "DROP TABLE message_inline_data; DROP TABLE thread_list_tally; DROP TABLE "
                "cache_totals; PRAGMA user_version = 11;");
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    void reopen() {
        store_.reset();
        auto s = Store::open(tmp_.data_dir());
        ASSERT_TRUE(s.ok()) << s.error().message();
        store_.emplace(std::move(s).value());
    }
};

TEST_F(InlineBytesMigrationTest, BytesKeptInsideTheContentMoveOutAndReadAlike) {
    const Thread pictures = pictured("t1", std::string(5000, 'Q'));
    const Thread plain = thread("t2", {message("t2-m1", 100)});
    ASSERT_TRUE(put(pictures).ok());
    ASSERT_TRUE(put(plain).ok());
    ASSERT_TRUE(put(pictured("t3", "QUFB")).ok());
    const auto contents = rows("SELECT id, content FROM messages ORDER BY id");
    const auto stored = rows("SELECT * FROM message_inline_data ORDER BY message_id, position");
    const auto totals = rows("SELECT * FROM cache_totals");
    const auto tally = rows("SELECT * FROM thread_list_tally ORDER BY 1, 2, 3, 4, 5, 6, 7, 8");
    ASSERT_NO_FATAL_FAILURE(to_older_layout());
    ASSERT_EQ(number("SELECT count(*) FROM messages WHERE instr(content, 'inlineData') > 0"), 2);
    // Rows the migration cannot read stay as they are (and read as they did).
    const std::string odd = R"({"attachments":[{"id":"x","inlineData":"AA","inlineData":"BB"}]})";
    sql("UPDATE messages SET content = '" + odd + "' WHERE id = 't3-m1'");

    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(number("PRAGMA user_version"), schema::kSchemaVersion);
    EXPECT_EQ(read("t1"), std::optional<Thread>(pictures));
    EXPECT_EQ(read("t2"), std::optional<Thread>(plain));
    // The rows are those a write of today leaves, and a rewrite changes none of them.
    auto now = rows("SELECT id, content FROM messages ORDER BY id");
    EXPECT_EQ(now[0], contents[0]);  // t1-m1
    EXPECT_EQ(now[1], contents[1]);  // t1-m2
    EXPECT_EQ(now[2], contents[2]);  // t2-m1
    EXPECT_EQ(now[3], "t3-m1|" + odd);
    EXPECT_EQ(rows("SELECT * FROM message_inline_data WHERE message_id LIKE 't1-%' ORDER BY "
                   "message_id, position"),
              std::vector<std::string>(stored.begin(), stored.begin() + 2));
    EXPECT_EQ(rows("SELECT * FROM cache_totals"), totals);
    EXPECT_EQ(rows("SELECT * FROM thread_list_tally ORDER BY 1, 2, 3, 4, 5, 6, 7, 8"), tally);
    count_inline_writes();
    ASSERT_TRUE(put(pictures).ok());
    EXPECT_EQ(inline_writes(), 0);
    EXPECT_EQ(rows("SELECT id, content FROM messages WHERE id = 't1-m1'"),
              std::vector<std::string>{contents[0]});
    auto broken =
        store().blocking_with([](Connection& db) { return mailbox::read_thread(db, "a", "t3"); });
    EXPECT_FALSE(broken.ok());
}

}  // namespace
}  // namespace parvex_store
