#pragma once

#include <optional>
#include <string_view>

namespace parvex_diagnostics {

// Ascending severity.
enum class Level { trace, debug, info, warn, error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level) noexcept;

// A level name in any letter case; "off" is not a level (see TargetFilter).
std::optional<Level> parse_level(std::string_view name) noexcept;

}  // namespace parvex_diagnostics
