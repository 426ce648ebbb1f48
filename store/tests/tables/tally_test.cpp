// The figures read from the kept tallies (folder counts, cache flags, the badge, list totals and
// the cache's usage) against the same figures counted over every row, after writes, rewrites,
// deletions and refreshes of many kinds of conversations in two accounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_store/cache_budget.hpp"
#include "parvex_store/list_rows.hpp"
#include "parvex_store/mailbox.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::Thread;
using parvex_model::triage::Folder;
using testing::message;
using testing::thread;

// A conversation whose list facts are drawn from `rng`.
Thread tally_drawn(std::mt19937& rng, const std::string& id) {
    auto coin = [&rng](int in) { return std::uniform_int_distribution<int>(0, in - 1)(rng) == 0; };
    static const char* const kLabels[] = {"INBOX", "UNREAD", "STARRED", "IMPORTANT", "SPAM",
                                          "TRASH", "SENT",   "DRAFT",   "Label_1",   "Label_2"};
    std::vector<parvex_model::mail::Message> messages;
    const int count = 1 + std::uniform_int_distribution<int>(0, 2)(rng);
    for (int i = 0; i < count; ++i) {
        std::optional<std::vector<std::string>> own;
        if (coin(2)) {
            own.emplace();
            for (const char* label : kLabels) {
                if (coin(4))
                    own->push_back(label);
            }
        }
        auto m = message(id + "-m" + std::to_string(i), 1000 + i * 10 + coin(3), "body", own);
        if (coin(3)) {
            parvex_model::mail::Attachment a;
            a.id = "a" + std::to_string(i);
            a.message_id = m.id;
            a.name = "file.pdf";
            a.embedded = coin(2);
            if (coin(2))
                a.inline_data = "QUFB";
            m.attachments.push_back(a);
        }
        messages.push_back(std::move(m));
    }
    std::vector<std::string> labels;
    for (const char* label : kLabels) {
        if (coin(3))
            labels.push_back(label);
    }
    Thread t = thread(id, std::move(messages), labels);
    if (coin(5))
        t.snoozed_until = 5000;
    if (coin(6))
        t.muted = true;
    if (coin(6))
        t.metadata_incomplete = true;
    if (coin(8))
        t.metadata_unavailable = true;
    if (coin(5))
        t.body_hydrated = false;
    if (coin(6))
        t.reminded_at = 9000;
    return t;
}

class TallyTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        add_account("b");
    }

    template <typename F>
    void write(F body) {
        auto r = store().blocking_atomic(std::move(body));
        ASSERT_TRUE(r.ok()) << r.error().message();
    }

    // Every figure from the tallies beside the same figure counted over the rows.
    void expect_figures_agree(const std::string& account, const std::string& step) {
        auto r = store().blocking_with([account](Connection& db)
                                           -> StoreResult<std::vector<std::string>> {
            std::vector<std::string> wrong;
            auto counted = [&](const std::string& sql) -> StoreResult<std::int64_t> {
                PARVEX_TRY(n, db.query_int(sql, account));
                return n.value_or(0);
            };
            auto check = [&](const std::string& what, std::int64_t kept, std::int64_t over_rows) {
                if (kept != over_rows)
                    wrong.push_back(what + ": " + std::to_string(kept) + " against " +
                                    std::to_string(over_rows));
            };
            PARVEX_TRY(counts, list_rows::list_counts(db, account));
            for (const auto& folder : parvex_model::triage::LIST_FOLDERS) {
                const std::string bit = std::to_string(folder.bit);
                const auto [total, unread] = counts.of(Folder(folder.kind));
                PARVEX_TRY(t, counted("SELECT count(*) FROM thread_list WHERE account_id = ?1 "
                                      "AND folders & " +
                                      bit + " != 0"));
                PARVEX_TRY(u, counted("SELECT count(*) FROM thread_list WHERE account_id = ?1 "
                                      "AND folders & " +
                                      bit + " != 0 AND unread"));
                check("total of " + bit, static_cast<std::int64_t>(total), t);
                check("unread of " + bit, static_cast<std::int64_t>(unread), u);
            }
            PARVEX_TRY(it, counted("SELECT count(*) FROM thread_list WHERE account_id = ?1 AND "
                                   "folders & 1 AND important"));
            PARVEX_TRY(iu, counted("SELECT count(*) FROM thread_list WHERE account_id = ?1 AND "
                                   "folders & 1 AND important AND unread"));
            check("important", static_cast<std::int64_t>(counts.important.first), it);
            check("important unread", static_cast<std::int64_t>(counts.important.second), iu);

            PARVEX_TRY(flags, list_rows::read_cache_flags(db, account));
            PARVEX_TRY(incomplete, counted("SELECT COALESCE(MAX(incomplete), 0) FROM thread_list "
                                           "WHERE account_id = ?1"));
            PARVEX_TRY(pending, counted("SELECT COALESCE(MAX(pending_body), 0) FROM thread_list "
                                        "WHERE account_id = ?1"));
            PARVEX_TRY(inbox, counted("SELECT COALESCE(MAX(incomplete AND inbox_label), 0) FROM "
                                      "thread_list WHERE account_id = ?1"));
            check("incomplete", flags.incomplete, incomplete != 0);
            check("pending body", flags.pending_body, pending != 0);
            check("incomplete inbox", flags.incomplete_inbox, inbox != 0);

            for (const bool all : {false, true}) {
                PARVEX_TRY(badge, list_rows::badge_count(db, account, all));
                PARVEX_TRY(b, counted(std::string("SELECT count(*) FROM thread_list WHERE "
                                                  "account_id = ?1 AND folders & 1 AND unread AND "
                                                  "(") +
                                      (all ? "1" : "0") + " OR important)"));
                check(all ? "badge of all" : "badge of important", static_cast<std::int64_t>(badge),
                      b);
            }

            for (const auto& folder : parvex_model::triage::LIST_FOLDERS) {
                for (int flags_set = 0; flags_set < 32; ++flags_set) {
                    list_rows::ListQuery q;
                    q.list = folder.kind;
                    q.unread = (flags_set & 1) != 0;
                    q.starred = (flags_set & 2) != 0;
                    q.has_attachment = (flags_set & 4) != 0;
                    if ((flags_set & 8) != 0)
                        q.important = (flags_set & 16) != 0;
                    PARVEX_TRY(kept, list_rows::count_listed(db, account, q));
                    auto [clause, params] = list_rows::list_where(account, q);
                    PARVEX_TRY(stmt, db.prepare_uncached(
                                         "SELECT count(*) FROM thread_list l WHERE " + clause));
                    int index = 0;
                    for (const auto& p : params) {
                        ++index;
                        if (const auto* i = std::get_if<std::int64_t>(&p))
                            PARVEX_TRY_VOID(stmt.bind(index, *i));
                        else
                            PARVEX_TRY_VOID(stmt.bind(index, std::get<std::string>(p)));
                    }
                    PARVEX_TRY(row, stmt.step());
                    (void)row;
                    check("list of " + std::to_string(folder.bit) + " with " +
                              std::to_string(flags_set),
                          static_cast<std::int64_t>(kept), stmt.int64(0));
                }
            }

            PARVEX_TRY(usage, cache_budget::cache_usage(db));
            PARVEX_TRY(bytes, db.query_int("SELECT COALESCE(sum(cache_bytes), 0) + (SELECT "
                                           "COALESCE(sum(size), 0) FROM message_parts) FROM "
                                           "threads"));
            PARVEX_TRY(threads, db.query_int("SELECT count(*) FROM threads"));
            check("cache bytes", usage.bytes, bytes.value_or(0));
            check("cached conversations", usage.threads, threads.value_or(0));
            return wrong;
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(*r, std::vector<std::string>{}) << step;
    }
};

TEST_F(TallyTest, KeptFiguresEqualTheRowsAfterEveryKindOfWrite) {
    std::mt19937 rng(20240611);
    const std::vector<std::string> accounts = {"a", "b"};
    for (int step = 0; step < 120; ++step) {
        const std::string& account = accounts[static_cast<std::size_t>(step % 2)];
        const std::string id = "t" + std::to_string(std::uniform_int_distribution<int>(0, 14)(rng));
        const int kind = std::uniform_int_distribution<int>(0, 11)(rng);
        std::string what;
        if (kind >= 10) {
            // Read state or star alone, as triage changes them.
            const std::string label = kind == 10 ? "UNREAD" : "STARRED";
            what = "toggle " + label + " of " + id;
            ASSERT_NO_FATAL_FAILURE(
                write([account, id, label](Connection& db) -> StoreResult<void> {
                    PARVEX_TRY(stored, mailbox::read_thread(db, account, id));
                    if (!stored)
                        return {};
                    Thread t = std::move(*stored);
                    auto toggle = [&label](std::vector<std::string>& labels) {
                        auto it = std::find(labels.begin(), labels.end(), label);
                        if (it == labels.end())
                            labels.push_back(label);
                        else
                            labels.erase(it);
                    };
                    toggle(t.labels);
                    for (auto& m : t.messages) {
                        if (m.labels)
                            toggle(*m.labels);
                    }
                    return mailbox::put_thread(db, account, t);
                }));
        } else if (kind < 7) {
            what = "write " + id;
            const Thread t = tally_drawn(rng, id);
            ASSERT_NO_FATAL_FAILURE(write(
                [account, t](Connection& db) { return mailbox::put_thread(db, account, t); }));
        } else if (kind < 8) {
            what = "delete " + id;
            ASSERT_NO_FATAL_FAILURE(write(
                [account, id](Connection& db) { return mailbox::delete_thread(db, account, id); }));
        } else if (kind < 9) {
            what = "refresh " + id;
            ASSERT_NO_FATAL_FAILURE(write([account, id](Connection& db) -> StoreResult<void> {
                PARVEX_TRY(n, list_rows::refresh_list_rows(db, account, {id}));
                (void)n;
                return {};
            }));
        } else {
            // A kept part, counted by the cache.
            what = "part of " + id;
            ASSERT_NO_FATAL_FAILURE(write([account, id](Connection& db) -> StoreResult<void> {
                return db.execute(
                    "INSERT OR IGNORE INTO message_parts (account_id, thread_id, "
                    "message_id, part, size, data) SELECT account_id, thread_id, "
                    "id, '1', 7, x'00' FROM messages WHERE account_id = ?1 AND "
                    "thread_id = ?2 LIMIT 1",
                    account, id);
            }));
        }
        for (const auto& a : accounts)
            ASSERT_NO_FATAL_FAILURE(
                expect_figures_agree(a, "step " + std::to_string(step) + ": " + what));
    }
    // The tally is the rows grouped, row for row.
    EXPECT_EQ(number("SELECT count(*) FROM (SELECT account_id, folders, unread, important, "
                     "has_attachment, inbox_label, incomplete, pending_body, count(*) FROM "
                     "thread_list GROUP BY 1, 2, 3, 4, 5, 6, 7, 8 EXCEPT SELECT * FROM "
                     "thread_list_tally)"),
              0);
    EXPECT_EQ(number("SELECT count(*) FROM thread_list_tally"),
              number("SELECT count(*) FROM (SELECT DISTINCT account_id, folders, unread, "
                     "important, has_attachment, inbox_label, incomplete, pending_body FROM "
                     "thread_list)"));
}

}  // namespace
}  // namespace parvex_store
