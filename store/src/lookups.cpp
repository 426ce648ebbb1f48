#include "parvex_store/lookups.hpp"

#include <sqlite3.h>

#include <limits>
#include <optional>

#include "parvex_model/search.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_store::search {

namespace {

constexpr const char* kMessageOutsideRemoved =
    "NOT EXISTS (SELECT 1 FROM json_each(COALESCE(json_extract(m.data,'$.labels'),(SELECT "
    "json_group_array(label_id) FROM labels WHERE account_id=m.account_id AND "
    "thread_id=m.thread_id))) WHERE value IN ('TRASH','SPAM'))";
constexpr const char* kSenderAddress = "mailbox(json_extract(m.data,'$.email'))";
constexpr const char* kAddressFilter =
    "address IS NOT NULL AND address<>?2 AND length(address)<=?3";

// Every message of the account outside Trash and Spam that meets `condition`, as one sender row.
std::string sender_rows(const std::string& condition) {
    return std::string("SELECT ") + kSenderAddress +
           " AS address, COALESCE(json_extract(m.data,'$.from'),'') AS name,\n"
           "                    json_extract(m.data,'$.email') AS email, "
           "json_extract(m.data,'$.date') AS date,\n"
           "                    m.thread_id AS thread\n"
           "             FROM messages m WHERE m.account_id=?1 AND " +
           condition + " AND " + kMessageOutsideRemoved;
}

std::string normalised(std::string_view text) {
    return parvex_model::search::exact_address(text).value_or(std::string{});
}

}  // namespace

StoreResult<std::vector<Sender>> senders(Connection& db, std::string_view account_id,
                                         std::string_view own_address,
                                         std::int64_t max_address_length, std::int64_t limit,
                                         const Senders& what) {
    std::string sql;
    std::vector<std::string> texts;  // parameters from ?4 on, before the limit
    if (const auto* list = std::get_if<Senders::Addresses>(&what.what)) {
        std::string placeholders;
        for (std::size_t i = 0; i < list->addresses.size(); ++i) {
            if (i > 0)
                placeholders += ",";
            placeholders += "?" + std::to_string(i + 4);
            texts.push_back(normalised(list->addresses[i]));
        }
        std::string condition = std::string(kSenderAddress) + " IN (" + placeholders + ")";
        sql = "WITH theirs AS MATERIALIZED (" + sender_rows(condition) +
              ")\n"
              "                 SELECT name, email, max(date) AS last, count(DISTINCT thread) "
              "FROM theirs\n"
              "                 WHERE " +
              kAddressFilter + " GROUP BY address ORDER BY last DESC, address LIMIT ?" +
              std::to_string(list->addresses.size() + 4);
    } else {
        const auto& matching = std::get<Senders::Matching>(what.what);
        texts.push_back(parvex_model::unicode_text::lowercase(matching.text));
        std::string match_condition =
            "m.thread_id IN (SELECT id FROM threads WHERE account_id=?1 AND "
            "instr(sender_text,?4)>0) AND "
            "instr(fold(COALESCE(json_extract(m.data,'$.from'),'')||' '||"
            "COALESCE(json_extract(m.data,'$.email'),'')),?4)>0";
        // Exact addresses are ASCII and each message's lowercased "name address" is part of
        // its conversation's sender_text, so these plain-column tests only narrow the rows
        // before the per-message JSON is read; the exact tests after them decide.
        std::string chosen_condition =
            "m.thread_id IN (SELECT t.id FROM threads t WHERE t.account_id=?1 AND EXISTS "
            "(SELECT 1 FROM chosen c WHERE instr(t.sender_text,c.address)>0)) AND " +
            std::string(kSenderAddress) + " IN (SELECT address FROM chosen)";
        sql = "WITH matching AS MATERIALIZED (" + sender_rows(match_condition) +
              "),\n"
              "                 chosen AS MATERIALIZED (\n"
              "                   SELECT address, max(date) AS last FROM matching WHERE " +
              kAddressFilter +
              "\n"
              "                   GROUP BY address ORDER BY last DESC, address LIMIT ?5),\n"
              "                 theirs AS MATERIALIZED (" +
              sender_rows(chosen_condition) +
              ")\n"
              "                 SELECT s.name, s.email, max(s.date), count(DISTINCT s.thread), "
              "c.last\n"
              "                 FROM chosen c JOIN theirs s ON s.address=c.address\n"
              "                 GROUP BY c.address ORDER BY c.last DESC, c.address";
    }
    PARVEX_TRY(stmt, db.prepare(sql));
    PARVEX_TRY_VOID(stmt.bind(1, account_id));
    PARVEX_TRY_VOID(stmt.bind(2, normalised(own_address)));
    PARVEX_TRY_VOID(stmt.bind(3, max_address_length));
    int index = 4;
    for (const auto& text : texts)
        PARVEX_TRY_VOID(stmt.bind(index++, text));
    PARVEX_TRY_VOID(stmt.bind(index, limit));
    std::vector<Sender> out;
    while (true) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        PARVEX_TRY(sender, read_sender(stmt));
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
