// Durable outgoing work: sends and label changes, with their fixed fields guarded on update.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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
// Label changes Gmail has not settled, laid over stored conversations.
inline constexpr Condition kUnsettledLabels{
    "AND kind = 'labels' AND state IN ('pending', 'sending', 'outcome-unknown')"};

// The account's operations matching the condition, in first-stored (rowid) order. One row that
// does not read fails the whole query.
StoreResult<std::vector<Operation>> query_operations(Connection& db, std::string_view account_id,
                                                     Condition extra_condition,
                                                     const std::optional<std::string>& second);
StoreResult<std::optional<Operation>> read_operation(Connection& db, std::string_view account_id,
                                                     std::string_view id);
// The draft's send operation (never one of its label operations).
StoreResult<std::optional<Operation>> read_send_operation(Connection& db,
                                                          std::string_view account_id,
                                                          std::string_view draft_id);
// Inserts, or updates state, Message-ID and payload when the fixed fields and the state change
// allow it; a refusal is StoreError::RecordConflict and writes nothing.
StoreResult<void> put_operation(Connection& db, const Operation& operation);
// Frees the draft id held by a confirmed send so the draft can be sent again; any other state is
// left alone, and that is no error.
StoreResult<void> detach_confirmed_draft(Connection& db, std::string_view account_id,
                                         std::string_view operation_id);

}  // namespace parvex_store::operations
