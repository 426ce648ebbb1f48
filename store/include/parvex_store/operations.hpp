// Durable outgoing work: sends and label changes, with their fixed fields guarded on update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_model/operation.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::operations {

using parvex_model::operation::Operation;

// The extra condition of a query: empty or beginning with "AND". It is spliced into the SQL, so
// it can only be made from a text fixed in the program; values go in as the bound ?2.
class Condition {
  public:
    consteval Condition(const char* text) : text_(text) {}  // NOLINT: literals convert implicitly
    std::string_view text() const { return text_; }

  private:
    std::string_view text_;
};

// The conditions in use besides the empty one (every operation of the account).
inline constexpr Condition kById{"AND id = ?2"};
inline constexpr Condition kSendOfDraft{"AND kind = 'send' AND draft_id = ?2"};
// Sends in flight; the index send_in_flight holds exactly these rows.
inline constexpr Condition kSendsInFlight{"AND kind = 'send' AND state = 'sending'"};
// Label changes Gmail has not settled, laid over stored conversations. (States are compared one
// by one, not with IN: an IN list makes SQLite build and free a temporary table on every
// statement, also for each row written while the list is a partial index's condition.)
inline constexpr Condition kUnsettledLabels{
    "AND kind = 'labels' AND (state = 'pending' OR state = 'sending' OR state = "
    "'outcome-unknown')"};

// Label changes that recovery of label changes may still act on although Gmail settled them:
// failed ones that wait for a repair or for the label directory, and confirmed ones that wait for
// the label directory. Answered from a partial index (see install_operation_indexes).
inline constexpr Condition kSettledLabelsInRecovery{
    "AND kind = 'labels' AND (state = 'confirmed' OR state = 'failed') AND (CASE WHEN "
    "json_valid(payload) "
    "THEN (state = 'failed' AND (json_type(payload, '$.repair') = 'true' OR json_type(payload, "
    "'$.labelRecovery') IS NOT NULL)) OR (state = 'confirmed' AND json_type(payload, "
    "'$.awaitingLabelRefresh') = 'true') ELSE 0 END)"};
// Failed sender-rule changes whose refused message no rule has cleared yet.
inline constexpr Condition kRefusedSenderRules{
    "AND kind = 'labels' AND state = 'failed' AND (CASE WHEN json_valid(payload) THEN "
    "json_type(payload, '$.senderRule') = 'true' AND json_type(payload, '$.refused') = 'text' AND "
    "coalesce(json_type(payload, '$.refusalCleared'), '') <> 'true' ELSE 0 END)"};
// The label changes of one conversation (?2: its id, the payload's "threadId").
inline constexpr Condition kLabelsOfThread{
    "AND kind = 'labels' AND (CASE WHEN json_valid(payload) THEN json_extract(payload, "
    "'$.threadId') END) = ?2"};

// The account's operations matching the condition, in first-stored (rowid) order. One row that
// does not read fails the whole query.
StoreResult<std::vector<Operation>> query_operations(Connection& db, std::string_view account_id,
                                                     Condition extra_condition,
                                                     const std::optional<std::string>& second);
// An operation with its place in storage order (its rowid: larger is stored later).
struct PlacedOperation {
    std::int64_t position = 0;
    Operation operation;
};
// query_operations with each operation's place.
StoreResult<std::vector<PlacedOperation>> query_placed(Connection& db, std::string_view account_id,
                                                       Condition extra_condition,
                                                       const std::optional<std::string>& second);
// The places of those ids that name labels operations of the account; other ids are left out.
StoreResult<std::vector<std::pair<std::string, std::int64_t>>> label_positions(
    Connection& db, std::string_view account_id, const std::vector<std::string>& ids);
// What the label changes of one conversation say about sending another one of it in a batch:
// how many are unsettled, and where the last confirmed one is stored.
struct ThreadLabelFacts {
    std::int64_t open = 0;
    std::optional<std::int64_t> last_confirmed;

    friend bool operator==(const ThreadLabelFacts&, const ThreadLabelFacts&) = default;
};
StoreResult<ThreadLabelFacts> thread_label_facts(Connection& db, std::string_view account_id,
                                                 std::string_view thread_id);
// The indexes behind the triage queries above (kUnsettledLabels, kSettledLabelsInRecovery,
// kRefusedSenderRules, kLabelsOfThread). They hold nothing new and change no answer; made at every
// open.
StoreResult<void> install_operation_indexes(Connection& db);

StoreResult<std::optional<Operation>> read_operation(Connection& db, std::string_view account_id,
                                                     std::string_view id);
// The draft's send operation (never one of its label operations).
StoreResult<std::optional<Operation>> read_send_operation(Connection& db,
                                                          std::string_view account_id,
                                                          std::string_view draft_id);
// Inserts, or updates state, Message-ID and payload when the fixed fields and the state change
// allow it; a refusal is StoreError::RecordConflict and writes nothing.
StoreResult<void> put_operation(Connection& db, const Operation& operation);
// The same with the payload already written as text (`operation.payload.dump()`), so that a
// caller can make that text before the transaction instead of inside it.
StoreResult<void> put_operation(Connection& db, const Operation& operation,
                                std::string_view payload_text);
// Frees the draft id held by a confirmed send so the draft can be sent again; any other state is
// left alone, and that is no error.
StoreResult<void> detach_confirmed_draft(Connection& db, std::string_view account_id,
                                         std::string_view operation_id);

}  // namespace parvex_store::operations
