// Why the mailbox of a Gmail account cannot be kept in step, in words, with the one button that
// fixes or retries it; and the one-line sync status ("Synced 3 min ago") of the account.
//
// Everything here is read afresh from the account snapshot on every call: there is no state. The
// thread list draws the problem as a strip while the sidebar is off screen; the sidebar draws it
// in its footer otherwise. The demo mailbox never has a sync problem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parvex_client/icons/icon_name.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::sync_problem {

inline constexpr std::string_view kSignInText = "Google needs you to sign in again.";
inline constexpr std::string_view kSafeText = "Mail and drafts on this computer are safe.";
inline constexpr std::string_view kBlockedText = "Gmail access is blocked for this account.";
inline constexpr std::string_view kUnreachableText = "Can't reach Gmail";
inline constexpr std::string_view kEngineStoppedText = "Parvex's mail engine stopped.";

struct SyncProblem {
    enum class Kind : std::uint8_t { SignInAgain, Blocked, Unreachable, EngineStopped };
    Kind kind = Kind::Unreachable;
    std::optional<std::int64_t> retry_at;  // Unreachable: when the engine retries (ms since epoch)

    // The kind's message; `time_of_day` formats the retry time (empty when it cannot).
    std::string message(std::string (*time_of_day)(double instant)) const;
    std::string message() const;
    // The first line (the reason, or the message for Unreachable) and the optional second line.
    std::pair<std::string, std::optional<std::string_view>> lines(std::string_view reason) const;
    friend bool operator==(const SyncProblem&, const SyncProblem&) = default;
};

// The button of a problem (the click is the caller's).
struct ProblemButton {
    std::string_view id;
    std::string_view label;
    icons::IconName icon = icons::IconName::kRefresh;
    std::optional<std::string_view> tooltip;
    friend bool operator==(const ProblemButton&, const ProblemButton&) = default;
};
ProblemButton button(SyncProblem::Kind kind);

// The problem of one snapshot: none for a mailbox that is not Gmail's.
std::optional<SyncProblem> snapshot_problem(const parvex_protocol::snapshot::Snapshot& snapshot);
// The engine's own words for a sign-in or blocked failure, trimmed; the fixed text otherwise.
std::string sign_in_reason(const parvex_protocol::snapshot::Snapshot& snapshot);
std::string blocked_reason(const parvex_protocol::snapshot::Snapshot& snapshot);

// The window's problem: the engine stopped (while a last snapshot is held), else the problem of
// the snapshot shown.
std::optional<SyncProblem> window_problem(bool connected, bool holds_snapshot,
                                          const parvex_protocol::snapshot::Snapshot* shown);
// The reason shown with the window's problem; `status` is the status line.
std::string reason(bool connected, std::string_view status,
                   const parvex_protocol::snapshot::Snapshot* shown);

// The sync status line of the last account snapshot at `now_ms`; none without a Gmail snapshot
// or a known last success.
std::optional<std::string> sync_hint(bool connected, std::string_view status,
                                     const parvex_protocol::snapshot::Snapshot* last,
                                     double now_ms);

}  // namespace parvex_client::sync_problem
