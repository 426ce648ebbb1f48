// The sender lookup walks indexes and does part of its work in C++; its answers must stay those
// of the plain statements below, which read every message of the account.
#include <gtest/gtest.h>

#include <random>

#include "../support/fixture.hpp"
#include "../support/sender_printer.hpp"
#include "../support/threads.hpp"
#include "parvex_model/search.hpp"
#include "parvex_model/unicode_text.hpp"
#include "parvex_store/lookups.hpp"
#include "parvex_store/reads.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using search::Sender;
using search::Senders;

constexpr const char* kOutsideRemoved =
    "NOT EXISTS (SELECT 1 FROM json_each(COALESCE(json_extract(m.data,'$.labels'),(SELECT "
    "json_group_array(label_id) FROM labels WHERE account_id=m.account_id AND "
    "thread_id=m.thread_id))) WHERE value IN ('TRASH','SPAM'))";
constexpr const char* kAddress = "mailbox(json_extract(m.data,'$.email'))";
constexpr const char* kFilter = "address IS NOT NULL AND address<>?2 AND length(address)<=?3";

std::string pad(int n) {
    return "\n" + std::string(static_cast<std::size_t>(n), ' ');
}

std::string sender_rows(const std::string& condition) {
    return std::string("SELECT ") + kAddress +
           " AS address, COALESCE(json_extract(m.data,'$.from'),'') AS name," + pad(20) +
           "json_extract(m.data,'$.email') AS email, json_extract(m.data,'$.date') AS date," +
           pad(20) + "m.thread_id AS thread" + pad(13) +
           "FROM messages m WHERE m.account_id=?1 AND " + condition + " AND " + kOutsideRemoved;
}

std::string normalised(std::string_view text) {
    return parvex_model::search::exact_address(text).value_or(std::string{});
}

// The lookup as the plain statements state it.
StoreResult<std::vector<Sender>> reference(Connection& db, const std::string& account,
                                           const std::string& own, std::int64_t max_length,
                                           std::int64_t limit, const Senders& what) {
    std::string sql;
    std::vector<std::string> texts;
    if (const auto* list = std::get_if<Senders::Addresses>(&what.what)) {
        std::string placeholders;
        for (std::size_t i = 0; i < list->addresses.size(); ++i) {
            placeholders += (i > 0 ? ",?" : "?") + std::to_string(i + 4);
            texts.push_back(normalised(list->addresses[i]));
        }
        sql = "WITH theirs AS MATERIALIZED (" +
              sender_rows(std::string(kAddress) + " IN (" + placeholders + ")") + ")" + pad(17) +
              "SELECT name, email, max(date) AS last, count(DISTINCT thread) FROM theirs" +
              pad(17) + "WHERE " + kFilter +
              " GROUP BY address ORDER BY last DESC, address LIMIT ?" +
              std::to_string(list->addresses.size() + 4);
    } else {
        texts.push_back(
            parvex_model::unicode_text::lowercase(std::get<Senders::Matching>(what.what).text));
        sql = "WITH matching AS MATERIALIZED (" +
              sender_rows(
                  "instr(fold(COALESCE(json_extract(m.data,'$.from'),'')||' '||"
                  "COALESCE(json_extract(m.data,'$.email'),'')),?4)>0") +
              ")," + pad(17) + "chosen AS MATERIALIZED (" + pad(19) +
              "SELECT address, max(date) AS last FROM matching WHERE " + kFilter + pad(19) +
              "GROUP BY address ORDER BY last DESC, address LIMIT ?5)," + pad(17) +
              "theirs AS MATERIALIZED (" +
              sender_rows(std::string(kAddress) + " IN (SELECT address FROM chosen)") + ")" +
              pad(17) + "SELECT s.name, s.email, max(s.date), count(DISTINCT s.thread), c.last" +
              pad(17) + "FROM chosen c JOIN theirs s ON s.address=c.address" + pad(17) +
              "GROUP BY c.address ORDER BY c.last DESC, c.address";
    }
    PARVEX_TRY(stmt, db.prepare_uncached(sql));
    PARVEX_TRY_VOID(stmt.bind(1, account));
    PARVEX_TRY_VOID(stmt.bind(2, normalised(own)));
    PARVEX_TRY_VOID(stmt.bind(3, max_length));
    int index = 4;
    for (const auto& text : texts)
        PARVEX_TRY_VOID(stmt.bind(index++, text));
    PARVEX_TRY_VOID(stmt.bind(index, limit));
    std::vector<Sender> out;
    while (true) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        PARVEX_TRY(sender, search::read_sender(stmt));
        out.push_back(std::move(sender));
    }
    return out;
}

struct Person {
    std::string name;
    std::string email;
};

// Senders written in the ways mail writes them: case, padding and quotes around one address,
// Unicode names, the account's own address, over-long and malformed addresses.
const std::vector<Person>& people() {
    static const std::vector<Person> p = {
        {"Bob Builder", "bob@example.com"},
        {"Bob B.", " Bob@Example.COM "},
        {"", "\"bob@example.com\""},
        {"Carol", "carol@example.com"},
        {"", "carol@example.com"},
        {"Ådne Østby", "adne@example.no"},
        {"ΟΔΥΣΣΕΥΣ", "odysseus@example.gr"},
        {"Zoë", "\u00a0zoe@example.com\u2003"},
        {"Kelvin", "\u212Aate@example.com"},
        {"Kate", "kate@example.com"},
        {"Me", "a@example.com"},
        {"Me Too", "A@Example.com"},
        {"Eve", "averyveryverylongaddress@example.com"},
        {"Mallory", "not an address"},
        {"Trent", "Trent <trent@example.com>"},
        {"Sam", "sam@example.com"},
        {"sam", "sam@example.org"},
        {"Dave", "dave@example.com"},
        {"Ann Example", "ann@example.com"},
        {"Ånn", "ann@example.com"},
    };
    return p;
}

class SendersEquivalenceTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        add_account("b");
        std::mt19937 rng(20240611);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        const int persons = static_cast<int>(people().size());
        std::vector<Thread> threads;
        for (int t = 0; t < 80; ++t) {
            std::vector<Message> messages;
            const int count = 1 + pick(5);
            for (int i = 0; i < count; ++i) {
                const Person& who = people()[static_cast<std::size_t>(pick(persons))];
                // Few distinct dates, so that senders and messages tie.
                std::optional<std::vector<std::string>> labels;
                switch (pick(10)) {
                    case 0:
                        labels = std::vector<std::string>{"TRASH"};
                        break;
                    case 1:
                        labels = std::vector<std::string>{"SENT", "SPAM"};
                        break;
                    case 2:
                        labels = std::vector<std::string>{"SENT"};
                        break;
                    case 3:
                        labels = std::vector<std::string>{};
                        break;
                    case 4:
                        // Names Trash in its text without being Trash.
                        labels = std::vector<std::string>{"Label_TRASHY"};
                        break;
                    default:
                        break;
                }
                Message m = testing::message("t" + std::to_string(t) + "m" + std::to_string(i),
                                             1000 + 10 * pick(40), "body", std::move(labels));
                m.from = who.name;
                m.email = who.email;
                messages.push_back(std::move(m));
            }
            std::vector<std::string> labels = {"INBOX"};
            if (pick(8) == 0)
                labels = {"TRASH"};
            else if (pick(8) == 0)
                labels = {"SPAM", "UNREAD"};
            threads.push_back(
                testing::thread("t" + std::to_string(t), std::move(messages), std::move(labels)));
        }
        ASSERT_TRUE(store().merge_threads("a", threads).get().ok());
        ASSERT_TRUE(store()
                        .merge_threads("b", {testing::thread("o1", {testing::message("x1", 5000)})})
                        .get()
                        .ok());
        // Members the store never leaves out, missing or null all the same.
        (void)on_writer([](Connection& db) -> StoreResult<void> {
            PARVEX_TRY_VOID(db.exec(
                "UPDATE messages SET data=json_remove(data,'$.from') WHERE id IN ('t3m0','t9m1');"
                "UPDATE messages SET data=json_set(data,'$.from',json('null')) WHERE id='t5m0';"
                "UPDATE messages SET data=json_remove(data,'$.email') WHERE id='t7m0';"
                "UPDATE messages SET data=json_remove(data,'$.date') WHERE id IN ('t2m0','t11m0',"
                "'t12m0','t13m0');"
                "UPDATE messages SET data=json_set(data,'$.labels',json('null')) WHERE "
                "id='t4m0';"));
            return {};
        });
        auto opened = Connection::open(tmp_.data_dir() + "/mail-v2.sqlite", sql::kOpenReadOnly);
        ASSERT_TRUE(opened.ok()) << opened.error().message();
        db_ = std::move(opened).value();
        ASSERT_TRUE(register_functions(db_).ok());
    }

    void expect_same(const std::string& own, std::int64_t max_length, std::int64_t limit,
                     const Senders& what, const std::string& label) {
        auto expected = reference(db_, "a", own, max_length, limit, what);
        ASSERT_TRUE(expected.ok()) << label << ": " << expected.error().message();
        auto got = search::senders(db_, "a", own, max_length, limit, what);
        ASSERT_TRUE(got.ok()) << label << ": " << got.error().message();
        EXPECT_EQ(*got, *expected) << label;
        ++compared_;
        if (!expected->empty())
            ++found_;
    }

    void compare_all() {
        const std::vector<std::string> texts = {
            "",   "a",    "e",   "s",     "bob",         "BOB",    "bob b", "ΟΔΥ",
            "ς",  "ΣΣ",   "å",   "zoë",   "kate",        "\u212A", "@",     " ",
            "me", "long", "sam", "trent", "example.com", "\"",     "Ånn",   "nobody-x",
        };
        // Limit 0 finds nothing and -1 has no limit, as in SQL.
        const std::vector<std::int64_t> limits = {1, 3, 0, -1};
        const std::vector<std::pair<std::string, std::int64_t>> owners = {
            {"A@Example.com", 30}, {"", 320}, {" sam@example.com", 18}};
        for (const auto& [own, max_length] : owners) {
            for (const auto& text : texts) {
                for (auto limit : limits) {
                    expect_same(own, max_length, limit, Senders{Senders::Matching{text}},
                                "text '" + text + "' limit " + std::to_string(limit) + " own '" +
                                    own + "'");
                }
            }
        }
        const std::vector<std::vector<std::string>> lists = {
            {},
            {"bob@example.com"},
            {"CAROL@example.com", " bob@example.com", "carol@example.com"},
            {"kate@example.com", "zoe@example.com", "a@example.com", "sam@example.org"},
            {"not an address", "Trent <trent@example.com>", "", "dave@example.com"},
            {"averyveryverylongaddress@example.com", "ann@example.com", "adne@example.no",
             "odysseus@example.gr", "sam@example.com"},
        };
        for (const auto& [own, max_length] : owners) {
            for (const auto& list : lists) {
                for (auto limit : limits) {
                    expect_same(own, max_length, limit, Senders{Senders::Addresses{list}},
                                ::testing::PrintToString(list) + " limit " + std::to_string(limit) +
                                    " own '" + own + "'");
                }
            }
        }
    }

    Connection db_;
    int compared_ = 0;
    int found_ = 0;
};

TEST_F(SendersEquivalenceTest, AnswersAsThePlainStatementsWithAndWithoutIndexes) {
    compare_all();
    // The mailbox gives the comparison something to find.
    EXPECT_GT(found_, compared_ / 2);
    (void)on_writer([](Connection& db) { return search::install_sender_indexes(db); });
    // Installing twice changes nothing.
    (void)on_writer([](Connection& db) { return search::install_sender_indexes(db); });
    compare_all();
}

TEST_F(SendersEquivalenceTest, IndexesServeTheLookupOnly) {
    (void)on_writer([](Connection& db) { return search::install_sender_indexes(db); });
    auto plan = [&](const std::string& sql) {
        auto stmt = db_.prepare_uncached("EXPLAIN QUERY PLAN " + sql);
        EXPECT_TRUE(stmt.ok());
        std::string details;
        while (stmt.ok() && ok(stmt->step()))
            details += stmt->text(3) + "\n";
        return details;
    };
    EXPECT_NE(plan("SELECT id, sort_date FROM threads WHERE account_id=?1 AND "
                   "length(sender_text)>=0 AND instr(sender_text,?2)>0 ORDER BY sort_date DESC")
                  .find("COVERING INDEX threads_by_sender_text"),
              std::string::npos);
    // Other statements keep their plans, and so the order in which they meet tied rows.
    for (const char* sql : {"SELECT id FROM threads WHERE account_id=?1 ORDER BY sort_date DESC",
                            "SELECT data FROM messages m WHERE m.account_id=?1"}) {
        const std::string used = plan(sql);
        EXPECT_EQ(used.find("sender"), std::string::npos) << sql << ": " << used;
    }
    // A write keeps the expression index current.
    Message m = testing::message("new1", 99999, "body");
    m.from = "Newcomer";
    m.email = " NEW@example.com";
    ASSERT_TRUE(store().merge_threads("a", {testing::thread("tnew", {m})}).get().ok());
    EXPECT_EQ(ok(search::senders(db_, "a", "", 320, 1, Senders{Senders::Matching{"new"}})),
              (std::vector<Sender>{{"Newcomer", "NEW@example.com", 1}}));
    EXPECT_EQ(
        ok(search::senders(db_, "a", "", 320, 5, Senders{Senders::Addresses{{"new@example.com"}}})),
        (std::vector<Sender>{{"Newcomer", "NEW@example.com", 1}}));
}

}  // namespace
}  // namespace parvex_store
