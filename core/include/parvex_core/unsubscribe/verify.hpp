// Whether Gmail vouched for a message's one-click unsubscribe headers: pure functions over the
// headers Gmail returns for one message (topmost first). A one-click URL is accepted only when
// the message has one well-formed List-Unsubscribe with one HTTPS URL, one List-Unsubscribe-Post
// saying "List-Unsubscribe=One-Click", is neither a draft nor sent, and Gmail's own
// Authentication-Results header reports a passing DKIM signature that signed both headers.
// Nothing here touches the store or the network; every malformed input means "not verified".
#pragma once

#include <parvex_mime/gmail.hpp>
#include <parvex_mime/unsubscribe.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvex_core::unsubscribe {

using parvex_mime::gmail::Header;
using parvex_mime::unsubscribe::UnsubscribeTarget;

// The authserv-id that Gmail's receiving servers write into their Authentication-Results.
inline constexpr std::string_view kGmailAuthservId = "mx.google.com";
inline constexpr std::size_t kMaxVerifiedHeaderBytes = 65'536;
inline constexpr std::size_t kMaxDkimSignatures = 8;

struct Authenticated {
    std::vector<UnsubscribeTarget> targets;
    std::optional<std::string> one_click;  // only when every check passed
};

// Each header of that name (ASCII case ignored, name trimmed) as its unfolded, trimmed value
// and whether it was well formed (folds followed by blank, no control characters, no blank
// around the name).
std::vector<std::pair<std::string, bool>> header_values(const std::vector<Header>& headers,
                                                        std::string_view name);

Authenticated one_click_unsubscribe(const std::vector<Header>& headers,
                                    const std::vector<std::string>& label_ids);

// True when Gmail's topmost Authentication-Results reports a passing DKIM result whose one
// matching DKIM-Signature signed List-Unsubscribe and List-Unsubscribe-Post.
bool gmail_verified(const std::vector<Header>& headers);

}  // namespace parvex_core::unsubscribe
