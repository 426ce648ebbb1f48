// Store-internal hooks shared between source files.
#pragma once

#include <string>
#include <string_view>

#include "parvex_model/mail.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::detail {

// Work done on the writer connection after the migrations, while opening (list-row rebuild).
StoreResult<void> after_migrations(Connection& db);

// A conversation with a reminder or a snooze time. A row whose JSON does not read counts as
// neither, so one bad row cannot fail the check or the partial index built on this text.
inline constexpr std::string_view kTimedCondition =
    "CASE WHEN json_valid(data) THEN (json_extract(data, '$.reminder') IS NOT NULL OR "
    "json_extract(data, '$.snoozedUntil') IS NOT NULL) ELSE 0 END";

// SQL over a message row `m`: its sender's address as messages_by_sender keys it, and whether
// the message sits outside the Trash and Spam (by its own labels, or its conversation's when it
// has none).
inline constexpr const char* kMessageOutsideRemoved =
    "NOT EXISTS (SELECT 1 FROM json_each(COALESCE(json_extract(m.data,'$.labels'),(SELECT "
    "json_group_array(label_id) FROM labels WHERE account_id=m.account_id AND "
    "thread_id=m.thread_id))) WHERE value IN ('TRASH','SPAM'))";
inline constexpr const char* kSenderAddress = "mailbox(json_extract(m.data,'$.email'))";

// The messages columns that keep the sender index's values of each message's JSON (the
// lookup's key, date, name, address and own-labels verdict), and those values as SQL over the
// JSON text `source` (a column or a parameter), in the same order.
inline constexpr const char* kSenderValueColumns =
    "sender_key, sender_date, sender_from, sender_email, sender_own";
std::string sender_values_sql(std::string_view source);

// Work a job thread does after each job has answered its caller: the writer thread installs the
// running of its due checkpoint (from its setup); other threads install nothing.
using AfterJob = void (*)(Connection&);
void set_after_job(AfterJob hook);
// Whether this thread runs a due checkpoint after its job (the writer thread does).
bool defers_checkpoints();
// Runs the writer connection's checkpoint that a commit of the finished job made due.
void run_due_checkpoint(Connection& db);

// One warning line on standard error: the event name and its detail.
void log_warning(std::string_view event, std::string_view detail);

// Writes the threads row with every column.
StoreResult<void> put_thread_row(Connection& db, std::string_view account_id,
                                 const parvex_model::mail::Thread& thread, const std::string& data,
                                 std::int64_t cache_bytes, const std::string& search_text,
                                 const std::string& sender_text);

}  // namespace parvex_store::detail
