#include "parvex_store/list_rows.hpp"
#include "parvex_store/avatars.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "internal.hpp"
#include "parvex_diagnostics/log.hpp"
#include "parvex_model/unicode_text.hpp"
#include "parvex_store/budget.hpp"
#include "parvex_store/cache_budget.hpp"
#include "parvex_store/contacts.hpp"
#include "parvex_store/lookups.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"
#include "parvex_store/preferences.hpp"

namespace parvex_store::list_rows {

using parvex_model::mail::Thread;
using parvex_model::triage::Folder;
using parvex_model::triage::LIST_FOLDERS;

namespace {
bool contains(const std::vector<std::string>& list, std::string_view label) {
    return std::find(list.begin(), list.end(), label) != list.end();
}
}  // namespace

RowSummary derive_row_summary(const Thread& t) {
    RowSummary out;
    out.thread_id = t.id;
    out.subject = t.subject;
    out.snippet = t.snippet;
    if (!t.messages.empty()) {
        const auto& newest = t.messages.back();
        out.from = newest.from;
        out.email = newest.email;
        out.date = newest.date;
    }
    out.message_count = t.messages.size();
    for (const auto& m : t.messages) {
        for (const auto& a : m.attachments)
            out.has_attachments = out.has_attachments || !a.embedded;
        const auto& labels = m.effective_labels(t.labels);
        if (contains(labels, "SPAM") || contains(labels, "TRASH"))
            continue;
        out.has_active_messages = true;
        out.unread = out.unread || contains(labels, "UNREAD");
        out.starred = out.starred || contains(labels, "STARRED");
        out.important = out.important || contains(labels, "IMPORTANT");
        if (!contains(labels, "DRAFT") && !contains(labels, "SENT"))
            out.has_received_messages = true;
    }
    out.labels = t.labels;
    out.active_labels = t.active_labels();
    out.snoozed_until = t.snoozed_until;
    out.reminded_at = t.reminded_at;
    out.reminder = t.reminder;
    out.muted = t.muted.value_or(false);
    out.metadata_unavailable = t.metadata_unavailable.value_or(false);
    out.metadata_incomplete = t.metadata_incomplete.value_or(false);
    return out;
}

ListRow derive_list_row(const Thread& thread) {
    ListRow row;
    row.summary = derive_row_summary(thread);
    for (const auto& entry : LIST_FOLDERS) {
        if (parvex_model::triage::in_folder(thread, Folder(entry.kind)))
            row.folders |= entry.bit;
    }
    row.active_labels = thread.active_labels();
    if (thread.reminder && thread.snoozed_until) {
        row.timer_at = std::min(thread.reminder->at, *thread.snoozed_until);
    } else if (thread.reminder) {
        row.timer_at = thread.reminder->at;
    } else if (thread.snoozed_until) {
        row.timer_at = thread.snoozed_until;
    }
    row.list_date = thread.messages.empty() ? 0 : thread.messages.back().date;
    row.inbox_date = std::max(row.list_date, thread.reminded_at.value_or(0));
    row.unread = thread.has_label("UNREAD");
    row.important = thread.has_label("IMPORTANT");
    row.inbox_label = thread.has_label("INBOX");
    for (const auto& m : thread.messages) {
        for (const auto& a : m.attachments) {
            if (!a.embedded)
                row.has_attachment = true;
        }
    }
    row.incomplete =
        thread.metadata_unavailable.value_or(false) || thread.metadata_incomplete.value_or(false);
    row.pending_body = thread.body_hydrated.has_value() && !*thread.body_hydrated;
    for (const auto& m : thread.messages) {
        if (m.labels && contains(*m.labels, "SENT")) {
            row.sent.emplace_back(m.id, parvex_model::unicode_text::lowercase(m.email));
        }
    }
    return row;
}

namespace {

// The conversation's thread_list row. A stored row is updated only in the values that change
// (the table has no row ids, so the row is the same as a replaced one), and left alone when
// none does: a replace would rewrite every index entry and check the parent row.
StoreResult<void> write_thread_list_row(Connection& db, std::string_view account_id,
                                        std::string_view thread_id, std::int64_t rowid,
                                        std::int64_t sort_date, const ListRow& row) {
    static constexpr std::array<std::string_view, 12> kColumns = {
        "thread_rowid", "sort_date",      "inbox_date",  "list_date",  "folders",      "unread",
        "important",    "has_attachment", "inbox_label", "incomplete", "pending_body", "timer_at"};
    const std::array<std::optional<std::int64_t>, 12> values = {
        rowid,
        sort_date,
        row.inbox_date,
        row.list_date,
        static_cast<std::int64_t>(row.folders),
        std::int64_t{row.unread},
        std::int64_t{row.important},
        std::int64_t{row.has_attachment},
        std::int64_t{row.inbox_label},
        std::int64_t{row.incomplete},
        std::int64_t{row.pending_body},
        row.timer_at};
    std::array<bool, 12> same{};
    bool stored = false;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT thread_rowid, sort_date, inbox_date, list_date, "
                                    "folders, unread, important, has_attachment, inbox_label, "
                                    "incomplete, pending_body, timer_at FROM thread_list WHERE "
                                    "account_id = ?1 AND thread_id = ?2"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id, thread_id));
        PARVEX_TRY(found, stmt.step());
        if (found) {
            stored = true;
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int col = static_cast<int>(i);
                same[i] = values[i] ? stmt.column_type(col) == SQLITE_INTEGER &&
                                          stmt.int64(col) == *values[i]
                                    : stmt.column_type(col) == SQLITE_NULL;
            }
        }
        stmt.reset();
    }
    if (!stored) {
        // A plain insert: the tally's triggers count inserted and deleted rows, and a replace
        // would delete without them on a connection without recursive triggers.
        return db.execute(
            "INSERT INTO thread_list (account_id, thread_id, thread_rowid, sort_date, "
            "inbox_date, list_date, folders, unread, important, has_attachment, inbox_label, "
            "incomplete, pending_body, timer_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
            "?11, ?12, ?13, ?14)",
            account_id, thread_id, values[0], values[1], values[2], values[3], values[4], values[5],
            values[6], values[7], values[8], values[9], values[10], values[11]);
    }
    std::string sql;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (same[i])
            continue;
        sql += sql.empty() ? "UPDATE thread_list SET " : ", ";
        sql += kColumns[i];
        sql += " = ?";
        sql += std::to_string(i + 3);
    }
    if (sql.empty())
        return {};
    sql += " WHERE account_id = ?1 AND thread_id = ?2";
    PARVEX_TRY(stmt, db.prepare(sql));
    PARVEX_TRY_VOID(stmt.bind(1, account_id));
    PARVEX_TRY_VOID(stmt.bind(2, thread_id));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!same[i])
            PARVEX_TRY_VOID(stmt.bind(static_cast<int>(i) + 3, values[i]));
    }
    return stmt.run();
}

// The conversation's thread_active_labels rows: those of labels it no longer has removed, new
// ones added (a table without row ids: the same rows as written again).
StoreResult<void> write_active_labels(Connection& db, std::string_view account_id,
                                      std::string_view thread_id,
                                      const std::vector<std::string>& labels) {
    std::vector<std::string> stored;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT label_id FROM thread_active_labels WHERE account_id "
                                    "= ?1 AND thread_id = ?2"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id, thread_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            stored.push_back(stmt.text(0));
        }
        stmt.reset();
    }
    for (const auto& label : stored) {
        if (contains(labels, label))
            continue;
        PARVEX_TRY_VOID(
            db.execute("DELETE FROM thread_active_labels WHERE account_id = ?1 AND "
                       "thread_id = ?2 AND label_id = ?3",
                       account_id, thread_id, label));
    }
    for (const auto& label : labels) {
        if (contains(stored, label))
            continue;
        PARVEX_TRY_VOID(
            db.execute("INSERT INTO thread_active_labels (account_id, label_id, "
                       "thread_id) VALUES (?1, ?2, ?3)",
                       account_id, label, thread_id));
    }
    return {};
}

// Label lists as one text: each id preceded by its length in bytes and a colon, so that any id
// reads back whole.
std::string summary_labels_text(const std::vector<std::string>& labels) {
    std::string out;
    for (const auto& l : labels) {
        out += std::to_string(l.size());
        out += ':';
        out += l;
    }
    return out;
}

std::optional<std::vector<std::string>> summary_labels(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const auto colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon > 9)
            return std::nullopt;
        std::size_t n = 0;
        for (char c : text.substr(0, colon)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        text.remove_prefix(colon + 1);
        if (n > text.size())
            return std::nullopt;
        out.emplace_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return out;
}

enum SummaryFlag : std::int64_t {
    kHasAttachments = 1,
    kUnread = 2,
    kStarred = 4,
    kImportant = 8,
    kHasActive = 16,
    kHasReceived = 32,
    kMuted = 64,
    kMetadataUnavailable = 128,
    kMetadataIncomplete = 256,
};

std::int64_t summary_flags(const RowSummary& s) {
    std::int64_t f = 0;
    const std::pair<bool, SummaryFlag> bits[] = {{s.has_attachments, kHasAttachments},
                                                 {s.unread, kUnread},
                                                 {s.starred, kStarred},
                                                 {s.important, kImportant},
                                                 {s.has_active_messages, kHasActive},
                                                 {s.has_received_messages, kHasReceived},
                                                 {s.muted, kMuted},
                                                 {s.metadata_unavailable, kMetadataUnavailable},
                                                 {s.metadata_incomplete, kMetadataIncomplete}};
    for (const auto& [on, bit] : bits) {
        if (on)
            f |= bit;
    }
    return f;
}

// The conversation's thread_summaries row, written only when it differs from the stored one.
StoreResult<void> write_row_summary(Connection& db, std::string_view account_id,
                                    const RowSummary& s) {
    const std::string labels = summary_labels_text(s.labels);
    const std::string active = summary_labels_text(s.active_labels);
    std::optional<std::int64_t> reminder_at;
    std::optional<std::int64_t> reminder_rule;
    std::optional<std::string> baseline_id;
    std::optional<std::int64_t> baseline_date;
    if (s.reminder) {
        reminder_at = s.reminder->at;
        reminder_rule = static_cast<std::int64_t>(s.reminder->rule);
        baseline_id = s.reminder->baseline_message_id;
        baseline_date = s.reminder->baseline_date;
    }
    return db.execute(
        "INSERT INTO thread_summaries (account_id, thread_id, subject, snippet, sender, email, "
        "date, message_count, flags, labels, active_labels, snoozed_until, reminded_at, "
        "reminder_at, reminder_rule, baseline_id, baseline_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) ON CONFLICT (account_id, thread_id) "
        "DO UPDATE SET subject = ?3, snippet = ?4, sender = ?5, email = ?6, date = ?7, "
        "message_count = ?8, flags = ?9, labels = ?10, active_labels = ?11, snoozed_until = ?12, "
        "reminded_at = ?13, reminder_at = ?14, reminder_rule = ?15, baseline_id = ?16, "
        "baseline_date = ?17 WHERE (subject, snippet, sender, email, date, message_count, flags, "
        "labels, active_labels, snoozed_until, reminded_at, reminder_at, reminder_rule, "
        "baseline_id, baseline_date) IS NOT (?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
        "?15, ?16, ?17)",
        account_id, s.thread_id, s.subject, s.snippet, s.from, s.email, s.date,
        static_cast<std::int64_t>(s.message_count), summary_flags(s), labels, active,
        s.snoozed_until, s.reminded_at, reminder_at, reminder_rule, baseline_id, baseline_date);
}

}  // namespace

StoreResult<std::vector<std::optional<RowSummary>>> read_row_summaries(
    Connection& db, std::string_view account_id, const std::vector<std::string>& ids) {
    std::vector<std::optional<RowSummary>> out;
    out.reserve(ids.size());
    PARVEX_TRY(stmt, db.prepare("SELECT subject, snippet, sender, email, date, message_count, "
                                "flags, labels, active_labels, snoozed_until, reminded_at, "
                                "reminder_at, reminder_rule, baseline_id, baseline_date FROM "
                                "thread_summaries WHERE "
                                "account_id = ?1 AND thread_id = ?2"));
    for (const auto& id : ids) {
        stmt.reset();
        PARVEX_TRY_VOID(stmt.bind_all(account_id, id));
        PARVEX_TRY(found, stmt.step());
        if (!found) {
            out.emplace_back();
            continue;
        }
        auto labels = summary_labels(stmt.text(7));
        auto active = summary_labels(stmt.text(8));
        const std::int64_t rule = stmt.column_type(12) == SQLITE_INTEGER ? stmt.int64(12) : -1;
        const bool reminder = stmt.column_type(11) == SQLITE_INTEGER;
        if (!labels || !active || (reminder && (rule < 0 || rule > 1))) {
            out.emplace_back();
            continue;
        }
        RowSummary s;
        s.thread_id = id;
        s.subject = stmt.text(0);
        s.snippet = stmt.text(1);
        s.from = stmt.text(2);
        s.email = stmt.text(3);
        s.date = stmt.int64(4);
        s.message_count = static_cast<std::uint64_t>(std::max<std::int64_t>(stmt.int64(5), 0));
        const std::int64_t f = stmt.int64(6);
        s.has_attachments = (f & kHasAttachments) != 0;
        s.unread = (f & kUnread) != 0;
        s.starred = (f & kStarred) != 0;
        s.important = (f & kImportant) != 0;
        s.has_active_messages = (f & kHasActive) != 0;
        s.has_received_messages = (f & kHasReceived) != 0;
        s.muted = (f & kMuted) != 0;
        s.metadata_unavailable = (f & kMetadataUnavailable) != 0;
        s.metadata_incomplete = (f & kMetadataIncomplete) != 0;
        s.labels = std::move(*labels);
        s.active_labels = std::move(*active);
        if (stmt.column_type(9) == SQLITE_INTEGER)
            s.snoozed_until = stmt.int64(9);
        if (stmt.column_type(10) == SQLITE_INTEGER)
            s.reminded_at = stmt.int64(10);
        if (reminder) {
            s.reminder = parvex_model::mail::Reminder{
                .at = stmt.int64(11),
                .rule = static_cast<parvex_model::mail::ReminderRule>(rule),
                .baseline_message_id = stmt.opt_text(13),
                .baseline_date = stmt.int64(14)};
        }
        out.emplace_back(std::move(s));
    }
    stmt.reset();
    return out;
}

ListRowsInput derive_list_rows(const Thread& thread) {
    return ListRowsInput{derive_list_row(thread), contacts::thread_contacts(thread)};
}

StoreResult<void> write_list_rows(Connection& db, std::string_view account_id,
                                  const Thread& thread) {
    return write_list_rows(db, account_id, thread, derive_list_rows(thread));
}

StoreResult<void> write_list_rows(Connection& db, std::string_view account_id, const Thread& thread,
                                  const ListRowsInput& input) {
    const ListRow& row = input.row;
    std::int64_t rowid = 0;
    std::int64_t sort_date = 0;
    {
        PARVEX_TRY(
            stmt,
            db.prepare("SELECT rowid, sort_date FROM threads WHERE account_id = ?1 AND id = ?2"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id, thread.id));
        PARVEX_TRY(found, stmt.step());
        if (!found) {
            return parvex_base::Err{sqlite_error(1, "Query returned no rows")};
        }
        rowid = stmt.int64(0);
        sort_date = stmt.int64(1);
    }
    PARVEX_TRY_VOID(write_thread_list_row(db, account_id, thread.id, rowid, sort_date, row));
    PARVEX_TRY_VOID(write_active_labels(db, account_id, thread.id, row.active_labels));
    PARVEX_TRY_VOID(write_row_summary(db, account_id, row.summary));
    PARVEX_TRY_VOID(
        db.execute("DELETE FROM sent_addresses WHERE account_id = ?1 AND thread_id = ?2",
                   account_id, thread.id));
    PARVEX_TRY(stmt, db.prepare("INSERT INTO sent_addresses (account_id, thread_id, message_id, "
                                "address) VALUES (?1, ?2, ?3, ?4)"));
    for (const auto& [message_id, address] : row.sent) {
        stmt.reset();
        PARVEX_TRY_VOID(stmt.bind_all(account_id, thread.id, message_id, address));
        PARVEX_TRY_VOID(stmt.run());
    }
    return contacts::write_thread_contacts(db, account_id, thread.id, input.contacts, rowid);
}

StoreResult<std::int64_t> refresh_list_rows(Connection& db, std::string_view account_id,
                                            const std::vector<std::string>& ids) {
    auto batch = mailbox::read_threads(db, account_id, ids, true);
    if (batch) {
        for (const auto& t : *batch)
            PARVEX_TRY_VOID(write_list_rows(db, account_id, t));
        return std::int64_t{0};
    }
    std::int64_t skipped = 0;
    for (const auto& id : ids) {
        auto one = mailbox::read_threads(db, account_id, std::vector<std::string>{id}, true);
        if (one) {
            for (const auto& t : *one)
                PARVEX_TRY_VOID(write_list_rows(db, account_id, t));
            continue;
        }
        for (const char* table : {"thread_list", "thread_active_labels", "sent_addresses",
                                  "contact_threads", "thread_summaries"}) {
            PARVEX_TRY_VOID(db.execute(
                std::string("DELETE FROM ") + table + " WHERE account_id = ?1 AND thread_id = ?2",
                account_id, id));
        }
        ++skipped;
    }
    return skipped;
}

StoreResult<void> rebuild_if_rules_changed(Connection& db) {
    PARVEX_TRY(version, budget::preference(db, "list-rules-version"));
    if (version && *version == std::to_string(kListRulesVersion))
        return {};
    return sql::in_transaction(db, "BEGIN IMMEDIATE", [&]() -> StoreResult<void> {
        std::vector<std::pair<std::string, std::string>> all;
        {
            PARVEX_TRY(stmt, db.prepare_uncached(
                                 "SELECT account_id, id FROM threads ORDER BY account_id, rowid"));
            for (;;) {
                PARVEX_TRY(row, stmt.step());
                if (!row)
                    break;
                all.emplace_back(stmt.text(0), stmt.text(1));
            }
        }
        std::int64_t skipped = 0;
        std::size_t i = 0;
        while (i < all.size()) {
            std::size_t j = i;
            while (j < all.size() && all[j].first == all[i].first)
                ++j;
            for (std::size_t start = i; start < j; start += 200) {
                std::vector<std::string> chunk;
                for (std::size_t k = start; k < std::min(j, start + 200); ++k) {
                    chunk.push_back(all[k].second);
                }
                PARVEX_TRY(n, refresh_list_rows(db, all[i].first, chunk));
                skipped += n;
            }
            i = j;
        }
        if (skipped > 0) {
            detail::log_warning("list_rows_rebuild_skipped_unreadable",
                                "skipped=" + std::to_string(skipped));
        }
        return budget::set_preference(db, "list-rules-version", std::to_string(kListRulesVersion));
    });
}

std::pair<std::uint64_t, std::uint64_t> ListCounts::of(const Folder& folder) const {
    if (folder.kind == Folder::Label)
        return {0, 0};
    for (const auto& entry : LIST_FOLDERS) {
        if (entry.kind != folder.kind)
            continue;
        auto it = by_bit.find(entry.bit);
        return it == by_bit.end() ? std::pair<std::uint64_t, std::uint64_t>{0, 0} : it->second;
    }
    return {0, 0};
}

namespace {

// One row of thread_list_tally: how many of the account's conversations share these list facts.
struct TallyRow {
    std::int64_t folders = 0;
    bool unread = false;
    bool important = false;
    bool has_attachment = false;
    bool inbox_label = false;
    bool incomplete = false;
    bool pending_body = false;
    std::uint64_t n = 0;
};

// The account's tally: a few rows, however many conversations it has.
StoreResult<std::vector<TallyRow>> read_tally(Connection& db, std::string_view account_id) {
    PARVEX_TRY(stmt, db.prepare("SELECT folders, unread, important, has_attachment, inbox_label, "
                                "incomplete, pending_body, n FROM thread_list_tally WHERE "
                                "account_id = ?1"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id));
    std::vector<TallyRow> out;
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        const std::int64_t n = stmt.int64(7);
        if (n <= 0)
            continue;
        out.push_back({stmt.int64(0), stmt.int64(1) != 0, stmt.int64(2) != 0, stmt.int64(3) != 0,
                       stmt.int64(4) != 0, stmt.int64(5) != 0, stmt.int64(6) != 0,
                       static_cast<std::uint64_t>(n)});
    }
    return out;
}

}  // namespace

StoreResult<ListCounts> list_counts(Connection& db, std::string_view account_id) {
    PARVEX_TRY(tally, read_tally(db, account_id));
    ListCounts counts;
    for (const auto& folder : LIST_FOLDERS) {
        const auto bit = static_cast<std::int64_t>(folder.bit);
        auto& [total, unread] = counts.by_bit[folder.bit];
        for (const auto& t : tally) {
            if ((t.folders & bit) == 0)
                continue;
            total += t.n;
            if (t.unread)
                unread += t.n;
        }
    }
    // Then the important Inbox conversations.
    for (const auto& t : tally) {
        if ((t.folders & 1) == 0 || !t.important)
            continue;
        counts.important.first += t.n;
        if (t.unread)
            counts.important.second += t.n;
    }
    return counts;
}

StoreResult<CacheFlags> read_cache_flags(Connection& db, std::string_view account_id) {
    PARVEX_TRY(tally, read_tally(db, account_id));
    CacheFlags flags;
    for (const auto& t : tally) {
        flags.incomplete = flags.incomplete || t.incomplete;
        flags.pending_body = flags.pending_body || t.pending_body;
        flags.incomplete_inbox = flags.incomplete_inbox || (t.incomplete && t.inbox_label);
    }
    return flags;
}

StoreResult<std::uint64_t> badge_count(Connection& db, std::string_view account_id,
                                       bool count_all) {
    PARVEX_TRY(tally, read_tally(db, account_id));
    std::uint64_t n = 0;
    for (const auto& t : tally) {
        if ((t.folders & 1) != 0 && t.unread && (count_all || t.important))
            n += t.n;
    }
    return n;
}

StoreResult<std::vector<std::string>> set_badge_everywhere(
    Connection& db, parvex_model::preferences::BadgeCount badge) {
    std::vector<std::string> ids;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT id FROM accounts ORDER BY id"));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            ids.push_back(stmt.text(0));
        }
    }
    for (const auto& id : ids) {
        PARVEX_TRY(prefs, preferences::preferences(db, id));
        prefs.badge = badge;
        PARVEX_TRY_VOID(preferences::save_preferences(db, id, prefs));
    }
    return ids;
}

}  // namespace parvex_store::list_rows

namespace parvex_store::detail {

StoreResult<void> after_migrations(Connection& db) {
    // Covering indexes for list windows: a window deep into a list walks index entries only,
    // without visiting the rows. They hold nothing new and change no answer.
    // Built by appending to one named string: chained temporaries make GCC 12 report a false
    // out-of-bounds copy when the code is compiled against precompiled headers.
    std::string sql;
    sql.reserve(1024);
    sql.append(
        "CREATE INDEX IF NOT EXISTS thread_list_inbox_window ON thread_list(account_id, "
        "inbox_date, sort_date, thread_rowid, folders, unread, important, has_attachment);"
        "CREATE INDEX IF NOT EXISTS thread_list_date_window ON thread_list(account_id, list_date, "
        "sort_date, thread_rowid, folders, unread, important, has_attachment);"
        // Cache usage is measured on every conversation write: summing one narrow index
        // instead of visiting every (large) conversation row.
        "CREATE INDEX IF NOT EXISTS threads_cache_bytes ON threads(cache_bytes);"
        // The timed-conversation check holds only conversations with a reminder or a snooze.
        "CREATE INDEX IF NOT EXISTS threads_timed ON threads(account_id) WHERE ");
    sql.append(detail::kTimedCondition);
    sql.append(";");
    PARVEX_TRY_VOID(db.exec(sql));
    PARVEX_TRY_VOID(cache_budget::install_candidate_indexes(db));
    PARVEX_TRY_VOID(search::install_sender_indexes(db));
    PARVEX_TRY_VOID(operations::install_operation_indexes(db));
    PARVEX_TRY_VOID(list_rows::rebuild_if_rules_changed(db));
    PARVEX_TRY_VOID(avatars::install_change_marks(db));
    return cache_budget::install_running_totals(db);
}

void log_warning(std::string_view event, std::string_view detail) {
    static constexpr parvex_diagnostics::Logger kLog{"parvex_store"};
    kLog.warn(event, {{"detail", detail}});
}

}  // namespace parvex_store::detail

namespace parvex_store::list_rows {

std::pair<std::string, std::vector<SqlParam>> list_where(std::string_view account_id,
                                                         const ListQuery& query) {
    std::pair<std::string, std::vector<SqlParam>> out;
    auto& [clause, params] = out;
    clause = "l.account_id = ?";
    params.emplace_back(std::string(account_id));
    if (const auto* kind = std::get_if<Folder::Kind>(&query.list)) {
        clause += " AND l.folders & ? != 0";
        std::int64_t bit = 0;
        for (const auto& f : LIST_FOLDERS) {
            if (f.kind == *kind)
                bit = f.bit;
        }
        params.emplace_back(bit);
    } else {
        clause +=
            " AND EXISTS (SELECT 1 FROM thread_active_labels a WHERE a.account_id = l.account_id "
            "AND a.thread_id = l.thread_id AND a.label_id = ?)";
        params.emplace_back(std::get<std::string>(query.list));
    }
    if (query.unread)
        clause += " AND l.unread";
    if (query.starred) {
        clause += " AND l.folders & ? != 0";
        params.emplace_back(std::int64_t{2});
    }
    if (query.has_attachment)
        clause += " AND l.has_attachment";
    if (query.important) {
        clause += " AND l.important = ?";
        params.emplace_back(std::int64_t{*query.important ? 1 : 0});
    }
    for (const auto& any : query.active_any) {
        if (any.empty()) {
            clause += " AND 0";
            continue;
        }
        clause +=
            " AND EXISTS (SELECT 1 FROM thread_active_labels a WHERE a.account_id = l.account_id "
            "AND a.thread_id = l.thread_id AND a.label_id IN (";
        for (std::size_t i = 0; i < any.size(); ++i) {
            clause += i == 0 ? "?" : ", ?";
            params.emplace_back(any[i]);
        }
        clause += "))";
    }
    return out;
}

namespace {

StoreResult<void> bind_list_params(Statement& stmt, const std::vector<SqlParam>& params) {
    int index = 0;
    for (const auto& p : params) {
        ++index;
        if (const auto* i = std::get_if<std::int64_t>(&p)) {
            PARVEX_TRY_VOID(stmt.bind(index, *i));
        } else {
            PARVEX_TRY_VOID(stmt.bind(index, std::get<std::string>(p)));
        }
    }
    return {};
}

}  // namespace

StoreResult<std::uint64_t> count_listed(Connection& db, std::string_view account_id,
                                        const ListQuery& query) {
    // A built-in folder is counted from the tally; a label list, or one narrowed by labels,
    // from its rows.
    const auto* kind = std::get_if<Folder::Kind>(&query.list);
    if (kind != nullptr && query.active_any.empty()) {
        std::int64_t bit = 0;
        for (const auto& f : LIST_FOLDERS) {
            if (f.kind == *kind)
                bit = static_cast<std::int64_t>(f.bit);
        }
        PARVEX_TRY(tally, read_tally(db, account_id));
        std::uint64_t n = 0;
        for (const auto& t : tally) {
            if ((t.folders & bit) == 0 || (query.unread && !t.unread) ||
                (query.starred && (t.folders & 2) == 0) ||
                (query.has_attachment && !t.has_attachment) ||
                (query.important && *query.important != t.important))
                continue;
            n += t.n;
        }
        return n;
    }
    auto [clause, params] = list_where(account_id, query);
    PARVEX_TRY(stmt, db.prepare("SELECT COUNT(*) FROM thread_list l WHERE " + clause));
    PARVEX_TRY_VOID(bind_list_params(stmt, params));
    PARVEX_TRY(row, stmt.step());
    return row ? static_cast<std::uint64_t>(stmt.int64(0)) : std::uint64_t{0};
}

StoreResult<std::vector<std::string>> active_label_ids(Connection& db,
                                                       std::string_view account_id) {
    std::vector<std::string> out;
    PARVEX_TRY(first,
               db.query_text("SELECT MIN(label_id) FROM thread_active_labels WHERE account_id = ?1",
                             account_id));
    if (!first)
        return out;
    out.push_back(std::move(*first));
    PARVEX_TRY(stmt, db.prepare("SELECT MIN(label_id) FROM thread_active_labels WHERE "
                                "account_id = ?1 AND label_id > ?2"));
    for (;;) {
        stmt.reset();
        PARVEX_TRY_VOID(stmt.bind_all(account_id, out.back()));
        PARVEX_TRY(row, stmt.step());
        if (!row || stmt.is_null(0))
            break;
        out.push_back(stmt.text(0));
    }
    return out;
}

StoreResult<std::vector<Listed>> read_listed(Connection& db, std::string_view account_id,
                                             const ListQuery& query, std::uint64_t offset,
                                             std::optional<std::int64_t> limit) {
    const auto* kind = std::get_if<Folder::Kind>(&query.list);
    const std::string date = kind != nullptr && *kind == Folder::Inbox ? "inbox_date" : "list_date";
    auto [clause, params] = list_where(account_id, query);
    params.emplace_back(limit.value_or(-1));
    params.emplace_back(static_cast<std::int64_t>(offset));
    PARVEX_TRY(stmt, db.prepare("SELECT l.thread_id, l." + date +
                                ", l.folders, l.unread, l.important FROM thread_list l WHERE " +
                                clause + " ORDER BY l." + date +
                                " DESC, l.sort_date DESC, l.thread_rowid DESC LIMIT ? OFFSET ?"));
    int index = 0;
    for (const auto& p : params) {
        ++index;
        if (const auto* i = std::get_if<std::int64_t>(&p)) {
            PARVEX_TRY_VOID(stmt.bind(index, *i));
        } else {
            PARVEX_TRY_VOID(stmt.bind(index, std::get<std::string>(p)));
        }
    }
    std::vector<Listed> out;
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        out.push_back(
            {stmt.text(0), stmt.int64(1), stmt.int64(2), stmt.int64(3) != 0, stmt.int64(4) != 0});
    }
    return out;
}

}  // namespace parvex_store::list_rows
