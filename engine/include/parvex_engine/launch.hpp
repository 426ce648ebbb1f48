// What the engine program reads and writes at its edges: the launch environment, the ready line
// that announces the endpoint on standard output, and the exit codes the desktop client maps to
// its messages. Pure functions, so the rules can be checked without starting a process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <parvex_base/result.hpp>
#include <parvex_core/error.hpp>

namespace parvex_engine {

inline constexpr std::string_view kEngineVersion = "0.1.30";
inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::size_t kConnectionLimit = 16;

// Exit codes of the engine process.
enum ExitCode : int {
    kExitOk = 0,           // orderly shutdown
    kExitFailure = 1,      // store or listener failure, or a failed tick task at shutdown
    kExitEnvironment = 2,  // invalid launch environment
    kExitBusy = 3,         // another engine owns the data folder
    kExitTooNew = 4,       // the mailbox was written by a newer program
};

inline constexpr std::string_view kNotAbsolute = "An absolute PARVEX_DATA_DIR is required.";
inline constexpr std::string_view kBackgroundNeedsFolder =
    "Background launches need an isolated PARVEX_DATA_DIR.";
inline constexpr std::string_view kMissingDataDir =
    "PARVEX_DATA_DIR is required for the native preview.";

// The engine's view of its environment, built once at start.
struct EngineEnvironment {
    std::optional<std::string> data_dir;  // exactly as given (untrimmed), absolute
    bool background = false;              // PARVEX_BACKGROUND is exactly "1"
    bool product = false;                 // PARVEX_PRODUCT_MODE is exactly "1"
    bool two_accounts = false;            // background and PARVEX_QA_ACCOUNTS exactly "2"
    friend bool operator==(const EngineEnvironment&, const EngineEnvironment&) = default;
};

using EnvironmentEntries = std::vector<std::pair<std::string, std::string>>;

// The process environment as (name, value) pairs; entries without "=" are skipped.
EnvironmentEntries process_environment();

// Reads the four variables, each visited once; the error is the launch error's text.
parvex_base::Result<EngineEnvironment, std::string> read_environment(
    const EnvironmentEntries& entries);

// One compact JSON object and a line feed: protocolVersion, url, token, in that order.
std::string ready_line(std::uint16_t port, std::string_view token);

// The exit code of a failed opening: 3 for a busy folder, 4 for a newer mailbox, else 1.
int open_failure_code(const parvex_core::EngineError& error);
// The `reason` field logged with a failed opening.
std::string open_failure_reason(const parvex_core::EngineError& error);

// The data folder the desktop client passes by default: $XDG_DATA_HOME/parvex when that is an
// absolute path, else $HOME/.local/share/parvex; none without either.
std::optional<std::string> default_data_dir(const EnvironmentEntries& entries);

}  // namespace parvex_engine
