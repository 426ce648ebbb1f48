#include "parvex_store/scheduled.hpp"

#include <algorithm>

namespace parvex_store::scheduled {

using parvex_model::operation::ScheduledKind;

namespace {

StoreResult<ScheduledSend> parse(const std::string& text) {
    auto entry = parvex_model::operation::read_scheduled_send(text);
    if (!entry)
        return parvex_base::Err{StoreError{StoreError::Json{entry.error().to_string()}}};
    return std::move(entry).value();
}

}  // namespace

StoreResult<std::vector<ScheduledSend>> read_scheduled(Connection& db,
                                                       std::string_view account_id) {
    PARVEX_TRY(
        stmt,
        db.prepare("SELECT data FROM scheduled_sends WHERE account_id = ?1 ORDER BY at, rowid"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id));
    std::vector<ScheduledSend> out;
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        PARVEX_TRY(entry, parse(stmt.text(0)));
        out.push_back(std::move(entry));
    }
    return out;
}

StoreResult<std::optional<ScheduledSend>> draft_schedule(Connection& db,
                                                         std::string_view account_id,
                                                         std::string_view draft_id) {
    PARVEX_TRY(text, db.query_text(
                         "SELECT data FROM scheduled_sends WHERE account_id = ?1 AND draft_id = ?2",
                         account_id, draft_id));
    if (!text)
        return std::optional<ScheduledSend>{};
    PARVEX_TRY(entry, parse(*text));
    return std::optional<ScheduledSend>{std::move(entry)};
}

namespace {

// Writes the draft's entry as given; only the claim, its settling and the start-up repair,
// which move an entry through "sending" themselves, write without the guard.
StoreResult<void> write_entry(Connection& db, const ScheduledSend& entry) {
    const std::string text = parvex_model::operation::write_scheduled_send(entry);
    PARVEX_TRY_VOID(
        db.execute("DELETE FROM expired_schedule_notices WHERE account_id = ?1 AND draft_id = ?2",
                   entry.account_id, entry.draft_id));
    return db.execute(
        "INSERT INTO scheduled_sends (account_id, draft_id, at, data) VALUES (?1, ?2, ?3, ?4) ON "
        "CONFLICT(account_id, draft_id) DO UPDATE SET at = excluded.at, data = excluded.data",
        entry.account_id, entry.draft_id, entry.at, text);
}

}  // namespace

StoreResult<void> save_scheduled(Connection& db, const ScheduledSend& entry) {
    // A claimed entry belongs to its delivery: replacing it could deliver the draft twice.
    auto stored = draft_schedule(db, entry.account_id, entry.draft_id);
    if (!stored) {
        // An entry that does not read cannot be claimed either, so a new save may replace it;
        // any other failure is the caller's.
        if (!stored.error().is<StoreError::Json>())
            return parvex_base::Err{std::move(stored).error()};
    } else if (*stored && (*stored)->state == ScheduledState::Sending) {
        return parvex_base::Err{StoreError{StoreError::Refused{"This send has already started."}}};
    }
    return write_entry(db, entry);
}

StoreResult<void> delete_scheduled(Connection& db, std::string_view account_id,
                                   std::string_view draft_id) {
    return db.execute("DELETE FROM scheduled_sends WHERE account_id = ?1 AND draft_id = ?2",
                      account_id, draft_id);
}

StoreResult<void> save_unless_sending(Connection& db, const ScheduledSend& entry) {
    return save_scheduled(db, entry);
}

StoreResult<bool> claim_scheduled(Connection& db, std::string_view account_id,
                                  std::string_view draft_id, std::int64_t now) {
    PARVEX_TRY(entry, draft_schedule(db, account_id, draft_id));
    if (!entry || entry->state != ScheduledState::Scheduled || entry->at > now)
        return false;
    entry->state = ScheduledState::Sending;
    PARVEX_TRY_VOID(write_entry(db, *entry));
    return true;
}

StoreResult<bool> settle_scheduled(Connection& db, std::string_view account_id,
                                   std::string_view draft_id, ScheduledState state,
                                   const std::optional<std::string>& error) {
    PARVEX_TRY(entry, draft_schedule(db, account_id, draft_id));
    if (!entry || entry->state != ScheduledState::Sending)
        return false;
    entry->state = state;
    entry->error = error;
    PARVEX_TRY_VOID(write_entry(db, *entry));
    return true;
}

StoreResult<CancelOutcome> cancel_scheduled(Connection& db, std::string_view account_id,
                                            std::string_view draft_id, bool undo_only) {
    PARVEX_TRY(entry, draft_schedule(db, account_id, draft_id));
    if (!entry)
        return undo_only ? CancelOutcome::Started : CancelOutcome::NotScheduled;
    const bool removable = undo_only ? entry->kind == ScheduledKind::UndoSend &&
                                           entry->state == ScheduledState::Scheduled
                                     : entry->state != ScheduledState::Sending;
    if (!removable)
        return CancelOutcome::Started;
    PARVEX_TRY_VOID(delete_scheduled(db, account_id, draft_id));
    return CancelOutcome::Cancelled;
}

StoreResult<std::int64_t> mark_interrupted_sends(Connection& db) {
    PARVEX_TRY_VOID(
        db.execute("UPDATE operations SET state = 'outcome-unknown' WHERE kind = 'send' AND state "
                   "= 'sending'"));
    std::int64_t changed = db.changes();
    std::vector<ScheduledSend> entries;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT data FROM scheduled_sends ORDER BY rowid"));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            PARVEX_TRY(entry, parse(stmt.text(0)));
            entries.push_back(std::move(entry));
        }
    }
    for (auto& entry : entries) {
        if (entry.state != ScheduledState::Sending)
            continue;
        entry.state = ScheduledState::OutcomeUnknown;
        entry.error = std::string(kInterruptedText);
        PARVEX_TRY_VOID(write_entry(db, entry));
        ++changed;
    }
    return changed;
}

StoreResult<std::optional<ScheduledSend>> read_latest_undo_send(
    Connection& db, const std::vector<std::string>& account_ids) {
    if (account_ids.empty())
        return std::optional<ScheduledSend>{};
    PARVEX_TRY(stmt,
               db.prepare("SELECT account_id, data FROM scheduled_sends ORDER BY rowid DESC"));
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        if (std::find(account_ids.begin(), account_ids.end(), stmt.text(0)) == account_ids.end()) {
            continue;
        }
        PARVEX_TRY(entry, parse(stmt.text(1)));
        if (entry.kind == ScheduledKind::UndoSend && entry.state == ScheduledState::Scheduled) {
            return std::optional<ScheduledSend>{std::move(entry)};
        }
    }
    return std::optional<ScheduledSend>{};
}

StoreResult<std::optional<std::pair<std::string, std::string>>> expired_schedule_notice(
    Connection& db, std::string_view account_id) {
    using Out = std::optional<std::pair<std::string, std::string>>;
    PARVEX_TRY(
        stmt, db.prepare("SELECT n.notice_id, json_extract(d.data, '$.subject') FROM "
                         "expired_schedule_notices n JOIN drafts d ON d.account_id = n.account_id "
                         "AND d.id = n.draft_id WHERE n.account_id = ?1 ORDER BY n.rowid LIMIT 1"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id));
    PARVEX_TRY(row, stmt.step());
    if (!row)
        return Out{};
    return Out{std::pair{stmt.text(0), stmt.text(1)}};
}

}  // namespace parvex_store::scheduled
