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

StoreResult<std::vector<Operation>> query_operations(Connection& db, std::string_view account_id,
                                                     std::string_view extra_condition,
                                                     const std::optional<std::string>& second);
StoreResult<std::optional<Operation>> read_operation(Connection& db, std::string_view account_id,
                                                     std::string_view id);
StoreResult<std::optional<Operation>> read_send_operation(Connection& db,
                                                          std::string_view account_id,
                                                          std::string_view draft_id);
// Inserts, or updates when the fixed fields and the state change allow it.
StoreResult<void> put_operation(Connection& db, const Operation& operation);
StoreResult<void> detach_confirmed_draft(Connection& db, std::string_view account_id,
                                         std::string_view operation_id);

}  // namespace parvex_store::operations
