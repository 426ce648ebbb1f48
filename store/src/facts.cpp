// The list facts of the Inbox: what split rules ask of a conversation, read from the stored rows
// without decoding whole conversations.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_store/mailbox.hpp"

namespace parvex_store::mailbox {

namespace {

namespace json_read = parvex_base::json;
using parvex_model::mail::FactMessage;
using parvex_model::mail::LabelIds;
using parvex_model::mail::ListFact;

// The few keys of a stored conversation's `data` that the facts need; the rest is skipped.
struct ThreadRow {
    std::optional<bool> body_hydrated;
    std::optional<bool> metadata_unavailable;
    std::optional<bool> metadata_incomplete;
    std::optional<std::int64_t> snoozed_until;
    std::optional<std::int64_t> reminded_at;
    std::optional<bool> muted;
    bool has_reminder = false;
};

struct AttachmentRow {
    bool embedded = false;
};

// The keys of a stored message's header `data` that the facts need.
struct MessageRow {
    std::int64_t date = 0;
    std::optional<LabelIds> labels;
    std::optional<std::vector<AttachmentRow>> attachments;
};

// The rows are always written as objects; the reader's array form is not a stored shape.
json_read::Status expect_object(const nlohmann::json& v) {
    if (v.is_object())
        return {};
    return parvex_base::Err{json_read::make_error(json_read::ErrorKind::InvalidType,
                                                  "invalid type: expected an object")};
}

json_read::Status read_json(const nlohmann::json& v, ThreadRow& out) {
    PARVEX_TRY_VOID(expect_object(v));
    json_read::FieldReader r(v);
    r.optional("bodyHydrated", out.body_hydrated)
        .optional("metadataUnavailable", out.metadata_unavailable)
        .optional("metadataIncomplete", out.metadata_incomplete)
        .optional("snoozedUntil", out.snoozed_until)
        .optional("remindedAt", out.reminded_at)
        .optional("muted", out.muted)
        .custom("reminder", [&](const nlohmann::json* value) -> json_read::Status {
            // Only whether there is one: the reminder itself is the engine's business.
            out.has_reminder = value != nullptr && !value->is_null();
            return {};
        });
    return r.finish();
}

json_read::Status read_json(const nlohmann::json& v, AttachmentRow& out) {
    PARVEX_TRY_VOID(expect_object(v));
    json_read::FieldReader r(v);
    r.defaulted("embedded", out.embedded);
    return r.finish();
}

json_read::Status read_json(const nlohmann::json& v, MessageRow& out) {
    PARVEX_TRY_VOID(expect_object(v));
    json_read::FieldReader r(v);
    r.required("date", out.date)
        .optional("labels", out.labels)
        .optional("attachments", out.attachments);
    return r.finish();
}

template <typename Row>
StoreResult<Row> read_row(const std::string& text) {
    auto row = json_read::read_text<Row>(text, json_read::Duplicates::Refuse);
    if (!row)
        return parvex_base::Err{StoreError{StoreError::Json{row.error().to_string()}}};
    return std::move(row).value();
}

// Conversations listed in the Inbox: their list row carries the Inbox folder bit.
constexpr std::string_view kInboxCondition =
    "AND EXISTS (SELECT 1 FROM thread_list l WHERE l.account_id = t.account_id AND l.thread_id = "
    "t.id AND l.folders & 1 != 0)";

constexpr std::string_view kLabelsSql =
    "SELECT thread_id, label_id FROM labels WHERE account_id = ?1 ORDER BY rowid";

std::string inbox_statement(std::string_view head, std::string_view order) {
    std::string sql(head);
    sql += ' ';
    sql += kInboxCondition;
    sql += ' ';
    sql += order;
    return sql;
}

const std::string& threads_sql() {
    static const std::string sql = inbox_statement(
        "SELECT t.rowid, t.id, t.sort_date, t.data FROM threads t WHERE t.account_id = ?1",
        "ORDER BY t.sort_date DESC, t.rowid DESC");
    return sql;
}

// Same order as the conversations, so each message follows its conversation.
const std::string& messages_sql() {
    static const std::string sql = inbox_statement(
        "SELECT t.rowid, m.rowid, m.data FROM threads t JOIN messages m ON m.account_id = "
        "t.account_id AND m.thread_id = t.id WHERE t.account_id = ?1",
        "ORDER BY t.sort_date DESC, t.rowid DESC, m.rowid");
    return sql;
}

// A header JSON without an attachment list leaves the answer to the content column.
constexpr std::string_view kContentAttachmentSql =
    "SELECT EXISTS(SELECT 1 FROM json_each(content, '$.attachments') a WHERE NOT "
    "COALESCE(json_extract(a.value, '$.embedded'), 0)) FROM messages WHERE account_id = ?1 AND "
    "rowid = ?2";

StoreResult<bool> content_has_attachment(Connection& db, std::string_view account_id,
                                         std::int64_t message_rowid) {
    PARVEX_TRY(found, db.query_int(kContentAttachmentSql, account_id, message_rowid));
    return found.value_or(0) != 0;
}

}  // namespace

StoreResult<std::vector<ListFact>> read_facts(Connection& db, std::string_view account_id) {
    // Every label row of the account in one pass, grouped by conversation in row order.
    std::unordered_map<std::string, LabelIds> labels_by_thread;
    {
        PARVEX_TRY(stmt, db.prepare(kLabelsSql));
        PARVEX_TRY_VOID(stmt.bind_all(account_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            labels_by_thread[stmt.text(0)].push_back(stmt.text(1));
        }
    }

    std::vector<ListFact> facts;
    std::unordered_map<std::int64_t, std::size_t> position_of_rowid;
    {
        PARVEX_TRY(stmt, db.prepare(threads_sql()));
        PARVEX_TRY_VOID(stmt.bind_all(account_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            PARVEX_TRY(data, read_row<ThreadRow>(stmt.text(3)));
            ListFact fact;
            fact.row_id = stmt.int64(0);
            fact.id = stmt.text(1);
            fact.sort_date = stmt.int64(2);
            if (auto it = labels_by_thread.find(fact.id); it != labels_by_thread.end())
                fact.labels = std::move(it->second);
            fact.body_hydrated = data.body_hydrated;
            fact.metadata_unavailable = data.metadata_unavailable;
            fact.metadata_incomplete = data.metadata_incomplete;
            fact.muted = data.muted;
            fact.snoozed_until = data.snoozed_until;
            fact.reminded_at = data.reminded_at;
            fact.has_reminder = data.has_reminder;
            position_of_rowid[fact.row_id] = facts.size();
            facts.push_back(std::move(fact));
        }
    }

    PARVEX_TRY(stmt, db.prepare(messages_sql()));
    PARVEX_TRY_VOID(stmt.bind_all(account_id));
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        const std::int64_t thread_rowid = stmt.int64(0);
        const std::int64_t message_rowid = stmt.int64(1);
        PARVEX_TRY(data, read_row<MessageRow>(stmt.text(2)));
        bool has_attachment = false;
        if (data.attachments) {
            for (const AttachmentRow& a : *data.attachments)
                has_attachment = has_attachment || !a.embedded;
        } else {
            PARVEX_TRY(found, content_has_attachment(db, account_id, message_rowid));
            has_attachment = found;
        }
        auto it = position_of_rowid.find(thread_rowid);
        if (it == position_of_rowid.end())
            continue;
        facts[it->second].messages.push_back(
            FactMessage{data.date, std::move(data.labels), has_attachment});
    }
    return facts;
}

}  // namespace parvex_store::mailbox
