// What must reach Gmail at most once, and finding sends again afterwards.
//
// Sending (GmailClient::send_gated) and other one-shot writes (GmailClient::post_once_method:
// draft uploads, label renames and colours) are in client.hpp: one attempt each, never repeated,
// with an outcome that tells a refused write from one that may have arrived (SendOutcome: Sent,
// Refused, Failed = outcome unknown). GmailClient::recent_sent reads the newest messages of the
// Sent folder with their X-Submission-Token headers, so that a send whose outcome was unknown
// can be confirmed later; copies already known are reused without a request.
#pragma once

#include "parvex_gmail/client.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_gmail::send {

using client::MessageReceipt;
using client::SendOutcome;

inline constexpr std::string_view kInconsistentSentMessage =
    "Gmail returned an inconsistent Sent listing.";
inline constexpr std::string_view kSubmissionTokenHeader = "X-Submission-Token";

// One message of the Sent folder.
struct SentCopy {
    std::string id;
    std::string thread_id;
    std::vector<std::string> tokens;  // every X-Submission-Token value, in order
    std::vector<std::string> to, cc, bcc;
    std::int64_t internal_date = 0;  // ms since the Unix epoch; 0 when unknown

    friend bool operator==(const SentCopy&, const SentCopy&) = default;
};

// A signed decimal with an optional sign; 0 for anything else or an overflow.
std::int64_t internal_date_of(std::string_view text);

}  // namespace parvex_gmail::send
