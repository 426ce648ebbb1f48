// The engine program's logging set-up: its journal identifier, its eight categories, which
// category a log target belongs to, and the level filter used when the environment sets none.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <parvex_diagnostics/diagnostics.hpp>
#include <parvex_diagnostics/filter.hpp>

namespace parvex_rpc::diagnostics {

// The engine's own identifier, apart from the desktop client's "com.brixo.parvex".
inline constexpr std::string_view kEngineSubsystem = "com.brixo.parvex.enginesvc";
inline constexpr std::array<std::string_view, 8> kEngineCategories = {
    "engine", "rpc", "sync", "delivery", "attachments", "storage", "oauth", "default"};

// The first rule whose text occurs in the target (case-sensitive) names the category; none for
// a target that matches no rule.
std::optional<std::string> category_from_target(std::string_view target);

// Warnings for everything, info for the program's own namespaces.
parvex_diagnostics::TargetFilter default_targets();

// Whether log lines are also copied to standard error: a log filter set in the environment,
// PARVEX_LOG_STDERR exactly "1", or a launch outside the product.
bool stderr_copy(bool product);

// The whole configuration handed to parvex_diagnostics::init.
parvex_diagnostics::LogConfig engine_log_config(bool product);

}  // namespace parvex_rpc::diagnostics
