// Store-internal hooks shared between source files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_model/mail.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store {
struct CacheAccounting;
}  // namespace parvex_store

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

// Whether two message JSON texts are the same apart from the value of their "labels" member,
// each null or a list of texts (so both read alike but for the labels). False when unsure.
bool same_apart_from_labels(std::string_view stored, std::string_view next);

// Work a job thread does around its jobs: after each job has answered its caller, and once its
// queue is drained, before its connection closes. The writer thread installs both (from its
// setup); other threads install none.
struct JobHooks {
    void (*after_job)(Connection&) = nullptr;
    void (*drained)(Connection&) = nullptr;
};
void set_job_hooks(JobHooks hooks);

// The writer's hooks for the log's checkpoints: between jobs, a log grown to its size limit
// waits for a checkpoint so the next write restarts it; once drained, the checkpointer runs the
// checkpoint still due and stops.
void bound_log_after_job(Connection& db);
void stop_checkpoints(Connection& db);
// Writer thread: waits for a checkpoint that began after the call and answers, from its
// figures, the log bytes not yet copied (also kept as the accounting's log figure); none when
// there is no checkpointer or the checkpoint failed.
std::optional<std::int64_t> checkpoint_log_and_wait(CacheAccounting& accounting);
void when_checkpoints_done(CacheAccounting& accounting,
                           std::function<void(StoreResult<void>)> done);

// One warning line on standard error: the event name and its detail.
void log_warning(std::string_view event, std::string_view detail);

// Writes the threads row with every column.
StoreResult<void> put_thread_row(Connection& db, std::string_view account_id,
                                 const parvex_model::mail::Thread& thread, const std::string& data,
                                 std::int64_t cache_bytes, const std::string& search_text,
                                 const std::string& sender_text);

}  // namespace parvex_store::detail
