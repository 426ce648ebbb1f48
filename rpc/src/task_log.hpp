// The log line of a server task that ended by a crash or a cancellation; such an end is logged,
// never passed on.
#pragma once

#include <string_view>

#include <parvex_base/async/error.hpp>
#include <parvex_base/result.hpp>

namespace parvex_rpc {

// Logs `event` (category "rpc", the phase, outcome "failed", error kind "task.panic" or
// "task.cancelled") when the task did not end normally.
void log_task_end(const parvex_base::Result<void, parvex_base::async::AsyncError>& end,
                  std::string_view event, std::string_view phase);
void log_task_failure(std::string_view event, std::string_view phase, bool cancelled);

}  // namespace parvex_rpc
