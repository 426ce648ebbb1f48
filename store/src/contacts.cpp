#include "parvex_store/contacts.hpp"

#include <algorithm>

#include "parvex_mime/recipients.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_store::contacts {

using parvex_model::mail::Thread;

Summary single(std::string_view name, std::string_view address, std::int64_t time) {
    Summary s;
    s.last_used = time;
    s.address = std::string(address);
    if (!name.empty()) {
        s.named_at = time;
        s.named = std::string(name);
        s.first_name = std::string(name);
    }
    return s;
}

Summary then(const Summary& before, const Summary& after) {
    Summary out;
    if (after.last_used > before.last_used) {
        out.last_used = after.last_used;
        out.address = after.address;
    } else {
        out.last_used = before.last_used;
        out.address = before.address;
    }
    // A named occurrence of `after` raised the time only when it is newer than all of `before`.
    if (after.named_at && *after.named_at > before.last_used) {
        out.named_at = after.named_at;
        out.named = after.named;
    } else {
        out.named_at = before.named_at;
        out.named = before.named;
    }
    out.first_name = before.first_name.empty() ? after.first_name : before.first_name;
    return out;
}

void add(std::optional<Summary>& run, std::string_view name, std::string_view address,
         std::int64_t time) {
    if (run)
        run = then(*run, single(name, address, time));
    else
        run = single(name, address, time);
}

std::string key_of(std::string_view address) {
    return parvex_model::unicode_text::lowercase(address);
}

std::string search_text(std::string_view name, std::string_view address) {
    std::string text(name);
    text += ' ';
    text += address;
    return parvex_model::unicode_text::lowercase(text);
}

std::map<std::string, Summary> thread_summaries(const Thread& thread) {
    std::map<std::string, std::optional<Summary>> runs;
    auto note = [&](std::string_view name, const std::string& address, std::int64_t time) {
        if (address.empty())
            return;
        add(runs[key_of(address)], name, address, time);
    };
    for (const auto& m : thread.messages) {
        const std::string_view sender_name =
            m.from == m.email ? std::string_view{} : std::string_view{m.from};
        for (const auto& r : parvex_mime::recipients::parse_recipients_lenient(m.email))
            note(sender_name, r.address, m.date);
        for (const auto& r : parvex_mime::recipients::parse_recipients_lenient(m.to))
            note(r.name.value_or(""), r.address, m.date);
        if (m.cc) {
            for (const auto& r : parvex_mime::recipients::parse_recipients_lenient(*m.cc))
                note(r.name.value_or(""), r.address, m.date);
        }
    }
    std::map<std::string, Summary> out;
    for (auto& [key, run] : runs)
        out.emplace(key, std::move(*run));
    return out;
}

namespace {

std::int64_t contacts_newest_date(const Thread& thread) {
    std::int64_t d = 0;
    for (const auto& m : thread.messages)
        d = std::max(d, m.date);
    return d;
}

// The columns every summary is stored with, from `first` on.
Summary contacts_read_summary(const Statement& stmt, int first) {
    Summary s;
    s.last_used = stmt.int64(first);
    s.address = stmt.text(first + 1);
    if (!stmt.is_null(first + 2)) {
        s.named_at = stmt.int64(first + 2);
        s.named = stmt.text(first + 3);
    }
    s.first_name = stmt.text(first + 4);
    return s;
}

struct StoredSummary {
    std::int64_t date = 0;
    std::int64_t rowid = 0;
    Summary summary;
};

}  // namespace

ThreadContacts thread_contacts(const Thread& thread) {
    return ThreadContacts{thread_summaries(thread), contacts_newest_date(thread)};
}

StoreResult<void> write_thread_contacts(Connection& db, std::string_view account_id,
                                        const Thread& thread, std::int64_t thread_rowid) {
    return write_thread_contacts(db, account_id, thread.id, thread_contacts(thread), thread_rowid);
}

StoreResult<void> write_thread_contacts(Connection& db, std::string_view account_id,
                                        std::string_view thread_id, const ThreadContacts& input,
                                        std::int64_t thread_rowid) {
    const auto& fresh = input.summaries;
    const std::int64_t date = input.date;
    std::map<std::string, StoredSummary> stored;
    {
        // Named: left alone, the planner walks the account's whole primary key (it covers every
        // column) instead of seeking the conversation.
        PARVEX_TRY(stmt, db.prepare("SELECT address_key, thread_date, thread_rowid, last_used, "
                                    "address, named_at, named, first_name FROM contact_threads "
                                    "INDEXED BY contact_threads_by_thread "
                                    "WHERE account_id = ?1 AND thread_id = ?2"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id, thread_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            stored.emplace(stmt.text(0), StoredSummary{stmt.int64(1), stmt.int64(2),
                                                       contacts_read_summary(stmt, 3)});
        }
    }
    // Most writes (read marks, labels) leave every summary as it was: nothing is written then.
    for (const auto& [key, old] : stored) {
        auto it = fresh.find(key);
        if (it != fresh.end() && it->second == old.summary && old.date == date &&
            old.rowid == thread_rowid)
            continue;
        PARVEX_TRY_VOID(db.execute("DELETE FROM contact_threads WHERE account_id = ?1 AND "
                                   "address_key = ?2 AND thread_id = ?3",
                                   account_id, key, thread_id));
    }
    PARVEX_TRY(insert, db.prepare("INSERT INTO contact_threads (account_id, address_key, "
                                  "thread_id, thread_date, thread_rowid, last_used, address, "
                                  "named_at, named, first_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                  "?7, ?8, ?9, ?10)"));
    for (const auto& [key, summary] : fresh) {
        auto old = stored.find(key);
        if (old != stored.end() && old->second.summary == summary && old->second.date == date &&
            old->second.rowid == thread_rowid)
            continue;
        insert.reset();
        PARVEX_TRY_VOID(insert.bind_all(account_id, key, thread_id, date, thread_rowid,
                                        summary.last_used, summary.address, summary.named_at,
                                        summary.named, summary.first_name));
        PARVEX_TRY_VOID(insert.run());
    }
    return {};
}

StoreResult<bool> unsettled(Connection& db, std::string_view account_id) {
    PARVEX_TRY(found,
               db.query_int("SELECT 1 FROM contact_dirty WHERE account_id = ?1 LIMIT 1",
                            account_id));
    return found.has_value();
}

StoreResult<void> settle(Connection& db, std::string_view account_id) {
    std::vector<std::string> keys;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT address_key FROM contact_dirty WHERE account_id = ?1"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            keys.push_back(stmt.text(0));
        }
    }
    if (keys.empty())
        return {};
    PARVEX_TRY(runs, db.prepare("SELECT last_used, address, named_at, named, first_name FROM "
                                "contact_threads WHERE account_id = ?1 AND address_key = ?2 "
                                "ORDER BY thread_date DESC, thread_rowid DESC"));
    PARVEX_TRY(upsert, db.prepare("INSERT OR REPLACE INTO contact_list (account_id, address_key, "
                                  "last_used, address, named_at, named, first_name, search) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    for (const auto& key : keys) {
        std::optional<Summary> folded;
        runs.reset();
        PARVEX_TRY_VOID(runs.bind_all(account_id, key));
        for (;;) {
            PARVEX_TRY(row, runs.step());
            if (!row)
                break;
            auto next = contacts_read_summary(runs, 0);
            folded = folded ? then(*folded, next) : std::move(next);
        }
        runs.reset();
        if (!folded) {
            PARVEX_TRY_VOID(db.execute(
                "DELETE FROM contact_list WHERE account_id = ?1 AND address_key = ?2", account_id,
                key));
            continue;
        }
        upsert.reset();
        PARVEX_TRY_VOID(upsert.bind_all(account_id, key, folded->last_used, folded->address,
                                        folded->named_at, folded->named, folded->first_name,
                                        search_text(folded->name(), folded->address)));
        PARVEX_TRY_VOID(upsert.run());
    }
    return db.execute("DELETE FROM contact_dirty WHERE account_id = ?1", account_id);
}

StoreResult<std::vector<Contact>> folded(Connection& db, std::string_view account_id,
                                         const std::set<std::string>& keys) {
    std::vector<Contact> out;
    PARVEX_TRY(stmt, db.prepare("SELECT last_used, address, named_at, named, first_name FROM "
                                "contact_list WHERE account_id = ?1 AND address_key = ?2"));
    for (const auto& key : keys) {
        stmt.reset();
        PARVEX_TRY_VOID(stmt.bind_all(account_id, key));
        PARVEX_TRY(row, stmt.step());
        if (row)
            out.push_back(Contact{key, contacts_read_summary(stmt, 0)});
    }
    stmt.reset();
    return out;
}

StoreResult<std::vector<Contact>> matching(Connection& db, std::string_view account_id,
                                           std::string_view query, std::size_t limit) {
    std::vector<Contact> out;
    PARVEX_TRY(stmt, db.prepare("SELECT address_key, last_used, address, named_at, named, "
                                "first_name FROM contact_list WHERE account_id = ?1 AND "
                                "instr(search, ?2) > 0 ORDER BY last_used DESC, address_key "
                                "LIMIT ?3"));
    PARVEX_TRY_VOID(
        stmt.bind_all(account_id, query, static_cast<std::int64_t>(std::min<std::size_t>(
                                             limit, static_cast<std::size_t>(INT64_MAX)))));
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        out.push_back(Contact{stmt.text(0), contacts_read_summary(stmt, 1)});
    }
    stmt.reset();
    return out;
}

}  // namespace parvex_store::contacts
