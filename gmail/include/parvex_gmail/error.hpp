// The one error type of every Gmail operation: a kind, a message shown to the user unchanged,
// and what an HTTP answer told about the refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace parvex_base::http {
struct HttpError;
}

namespace parvex_gmail {

enum class GmailErrorKind : std::uint8_t {
    Authentication = 0,
    Permission = 1,
    Quota = 2,
    Offline = 3,
    Server = 4,
    Invalid = 5,
    InvalidLabel = 6,
    Cancelled = 7,
    Oversized = 8,
    Capacity = 9,
    Stopped = 10,
};

std::string_view kind_string(GmailErrorKind kind) noexcept;
std::string_view default_message(GmailErrorKind kind) noexcept;

inline constexpr std::string_view kDailyLimitMessage =
    "The Google Cloud project's daily Gmail API limit was reached. Check its Gmail API quotas; "
    "mail sync is paused for now.";

struct GmailError {
    GmailErrorKind kind = GmailErrorKind::Invalid;
    std::string message;
    std::optional<std::uint16_t> status;
    std::optional<std::int64_t> retry_at;    // wall-clock ms
    std::optional<std::string_view> reason;  // one of the fixed reason codes
    bool maybe_sent = false;
    bool daily_limit = false;
    bool account_blocked = false;

    static GmailError make(GmailErrorKind kind);  // the kind's default message
    static GmailError with_message(GmailErrorKind kind, std::string message);
    // The error of a failed HTTP answer. `retry_after` only when the header is present and
    // made of visible ASCII and tabs.
    static GmailError from_status(std::uint16_t status, std::string_view body,
                                  std::optional<std::string_view> retry_after, std::int64_t now_ms);

    std::string_view kind_string() const noexcept { return parvex_gmail::kind_string(kind); }

    friend bool operator==(const GmailError&, const GmailError&) = default;
    friend std::ostream& operator<<(std::ostream& os, const GmailError& e) {
        return os << e.message;
    }
};

GmailError transport_error(parvex_base::http::HttpError failure, bool maybe_sent);

// An HTTP date (RFC 5322 date-time, asctime or RFC 850 form) as ms since the Unix epoch.
std::optional<std::int64_t> http_date(std::string_view text, std::int64_t now_ms);

// True when a header value may be used as Retry-After text (visible ASCII and tabs only).
bool is_visible_header_value(std::string_view value) noexcept;

}  // namespace parvex_gmail
