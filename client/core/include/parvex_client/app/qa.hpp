// Automation hooks of scripted background launches: the variables that force the appearance,
// theme, window size and a sync problem, the start route, and the ready marker `qa-ready.json`
// that tells the runner where the client arrived. Every reader answers "not set" outside a
// background launch, and no marker is ever written then.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/model/preferences.hpp"
#include "parvex_protocol/labels.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app::qa {

// Reads one environment variable (none: not set).
using Variable = std::function<std::optional<std::string>(std::string_view)>;
// The process environment.
std::optional<std::string> environment(std::string_view name);

// The variable's value trimmed of white space; none when unset, not UTF-8 or empty.
std::optional<std::string> value(const Variable& variable, std::string_view name);

std::optional<model::ThemePreference> theme_mode(bool background, const Variable& variable);
std::optional<model::ThemeChoice> theme_choice(bool background, const Variable& variable);
// The forced choice twice, else the current pair.
model::ThemeChoices resolve_palettes(bool background, const Variable& variable,
                                     const model::ThemeChoices& current);

struct Size {
    double width = 1380;
    double height = 900;
    friend bool operator==(const Size&, const Size&) = default;
};
Size window_size(bool background, const Variable& variable);

enum class SyncKind : std::uint8_t { Unreachable, SignIn, Blocked, EngineStopped };
struct SyncProblem {
    SyncKind kind = SyncKind::Unreachable;
    std::int64_t retry_at_ms = 0;  // milliseconds since 1970, five minutes after `now_ms`
    friend bool operator==(const SyncProblem&, const SyncProblem&) = default;
};
std::optional<SyncProblem> sync_problem(bool background, const Variable& variable,
                                        std::int64_t now_ms);
// Rewrites a snapshot so that the client shows the problem (engine-stopped changes nothing).
void fake_sync_problem(parvex_protocol::snapshot::Snapshot& snapshot, const SyncProblem& problem);

struct Route {
    enum class Kind : std::uint8_t {
        Inbox,
        Folder,
        ThreadIndex,
        ThreadId,
        Search,
        Compose,
        Commands,
        Settings
    };
    Kind kind = Kind::Inbox;
    std::string argument;              // folder name or conversation id
    std::uint64_t index = 0;           // ThreadIndex
    std::optional<std::string> query;  // Search
    std::string page;                  // Settings
    std::string section;               // Settings
    friend bool operator==(const Route&, const Route&) = default;
};
// None for an invalid route.
std::optional<Route> parse_route(std::string_view text);
// The route text the marker names: the trimmed variable, or "inbox".
std::string route_text(const Variable& variable);

// A system folder name for a known name, else "label:" and the id of the matching label.
std::optional<std::string> resolve_folder(
    std::string_view name, const std::vector<parvex_protocol::snapshot::MailLabel>& labels);

// The marker's compact JSON: pid, ok, route and, when failed, error, in that order.
std::string marker_json(std::int64_t pid, std::string_view route,
                        const std::optional<std::string>& error);
// Writes the marker under a temporary name and moves it into place; errors are ignored.
void write_ready_marker(bool background, const std::filesystem::path& data_dir,
                        std::string_view route, const std::optional<std::string>& error);

}  // namespace parvex_client::app::qa
