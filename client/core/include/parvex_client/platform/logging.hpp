// The client program's logging: the landed diagnostics library installed with the client's
// journal identifier, categories, default filter and standard-error rule. The first thing the
// program does at start-up.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_diagnostics/diagnostics.hpp"
#include "parvex_diagnostics/filter.hpp"

namespace parvex_client::diagnostics {

inline constexpr std::string_view kClientSubsystem = "com.brixo.parvex";
// In order; the last is where lines of any other category go.
inline constexpr std::array<std::string_view, 8> kClientCategories = {
    "app", "rpc", "platform", "ui", "updater", "handoff", "settings", "default"};

// The category of a log target: the first of "updater", "platform", "rpc", "settings", "::ui"
// (then "ui") and "parvex_client" (then "app") that the target contains; none otherwise.
std::optional<std::string> category_from_target(std::string_view target);

// Warnings everywhere, information under parvex_client.
parvex_diagnostics::TargetFilter default_targets();

// Lines are copied to standard error when a log filter is set in the environment, else exactly
// when PARVEX_LOG_STDERR is "1".
bool stderr_copy();

// The whole configuration handed to parvex_diagnostics::init.
parvex_diagnostics::LogConfig client_log_config();

// Installs the client's logging, once per process.
void init_host_logging();

}  // namespace parvex_client::diagnostics
