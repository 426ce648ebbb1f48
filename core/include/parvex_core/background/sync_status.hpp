// How one account's mail sync and draft sync are going: kept in the account's session behind its
// own lock, copied whole when read. The background tick decides from a copy whether a sync turn
// is due; the sync turn, the draft sync and the RPC handlers write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parvex_gmail {
struct GmailError;
}

namespace parvex_core::background {

inline constexpr std::int64_t kSyncSpacingMs = 30'000;
inline constexpr std::int64_t kFrontSpacingMs = 9'750;
inline constexpr std::string_view kCheckedText = "New mail checked just now";
inline constexpr std::string_view kCatchingUpText = "Catching up on new mail\u2026";

struct SyncStatus {
    std::optional<std::int64_t> last_success;
    std::optional<std::int64_t> retry_at;        // back-off deadline: no turn before it
    std::optional<std::int64_t> gmail_retry_at;  // retry time of the last failing Gmail error
    std::optional<std::int64_t> system_requested_at;
    std::optional<std::int64_t> system_turn_at;
    std::optional<std::int64_t> last_attempt;
    std::optional<std::int64_t> draft_retry_at;
    std::optional<std::int64_t> identities_at;
    std::optional<std::string> message;
    std::optional<std::string> draft_error;
    std::int64_t system_marker = 0;
    std::int64_t last_draft_sync = 0;  // when the draft sync last ran from the tick
    std::uint64_t draft_failures = 0;
    std::uint64_t draft_generation = 0;
    std::uint32_t failures = 0;
    bool failing = false;
    bool needs_sign_in = false;
    bool error_flag = false;  // the failing Gmail error's blocked mark
    bool catching_up = false;
    bool system_requested = false;
    bool running = false;

    // Whether a sync turn is due. `later` is the later of `now` and the engine clock;
    // `timed_due`: a snoozed or reminded conversation of the account is due.
    bool check_due(std::int64_t now, std::int64_t later, bool frontmost, bool timed_due) const;

    // A turn that ended without error; `caught_up` when no history is left to fetch.
    void record_success(std::int64_t now, bool caught_up);
    // A failed turn: back-off from the failure count (or Gmail's later retry time), or, when a
    // system sync was asked for after the turn began, only the hard limits.
    void record_failure(std::string message, const parvex_gmail::GmailError* gmail,
                        std::int64_t now, std::int64_t turn_start, std::int64_t cooldown_until);

    // 30 s, 60 s, 150 s, then 300 s after consecutive failed turns.
    static std::int64_t backoff_ms(std::uint32_t failures) noexcept;

    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

}  // namespace parvex_core::background
