#include "parvex_store/operations.hpp"

namespace parvex_store::operations {

using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;

namespace {

StoreError config(std::string text) {
    return StoreError{StoreError::Config{std::move(text)}};
}

StoreResult<nlohmann::json> parse_payload(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        return parvex_base::Err{StoreError{StoreError::Json{e.what()}}};
    }
}

}  // namespace

namespace {

// Reads the rows of a statement selecting (rowid, id, kind, state, draft_id, message_id,
// payload); `each` receives every row.
template <typename Each>
StoreResult<void> read_operation_rows(Statement& stmt, std::string_view account_id, Each each) {
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        Operation op;
        op.id = stmt.text(1);
        op.account_id = std::string(account_id);
        std::string kind = stmt.text(2);
        auto k = parvex_model::operation::parse_operation_kind(kind);
        if (!k)
            return parvex_base::Err{config("Unknown operation kind " + kind)};
        op.kind = *k;
        std::string state = stmt.text(3);
        auto s = SendState::parse(state);
        if (!s)
            return parvex_base::Err{config("Unknown operation state " + state)};
        op.state = *s;
        op.draft_id = stmt.opt_text(4);
        op.message_id = stmt.opt_text(5);
        PARVEX_TRY(payload, parse_payload(stmt.text(6)));
        op.payload = std::move(payload);
        each(stmt.int64(0), std::move(op));
    }
    return {};
}

template <typename Each>
StoreResult<void> select_operations(Connection& db, std::string_view account_id,
                                    Condition extra_condition,
                                    const std::optional<std::string>& second, Each each) {
    std::string sql =
        "SELECT rowid, id, kind, state, draft_id, message_id, payload FROM operations WHERE "
        "account_id = ?1 ";
    sql += extra_condition.text();
    sql += " ORDER BY rowid";
    PARVEX_TRY(stmt, db.prepare(sql));
    PARVEX_TRY_VOID(stmt.bind(1, account_id));
    if (second)
        PARVEX_TRY_VOID(stmt.bind(2, *second));
    return read_operation_rows(stmt, account_id, std::move(each));
}

}  // namespace

StoreResult<std::vector<Operation>> query_operations(Connection& db, std::string_view account_id,
                                                     Condition extra_condition,
                                                     const std::optional<std::string>& second) {
    std::vector<Operation> out;
    PARVEX_TRY_VOID(
        select_operations(db, account_id, extra_condition, second,
                          [&](std::int64_t, Operation op) { out.push_back(std::move(op)); }));
    return out;
}

StoreResult<std::vector<PlacedOperation>> query_placed(Connection& db, std::string_view account_id,
                                                       Condition extra_condition,
                                                       const std::optional<std::string>& second) {
    std::vector<PlacedOperation> out;
    PARVEX_TRY_VOID(select_operations(db, account_id, extra_condition, second,
                                      [&](std::int64_t position, Operation op) {
                                          out.push_back({position, std::move(op)});
                                      }));
    return out;
}

StoreResult<std::vector<std::pair<std::string, std::int64_t>>> label_positions(
    Connection& db, std::string_view account_id, const std::vector<std::string>& ids) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    PARVEX_TRY(stmt, db.prepare("SELECT rowid FROM operations WHERE account_id = ?1 AND id = ?2 "
                                "AND kind = 'labels'"));
    for (const auto& id : ids) {
        PARVEX_TRY_VOID(stmt.bind_all(account_id, id));
        PARVEX_TRY(row, stmt.step());
        if (row)
            out.emplace_back(id, stmt.int64(0));
        stmt.reset();
    }
    return out;
}

StoreResult<ThreadLabelFacts> thread_label_facts(Connection& db, std::string_view account_id,
                                                 std::string_view thread_id) {
    ThreadLabelFacts out;
    PARVEX_TRY(open, db.query_int("SELECT count(*) FROM operations WHERE account_id = ?1 " +
                                      std::string(kLabelsOfThread.text()) +
                                      " AND (state = 'pending' OR state = 'sending' OR "
                                      "state = 'outcome-unknown')",
                                  account_id, thread_id));
    out.open = open.value_or(0);
    PARVEX_TRY(last,
               db.query_int("SELECT max(rowid) FROM operations WHERE account_id = ?1 " +
                                std::string(kLabelsOfThread.text()) + " AND state = 'confirmed'",
                            account_id, thread_id));
    out.last_confirmed = last;
    return out;
}

StoreResult<void> install_operation_indexes(Connection& db) {
    // Each WHERE clause repeats its query condition word for word: SQLite uses a partial index
    // only for queries whose terms contain the index's own.
    auto terms = [](Condition c) { return c.text().substr(std::string_view("AND ").size()); };
    std::string sql;
    sql.reserve(1024);
    sql.append(
        "CREATE INDEX IF NOT EXISTS operations_labels_open ON operations(account_id) "
        "WHERE ");
    sql.append(terms(kUnsettledLabels));
    sql.append(
        ";CREATE INDEX IF NOT EXISTS operations_labels_settled_open ON "
        "operations(account_id) WHERE ");
    sql.append(terms(kSettledLabelsInRecovery));
    sql.append(
        ";CREATE INDEX IF NOT EXISTS operations_labels_refused_by_rule ON "
        "operations(account_id) WHERE ");
    sql.append(terms(kRefusedSenderRules));
    sql.append(
        ";CREATE INDEX IF NOT EXISTS operations_labels_by_thread ON operations(account_id, "
        "(CASE WHEN json_valid(payload) THEN json_extract(payload, '$.threadId') END), "
        "state) WHERE kind = 'labels';");
    return db.exec(sql);
}

StoreResult<std::optional<Operation>> read_operation(Connection& db, std::string_view account_id,
                                                     std::string_view id) {
    PARVEX_TRY(list, query_operations(db, account_id, kById, std::string(id)));
    if (list.empty())
        return std::optional<Operation>{};
    return std::optional<Operation>{std::move(list.back())};
}

StoreResult<std::optional<Operation>> read_send_operation(Connection& db,
                                                          std::string_view account_id,
                                                          std::string_view draft_id) {
    PARVEX_TRY(list, query_operations(db, account_id, kSendOfDraft, std::string(draft_id)));
    if (list.empty())
        return std::optional<Operation>{};
    return std::optional<Operation>{std::move(list.back())};
}

StoreResult<void> put_operation(Connection& db, const Operation& op) {
    std::string payload;
    try {
        payload = op.payload.dump();
    } catch (const std::exception& e) {
        return parvex_base::Err{StoreError{StoreError::Json{e.what()}}};
    }
    return put_operation(db, op, payload);
}

StoreResult<void> put_operation(Connection& db, const Operation& op, std::string_view payload) {
    const std::string kind(parvex_model::operation::wire_name(op.kind));
    const std::string state(op.state.wire_name());
    PARVEX_TRY(stmt, db.prepare("SELECT kind, state, draft_id, message_id, payload FROM operations "
                                "WHERE account_id = ?1 AND id = ?2"));
    PARVEX_TRY_VOID(stmt.bind_all(op.account_id, op.id));
    PARVEX_TRY(row, stmt.step());
    if (!row) {
        stmt.reset();
        return db.execute(
            "INSERT INTO operations (account_id, id, kind, state, draft_id, message_id, payload) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            op.account_id, op.id, kind, state, op.draft_id, op.message_id, payload);
    }
    const std::string stored_kind = stmt.text(0);
    const std::string stored_state_text = stmt.text(1);
    const auto stored_draft = stmt.opt_text(2);
    const auto stored_message_id = stmt.opt_text(3);
    const std::string stored_payload = stmt.text(4);
    stmt.reset();
    auto refuse = [&](const std::string& reason) -> StoreResult<void> {
        return parvex_base::Err{StoreError{StoreError::RecordConflict{
            "Operation " + op.id + " was not changed: " + reason + "."}}};
    };
    if (stored_kind != kind)
        return refuse("its kind is fixed");
    if (stored_draft != op.draft_id)
        return refuse("its draft is fixed");
    if (stored_message_id && stored_message_id != op.message_id) {
        return refuse("its Message-ID is fixed");
    }
    if (op.kind == OperationKind::Send) {
        auto stored_state = SendState::parse(stored_state_text);
        if (!stored_state) {
            return parvex_base::Err{config("Unknown operation state " + stored_state_text)};
        }
        bool allowed = true;
        switch (stored_state->value) {
            case SendState::Pending:
            case SendState::Failed:
                break;
            case SendState::Sending:
                allowed = op.state != SendState::Pending;
                break;
            case SendState::OutcomeUnknown:
                allowed = op.state == SendState::OutcomeUnknown || op.state == SendState::Confirmed;
                break;
            case SendState::Confirmed:
                allowed = op.state == SendState::Confirmed;
                break;
        }
        if (!allowed) {
            return refuse("a send that is " + stored_state_text + " cannot become " + state);
        }
        if (stored_state->value == SendState::Confirmed) {
            PARVEX_TRY(old, parse_payload(stored_payload));
            auto it = old.is_object() ? old.find("receipt") : old.end();
            if (old.is_object() && it != old.end() && !it->is_null()) {
                nlohmann::json fresh;
                if (op.payload.is_object() && op.payload.contains("receipt")) {
                    fresh = op.payload["receipt"];
                }
                if (fresh != *it)
                    return refuse("its receipt is fixed");
            }
        }
    }
    return db.execute(
        "UPDATE operations SET state = ?3, message_id = ?4, payload = ?5 WHERE account_id = ?1 AND "
        "id = ?2",
        op.account_id, op.id, state, op.message_id, payload);
}

StoreResult<void> detach_confirmed_draft(Connection& db, std::string_view account_id,
                                         std::string_view operation_id) {
    return db.execute(
        "UPDATE operations SET draft_id = NULL WHERE account_id = ?1 AND id = ?2 AND state = "
        "'confirmed'",
        account_id, operation_id);
}

}  // namespace parvex_store::operations
