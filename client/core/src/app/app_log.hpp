// The loggers of MailApp's areas (private to the library).
#pragma once

#include "parvex_diagnostics/log.hpp"

namespace parvex_client::app {

inline constexpr parvex_diagnostics::Logger kAppLog{"parvex_client::app"};
inline constexpr parvex_diagnostics::Logger kRpcLog{"parvex_client::rpc"};

}  // namespace parvex_client::app
