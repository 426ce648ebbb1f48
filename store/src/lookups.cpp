#include "parvex_store/lookups.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "parvex_model/search.hpp"
#include "parvex_model/unicode_text.hpp"

#include "internal.hpp"

namespace parvex_store::search {

namespace {

using detail::kMessageOutsideRemoved;
using detail::kSenderAddress;

// The key of messages_by_sender: the message's "email" with ASCII letters and the Kelvin sign
// lowercased and White_Space trimmed at both ends. mailbox() trims White_Space, drops a pair of
// surrounding double quotes and lowercases, and the only characters that lowercase into an
// address are ASCII and U+212A; so mailbox() of the "email" is the address A exactly when the
// key is A or A in double quotes. Only built-in functions, so any connection can write the
// table.
constexpr const char* kSenderKey =
    "(CASE WHEN json_valid(data) THEN trim(lower(replace(json_extract(data,'$.email'),"
    "char(8490),'k')),char(9,10,11,12,13,32,133,160,5760,8192,8193,8194,8195,8196,8197,8198,"
    "8199,8200,8201,8202,8232,8233,8239,8287,12288)) END)";
// What the message's own labels say about Trash and Spam: 0 none, so the conversation's
// labels apply; 1 a list or object whose text names neither (nor escapes anything), so the
// message is outside both; 2 anything else, which the full test decides.
constexpr const char* kOwnLabels =
    "(CASE WHEN json_extract(data,'$.labels') IS NULL THEN 0 WHEN json_type(data,'$.labels') "
    "IN ('array','object') AND instr(json_extract(data,'$.labels'),'\\')=0 AND "
    "instr(json_extract(data,'$.labels'),'TRASH')=0 AND "
    "instr(json_extract(data,'$.labels'),'SPAM')=0 THEN 1 ELSE 2 END)";
// The sender index's values of a message over its JSON text `source` (a column or a
// parameter), in the order of kSenderValueColumns.
std::string sender_values_over(std::string_view source) {
    std::string out;
    for (std::string_view part :
         {std::string_view(kSenderKey), std::string_view(", json_extract(data,'$.date'), "
                                                         "json_extract(data,'$.from'), "
                                                         "json_extract(data,'$.email'), "),
          std::string_view(kOwnLabels)}) {
        std::size_t at = 0;
        while (true) {
            const std::size_t next = part.find("(data", at);
            if (next == std::string_view::npos) {
                out.append(part.substr(at));
                break;
            }
            out.append(part.substr(at, next + 1 - at));
            out.append(source);
            at = next + 5;
        }
    }
    return out;
}

// Appends the parts (chained string temporaries make GCC 12 report a false overflow at -O3).
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts)
        out.append(part);
    return out;
}

// Always true; it names the conversations index of the sender lookup.
constexpr const char* kWalkCondition = "length(sender_text)>=0";

// A value as SQLite orders it: NULL, then numbers, then text, then blobs.
struct Value {
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;

    static Value of(const Statement& row, int col) {
        Value v;
        v.type = row.column_type(col);
        if (v.type == SQLITE_INTEGER) {
            v.integer = row.int64(col);
        } else if (v.type == SQLITE_FLOAT) {
            v.real = row.real(col);
        } else if (v.type == SQLITE_TEXT) {
            v.bytes = row.text(col);
        } else if (v.type == SQLITE_BLOB) {
            auto b = row.blob(col);
            v.bytes.assign(b.begin(), b.end());
        }
        return v;
    }
    static Value of(std::int64_t n) {
        Value v;
        v.type = SQLITE_INTEGER;
        v.integer = n;
        return v;
    }
    bool is_null() const { return type == SQLITE_NULL; }
    int rank() const {
        switch (type) {
            case SQLITE_NULL:
                return 0;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                return 1;
            case SQLITE_TEXT:
                return 2;
            default:
                return 3;
        }
    }
    // <0, 0 or >0 as SQLite compares the two (BINARY collation).
    friend int compare(const Value& a, const Value& b) {
        if (a.rank() != b.rank())
            return a.rank() < b.rank() ? -1 : 1;
        if (a.rank() == 0)
            return 0;
        if (a.rank() == 1) {
            if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
                return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
            const long double x = a.type == SQLITE_INTEGER ? static_cast<long double>(a.integer)
                                                           : static_cast<long double>(a.real);
            const long double y = b.type == SQLITE_INTEGER ? static_cast<long double>(b.integer)
                                                           : static_cast<long double>(b.real);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const int c = a.bytes.compare(b.bytes);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
};

// max() over a group as SQLite's aggregate keeps it, with the row its bare columns come from:
// the first row holding the largest value, or the last row when every value is NULL.
template <typename Row>
struct Newest {
    bool seen = false;
    Value best;
    Row row{};

    void add(const Value& value, Row candidate) {
        if (value.is_null()) {
            if (!best.is_null())
                return;
        } else if (!best.is_null() && compare(best, value) >= 0) {
            return;
        }
        if (!value.is_null())
            best = value;
        seen = true;
        row = std::move(candidate);
    }
};

struct Described {
    std::string name;
    bool name_is_text = true;
    std::string email;
};

struct Group {
    std::string address;
    Value last;
};

// Most recent first (NULL last), ties by address.
bool comes_before(const Group& a, const Group& b) {
    const int c = compare(a.last, b.last);
    if (c != 0)
        return c > 0;
    return a.address < b.address;
}

struct Filter {
    std::string own;
    std::int64_t max_length;
    bool passes(const std::string& address) const {
        return address != own && static_cast<std::int64_t>(address.size()) <= max_length;
    }
};

std::string normalised(std::string_view text) {
    return parvex_model::search::exact_address(text).value_or(std::string{});
}

// Whether a message lies outside Trash and Spam, for the rows of one lookup: each
// conversation's labels are read once.
class Removed {
  public:
    Removed(Connection& db, std::string_view account_id) : db_(db), account_id_(account_id) {}

    // `own` is the kOwnLabels value of the message.
    StoreResult<bool> outside(std::int64_t own, const std::string& thread_id, std::int64_t rowid) {
        if (own == 1)
            return true;
        if (own == 0) {
            auto at = threads_.find(thread_id);
            if (at != threads_.end())
                return at->second;
            PARVEX_TRY(removed, db_.query_int("SELECT EXISTS (SELECT 1 FROM labels WHERE "
                                              "account_id=?1 AND thread_id=?2 AND label_id IN "
                                              "('TRASH','SPAM'))",
                                              account_id_, thread_id));
            const bool out = !removed || *removed == 0;
            threads_.emplace(thread_id, out);
            return out;
        }
        static const std::string sql =
            joined({"SELECT ", kMessageOutsideRemoved, " FROM messages m WHERE m.rowid=?1"});
        PARVEX_TRY(verdict, db_.query_int(sql, rowid));
        return verdict && *verdict != 0;
    }

  private:
    Connection& db_;
    std::string_view account_id_;
    std::unordered_map<std::string, bool> threads_;
};

// Every message from `address` outside Trash and Spam: the name and the written address of the
// newest one and the number of distinct conversations. Among messages of the same date the
// first in conversation order counts, as when the account's messages are scanned by
// conversation.
StoreResult<std::optional<std::pair<Newest<Described>, std::uint64_t>>> describe(
    Connection& db, std::string_view account_id, Removed& removed, const std::string& address) {
    if (address.empty())
        return std::optional<std::pair<Newest<Described>, std::uint64_t>>{};
    static const std::string sql =
        "SELECT thread_id, sender_date, sender_from, sender_email, sender_own, rowid FROM messages "
        "WHERE account_id=?1 AND sender_key=?2 AND sender_key IS NOT NULL";
    struct Row {
        std::string thread_id;
        std::int64_t rowid = 0;
        Value date;
        Described described;
    };
    std::vector<Row> rows;
    // The address as written plainly, then in double quotes.
    for (const auto& key : {address, "\"" + address + "\""}) {
        PARVEX_TRY(stmt, db.prepare(sql));
        PARVEX_TRY_VOID(stmt.bind(1, account_id));
        PARVEX_TRY_VOID(stmt.bind(2, key));
        while (true) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            Row r;
            r.thread_id = stmt.text(0);
            r.rowid = stmt.int64(5);
            PARVEX_TRY(outside, removed.outside(stmt.int64(4), r.thread_id, r.rowid));
            if (!outside)
                continue;
            r.date = Value::of(stmt, 1);
            r.described.name_is_text = stmt.is_null(2) || stmt.column_type(2) == SQLITE_TEXT;
            if (r.described.name_is_text && !stmt.is_null(2))
                r.described.name = stmt.text(2);
            r.described.email = stmt.text(3);
            rows.push_back(std::move(r));
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.thread_id != b.thread_id ? a.thread_id < b.thread_id : a.rowid < b.rowid;
    });
    Newest<Described> newest;
    std::unordered_set<std::string_view> threads;
    for (auto& r : rows) {
        threads.insert(r.thread_id);
        newest.add(r.date, std::move(r.described));
    }
    if (!newest.seen)
        return std::optional<std::pair<Newest<Described>, std::uint64_t>>{};
    return std::optional<std::pair<Newest<Described>, std::uint64_t>>{
        std::pair{std::move(newest), static_cast<std::uint64_t>(threads.size())}};
}

StoreResult<Sender> to_sender(const Newest<Described>& newest, std::uint64_t conversations) {
    if (!newest.row.name_is_text)
        return parvex_base::Err{sqlite_error(SQLITE_MISMATCH, "sender name is not text")};
    if (conversations > std::numeric_limits<std::uint32_t>::max())
        return parvex_base::Err{sqlite_error(SQLITE_MISMATCH, "conversation count out of range")};
    return Sender{newest.row.name, std::string(parvex_model::unicode_text::trim(newest.row.email)),
                  static_cast<std::uint32_t>(conversations)};
}

StoreResult<std::vector<Sender>> senders_at(Connection& db, std::string_view account_id,
                                            const Filter& filter, std::int64_t limit,
                                            const std::vector<std::string>& addresses) {
    std::vector<std::string> wanted;
    for (const auto& a : addresses) {
        if (!a.empty() && filter.passes(a))
            wanted.push_back(a);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    struct Found {
        Group group;
        Sender sender;
    };
    std::vector<Found> found;
    Removed removed(db, account_id);
    for (const auto& address : wanted) {
        PARVEX_TRY(described, describe(db, account_id, removed, address));
        if (!described)
            continue;
        PARVEX_TRY(sender, to_sender(described->first, described->second));
        found.push_back(Found{Group{address, described->first.best}, std::move(sender)});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return comes_before(a.group, b.group); });
    if (limit >= 0 && found.size() > static_cast<std::uint64_t>(limit))
        found.resize(static_cast<std::size_t>(limit));
    std::vector<Sender> out;
    out.reserve(found.size());
    for (auto& f : found)
        out.push_back(std::move(f.sender));
    return out;
}

// The senders whose newest matching message ranks in the first `limit`, with their dates.
StoreResult<std::vector<Group>> choose(Connection& db, std::string_view account_id,
                                       const Filter& filter, std::int64_t limit,
                                       const std::string& text) {
    // A message's folded "name address" is a line of its conversation's sender_text, and no
    // message is newer than its conversation's sort_date: conversations are walked newest
    // first, only those whose sender_text holds the text, until no older one can change
    // the first `limit`.
    static const std::string walk_sql =
        joined({"SELECT id, sort_date, sender_text FROM threads WHERE account_id=?1 AND ",
                kWalkCondition, " ORDER BY sort_date DESC"});
    PARVEX_TRY(walk, db.prepare(walk_sql));
    PARVEX_TRY_VOID(walk.bind(1, account_id));
    static const std::string messages_sql =
        joined({"SELECT ", kSenderAddress,
                ", json_extract(m.data,'$.date') FROM messages m WHERE m.account_id=?1 AND "
                "m.thread_id=?2 AND ",
                kSenderAddress,
                " IS NOT NULL AND instr(fold(COALESCE(json_extract(m.data,'$.from'),'')||' '||"
                "COALESCE(json_extract(m.data,'$.email'),'')),?3)>0 AND ",
                kMessageOutsideRemoved});
    std::unordered_map<std::string, Value> last;  // NULL while every matching date is NULL
    std::size_t dated = 0;
    bool changed = false;
    Value bound;  // the limit-th newest date once `limit` senders have a date
    while (true) {
        PARVEX_TRY(row, walk.step());
        if (!row)
            break;
        if (limit >= 0 && dated >= static_cast<std::uint64_t>(limit)) {
            if (changed) {
                std::vector<Value> dates;
                dates.reserve(dated);
                for (const auto& [address, date] : last) {
                    if (!date.is_null())
                        dates.push_back(date);
                }
                auto kth = dates.begin() + (limit - 1);
                std::nth_element(dates.begin(), kth, dates.end(),
                                 [](const Value& a, const Value& b) { return compare(a, b) > 0; });
                bound = *kth;
                changed = false;
            }
            if (compare(Value::of(walk.int64(1)), bound) < 0)
                break;
        }
        // instr(sender_text, text) > 0, without SQLite's byte-by-byte comparisons.
        const auto* sender_text = sqlite3_column_text(walk.raw(), 2);
        const std::string_view senders_of(
            sender_text == nullptr ? "" : reinterpret_cast<const char*>(sender_text),
            static_cast<std::size_t>(sqlite3_column_bytes(walk.raw(), 2)));
        if (senders_of.find(text) == std::string_view::npos)
            continue;
        PARVEX_TRY(messages, db.prepare(messages_sql));
        PARVEX_TRY_VOID(messages.bind(1, account_id));
        PARVEX_TRY_VOID(messages.bind(2, walk.text(0)));
        PARVEX_TRY_VOID(messages.bind(3, text));
        while (true) {
            PARVEX_TRY(message, messages.step());
            if (!message)
                break;
            std::string address = messages.text(0);
            if (!filter.passes(address))
                continue;
            Value date = Value::of(messages, 1);
            auto [at, inserted] = last.try_emplace(std::move(address), date);
            if (inserted) {
                if (!date.is_null()) {
                    ++dated;
                    changed = true;
                }
            } else if (!date.is_null() && (at->second.is_null() || compare(at->second, date) < 0)) {
                if (at->second.is_null())
                    ++dated;
                at->second = std::move(date);
                changed = true;
            }
        }
    }
    std::vector<Group> groups;
    groups.reserve(last.size());
    for (auto& [address, date] : last)
        groups.push_back(Group{address, std::move(date)});
    std::sort(groups.begin(), groups.end(), comes_before);
    if (limit >= 0 && groups.size() > static_cast<std::uint64_t>(limit))
        groups.resize(static_cast<std::size_t>(limit));
    return groups;
}

}  // namespace

StoreResult<void> install_sender_indexes(Connection& db) {
    // Both are partial on a condition that only the sender lookup states, so no other
    // statement's plan changes, nor the order in which it meets rows that tie. The messages
    // index holds every value the lookup reads, so it never visits the (wide) rows.
    std::string sql;
    sql.reserve(2048);
    sql.append("CREATE INDEX IF NOT EXISTS threads_by_sender_text ON threads(account_id, ");
    sql.append("sort_date, id, sender_text) WHERE ");
    sql.append(kWalkCondition);
    sql.append(";");
    PARVEX_TRY_VOID(db.exec(sql));
    PARVEX_TRY(stored, db.query_int("SELECT count(*) FROM pragma_table_info('messages') WHERE "
                                    "name = 'sender_key'"));
    if (stored.value_or(0) != 0) {
        // An earlier build, opening this mailbox, puts its expression index back.
        return db.exec("DROP INDEX IF EXISTS messages_by_sender;");
    }
    // The messages index keeps stored copies of the values it orders and returns, which
    // triggers derive from the message's JSON. An index over expressions of that JSON was
    // recomputed (about twenty JSON calls) for every rewrite of a message, and a label change
    // rewrites every message of its conversation. The writer marks a rewrite that leaves every
    // copied value as it was by flipping sender_stamp, and the update trigger skips it; any
    // other write of the JSON, from any connection, recomputes them. Existing mailboxes are
    // filled here once, in one transaction.
    const std::string from_new = sender_values_over("new.data");
    std::string upgrade;
    upgrade.reserve(4096);
    upgrade.append(
        "ALTER TABLE messages ADD COLUMN sender_key;"
        "ALTER TABLE messages ADD COLUMN sender_date;"
        "ALTER TABLE messages ADD COLUMN sender_from;"
        "ALTER TABLE messages ADD COLUMN sender_email;"
        "ALTER TABLE messages ADD COLUMN sender_own;"
        "ALTER TABLE messages ADD COLUMN sender_stamp;"
        "UPDATE messages SET (");
    upgrade.append(detail::kSenderValueColumns);
    upgrade.append(") = (");
    upgrade.append(sender_values_over("data"));
    upgrade.append(
        ");"
        "CREATE TRIGGER IF NOT EXISTS messages_sender_insert AFTER INSERT ON messages "
        "WHEN new.sender_stamp IS NULL BEGIN UPDATE messages SET (");
    upgrade.append(detail::kSenderValueColumns);
    upgrade.append(") = (");
    upgrade.append(from_new);
    upgrade.append(
        ") WHERE rowid = new.rowid; END;"
        "CREATE TRIGGER IF NOT EXISTS messages_sender_update AFTER UPDATE OF data ON messages "
        "WHEN new.sender_stamp IS old.sender_stamp BEGIN UPDATE messages SET (");
    upgrade.append(detail::kSenderValueColumns);
    upgrade.append(") = (");
    upgrade.append(from_new);
    upgrade.append(
        ") WHERE rowid = new.rowid; END;"
        "DROP INDEX IF EXISTS messages_by_sender;"
        "CREATE INDEX IF NOT EXISTS messages_by_sender_values ON messages(account_id, "
        "sender_key, thread_id, sender_date, sender_from, sender_email, sender_own) WHERE "
        "sender_key IS NOT NULL;");
    return sql::in_transaction(db, "BEGIN IMMEDIATE", [&] { return db.exec(upgrade); });
}

StoreResult<std::vector<Sender>> senders(Connection& db, std::string_view account_id,
                                         std::string_view own_address,
                                         std::int64_t max_address_length, std::int64_t limit,
                                         const Senders& what) {
    const Filter filter{normalised(own_address), max_address_length};
    if (const auto* list = std::get_if<Senders::Addresses>(&what.what)) {
        std::vector<std::string> addresses;
        addresses.reserve(list->addresses.size());
        for (const auto& a : list->addresses)
            addresses.push_back(normalised(a));
        return senders_at(db, account_id, filter, limit, addresses);
    }
    const auto& matching = std::get<Senders::Matching>(what.what);
    if (limit == 0)
        return std::vector<Sender>{};
    PARVEX_TRY(chosen, choose(db, account_id, filter, limit,
                              parvex_model::unicode_text::lowercase(matching.text)));
    std::vector<Sender> out;
    out.reserve(chosen.size());
    Removed removed(db, account_id);
    for (const auto& group : chosen) {
        PARVEX_TRY(described, describe(db, account_id, removed, group.address));
        // The matching message that chose the sender is among its messages.
        if (!described)
            continue;
        PARVEX_TRY(sender, to_sender(described->first, described->second));
        out.push_back(std::move(sender));
    }
    return out;
}

StoreResult<Sender> read_sender(const Statement& row) {
    if (row.column_count() < 4)
        return parvex_base::Err{sqlite_error(SQLITE_RANGE, "people row has too few columns")};
    if (row.column_type(0) != SQLITE_TEXT)
        return parvex_base::Err{sqlite_error(SQLITE_MISMATCH, "sender name is not text")};
    if (row.column_type(1) != SQLITE_TEXT)
        return parvex_base::Err{sqlite_error(SQLITE_MISMATCH, "sender address is not text")};
    if (row.column_type(3) != SQLITE_INTEGER)
        return parvex_base::Err{
            sqlite_error(SQLITE_MISMATCH, "conversation count is not an integer")};
    const std::int64_t count = row.int64(3);
    if (count < 0 || count > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
        return parvex_base::Err{sqlite_error(SQLITE_MISMATCH, "conversation count out of range")};
    return Sender{row.text(0), std::string(parvex_model::unicode_text::trim(row.text(1))),
                  static_cast<std::uint32_t>(count)};
}

}  // namespace parvex_store::search

namespace parvex_store::detail {

std::string sender_values_sql(std::string_view source) {
    return search::sender_values_over(source);
}

}  // namespace parvex_store::detail

namespace parvex_store::list_rows {

StoreResult<std::set<std::string>> read_sent_from_addresses(Connection& db,
                                                            std::string_view account_id) {
    PARVEX_TRY(stmt, db.prepare("SELECT DISTINCT address FROM sent_addresses WHERE account_id=?1"));
    PARVEX_TRY_VOID(stmt.bind(1, account_id));
    std::set<std::string> out;
    while (true) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        out.insert(stmt.text(0));
    }
    return out;
}

}  // namespace parvex_store::list_rows
