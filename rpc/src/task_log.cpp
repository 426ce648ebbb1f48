#include "task_log.hpp"

#include <parvex_diagnostics/log.hpp>

namespace parvex_rpc {

namespace {
constexpr parvex_diagnostics::Logger kTaskLog{"parvex_rpc::server"};
}  // namespace

void log_task_failure(std::string_view event, std::string_view phase, bool cancelled) {
    kTaskLog.error(event, {{"category", "rpc"},
                           {"phase", phase},
                           {"outcome", "failed"},
                           {"error_kind", cancelled ? "task.cancelled" : "task.panic"}});
}

void log_task_end(const parvex_base::Result<void, parvex_base::async::AsyncError>& end,
                  std::string_view event, std::string_view phase) {
    if (end.ok())
        return;
    const auto kind = end.error().kind;
    if (kind == parvex_base::async::AsyncErrorKind::cancelled ||
        kind == parvex_base::async::AsyncErrorKind::shut_down)
        log_task_failure(event, phase, true);
    else
        log_task_failure(event, phase, false);
}

}  // namespace parvex_rpc
