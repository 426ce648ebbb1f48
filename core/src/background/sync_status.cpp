#include "parvex_core/background/sync_status.hpp"

#include <parvex_gmail/error.hpp>

#include <algorithm>
#include <limits>

namespace parvex_core::background {

bool SyncStatus::check_due(std::int64_t now, std::int64_t later, bool frontmost,
                           bool timed_due) const {
    if (retry_at)
        return now >= *retry_at;
    if (timed_due || catching_up)
        return true;
    if (system_requested) {
        if (!system_turn_at || now >= *system_turn_at + kSyncSpacingMs)
            return true;
    } else if (now >= last_success.value_or(0) + kSyncSpacingMs) {
        return true;
    }
    return frontmost && !failing && !running &&
           (!last_attempt || later >= *last_attempt + kFrontSpacingMs);
}

std::int64_t SyncStatus::backoff_ms(std::uint32_t count) noexcept {
    switch (count) {
        case 0:
        case 1:
            return 30'000;
        case 2:
            return 60'000;
        case 3:
            return 150'000;
        default:
            return 300'000;
    }
}

void SyncStatus::record_success(std::int64_t now, bool caught_up) {
    retry_at.reset();
    gmail_retry_at.reset();
    failures = 0;
    failing = false;
    needs_sign_in = false;
    error_flag = false;
    catching_up = !caught_up;
    if (caught_up) {
        last_success = now;
        message = std::string(kCheckedText);
    } else {
        message = std::string(kCatchingUpText);
    }
}

void SyncStatus::record_failure(std::string text, const parvex_gmail::GmailError* gmail,
                                std::int64_t now, std::int64_t turn_start,
                                std::int64_t cooldown_until) {
    if (failures < std::numeric_limits<std::uint32_t>::max())
        ++failures;
    failing = true;
    needs_sign_in = gmail != nullptr && (gmail->kind == parvex_gmail::GmailErrorKind::Authentication ||
                                         gmail->kind == parvex_gmail::GmailErrorKind::Permission);
    error_flag = gmail != nullptr && gmail->account_blocked;
    gmail_retry_at = gmail != nullptr ? gmail->retry_at : std::nullopt;
    if (system_marker > turn_start) {
        // The user asked for a sync while this turn ran: keep only what Gmail imposes.
        const std::int64_t hard = std::max(gmail_retry_at.value_or(0), cooldown_until);
        if (hard > now)
            retry_at = hard;
        else
            retry_at.reset();
    } else {
        std::int64_t next = now + backoff_ms(failures);
        if (gmail_retry_at && *gmail_retry_at > next)
            next = *gmail_retry_at;
        retry_at = next;
    }
    message = std::move(text);
}

}  // namespace parvex_core::background
