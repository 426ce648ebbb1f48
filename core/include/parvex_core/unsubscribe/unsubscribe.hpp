// The records of one-click unsubscribe and of the Inbox clean-up by sender that may follow it
// (Engine::unsubscribe, Engine::clean_inbox), and the engine's table of attempts under way, which
// lets concurrent requests for one message share one attempt.
#pragma once

#include <parvex_base/async/notifier.hpp>
#include <parvex_mime/unsubscribe.hpp>
#include <parvex_model/mail.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace parvex_core::unsubscribe {

enum class UnsubscribeCleanup : std::uint8_t { None, Trash, Archive };
// "none", "trash" or "archive", exactly; anything else gives none.
std::optional<UnsubscribeCleanup> parse_cleanup(std::string_view text);

enum class UnsubscribeStatus : std::uint8_t { Fallback, Accepted, Unknown, Failed };
// "fallback", "accepted", "unknown" or "failed".
std::string_view wire_name(UnsubscribeStatus status) noexcept;

struct CleanupOutcome {
    std::optional<std::uint64_t> undo_id;
    std::string message;
    std::vector<std::pair<parvex_model::mail::Thread, parvex_model::mail::Thread>> changes;
    std::uint64_t moved = 0;
    bool stopped = false;
    UnsubscribeCleanup cleanup = UnsubscribeCleanup::Archive;
};

struct UnsubscribeResult {
    std::optional<CleanupOutcome> cleanup;
    std::vector<parvex_mime::unsubscribe::UnsubscribeTarget> targets;
    std::string message;
    UnsubscribeStatus status = UnsubscribeStatus::Fallback;
};

// One attempt under way, shared by its runner and the requests waiting for it.
struct PendingUnsubscribe {
    parvex_base::async::Notifier done;
    std::mutex mu;
    // Empty while the attempt runs; then the result or an error text.
    std::optional<std::variant<UnsubscribeResult, std::string>> outcome;
};

// The attempts under way, by request key (account id, NUL, message id).
struct UnsubscribeState {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<PendingUnsubscribe>> pending;
};

// The store key of a message's unsubscribe record.
std::string preference_key(std::string_view account_id, std::string_view message_id);

inline constexpr std::string_view kRecordAccepted = "accepted";
inline constexpr std::string_view kRecordFailed = "failed";
inline constexpr std::string_view kRecordUnknown = "unknown";

}  // namespace parvex_core::unsubscribe
