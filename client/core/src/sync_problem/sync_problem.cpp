#include "parvex_client/sync_problem/sync_problem.hpp"

#include <algorithm>

#include "parvex_client/kit/dates.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::sync_problem {
namespace {

std::string_view trim_blank(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The engine's message when the snapshot reports this severity with a message, else `fallback`.
std::string reason_for(const parvex_protocol::snapshot::Snapshot& s, std::string_view severity,
                       std::string_view fallback) {
    const auto& status = s.sync_status;
    const std::string_view message = trim_blank(status.message);
    if (s.connected && status.state == "error" && status.severity == std::string(severity) &&
        !message.empty())
        return std::string(message);
    return std::string(fallback);
}

std::string system_time_of_day(double instant) {
    return kit::dates::stamp(instant);
}

}  // namespace

std::string SyncProblem::message(std::string (*time_of_day)(double instant)) const {
    switch (kind) {
        case Kind::SignInAgain:
            return std::string(kSignInText) + " " + std::string(kSafeText);
        case Kind::Blocked:
            return std::string(kBlockedText);
        case Kind::Unreachable:
            if (!retry_at)
                return std::string(kUnreachableText);
            return std::string(kUnreachableText) + " \u00B7 retrying at " +
                   time_of_day(static_cast<double>(*retry_at));
        case Kind::EngineStopped:
            return std::string(kEngineStoppedText);
    }
    return {};
}

std::string SyncProblem::message() const {
    return message(&system_time_of_day);
}

std::pair<std::string, std::optional<std::string_view>> SyncProblem::lines(
    std::string_view reason_text) const {
    switch (kind) {
        case Kind::SignInAgain:
            return {std::string(reason_text), kSafeText};
        case Kind::Unreachable:
            return {message(), std::nullopt};
        case Kind::Blocked:
        case Kind::EngineStopped:
            break;
    }
    return {std::string(reason_text), std::nullopt};
}

ProblemButton button(SyncProblem::Kind kind) {
    using Kind = SyncProblem::Kind;
    switch (kind) {
        case Kind::SignInAgain:
            return {"sync-sign-in-again", "Sign In Again", icons::IconName::kKey,
                    "Opens Google sign-in in your browser."};
        case Kind::Blocked:
        case Kind::Unreachable:
            return {"sync-retry", "Retry", icons::IconName::kRefresh, std::nullopt};
        case Kind::EngineStopped:
            break;
    }
    return {"sync-restart-engine", "Restart Engine", icons::IconName::kPower, std::nullopt};
}

std::optional<SyncProblem> snapshot_problem(const parvex_protocol::snapshot::Snapshot& s) {
    using Kind = SyncProblem::Kind;
    if (s.mode != "gmail")
        return std::nullopt;
    if (!s.connected)
        return SyncProblem{Kind::SignInAgain, std::nullopt};
    if (s.sync_status.state != "error")
        return std::nullopt;
    const auto& severity = s.sync_status.severity;
    if (severity == std::string("action"))
        return SyncProblem{Kind::SignInAgain, std::nullopt};
    if (severity == std::string("blocked"))
        return SyncProblem{Kind::Blocked, std::nullopt};
    return SyncProblem{Kind::Unreachable, s.sync_status.next_attempt};
}

std::string sign_in_reason(const parvex_protocol::snapshot::Snapshot& s) {
    return reason_for(s, "action", kSignInText);
}

std::string blocked_reason(const parvex_protocol::snapshot::Snapshot& s) {
    return reason_for(s, "blocked", kBlockedText);
}

std::optional<SyncProblem> window_problem(bool connected, bool holds_snapshot,
                                          const parvex_protocol::snapshot::Snapshot* shown) {
    if (!connected) {
        if (!holds_snapshot)
            return std::nullopt;
        return SyncProblem{SyncProblem::Kind::EngineStopped, std::nullopt};
    }
    if (shown == nullptr)
        return std::nullopt;
    return snapshot_problem(*shown);
}

std::string reason(bool connected, std::string_view status,
                   const parvex_protocol::snapshot::Snapshot* shown) {
    if (!connected)
        return std::string(status);
    if (shown == nullptr)
        return std::string(kSignInText);
    const auto problem = snapshot_problem(*shown);
    if (problem && problem->kind == SyncProblem::Kind::Blocked)
        return blocked_reason(*shown);
    return sign_in_reason(*shown);
}

std::optional<std::string> sync_hint(bool connected, std::string_view status,
                                     const parvex_protocol::snapshot::Snapshot* last,
                                     double now_ms) {
    if (!connected) {
        if (last == nullptr)
            return std::nullopt;
        return std::string(status);
    }
    if (last == nullptr || last->mode != "gmail")
        return std::nullopt;
    if (const auto problem = snapshot_problem(*last)) {
        switch (problem->kind) {
            case SyncProblem::Kind::SignInAgain:
                return sign_in_reason(*last);
            case SyncProblem::Kind::Blocked:
                return blocked_reason(*last);
            case SyncProblem::Kind::Unreachable:
            case SyncProblem::Kind::EngineStopped:
                return problem->message();
        }
    }
    const auto& last_success = last->sync_status.last_success;
    if (!last_success)
        return std::nullopt;
    const double age = std::max(now_ms - static_cast<double>(*last_success), 0.0);
    const auto minutes = static_cast<std::int64_t>(age / 60'000.0);
    if (minutes == 0)
        return std::string("Synced just now");
    if (minutes < 60)
        return "Synced " + std::to_string(minutes) + " min ago";
    return "Synced " + std::to_string(minutes / 60) + " h ago";
}

}  // namespace parvex_client::sync_problem
