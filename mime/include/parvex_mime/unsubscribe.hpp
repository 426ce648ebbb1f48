// The unsubscribe routes of a List-Unsubscribe header value: web addresses and mail addresses.
// Only parses and filters; it never contacts anything.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parvex_mime::unsubscribe {

struct MailTarget {
    std::string to;       // one bare address
    std::string subject;  // one line
    std::string body;
    friend bool operator==(const MailTarget&, const MailTarget&) = default;
};

struct WebTarget {
    std::string url;   // normalised serialisation
    std::string host;  // with ":" and the port when it is not the scheme's default
    friend bool operator==(const WebTarget&, const WebTarget&) = default;
};

using UnsubscribeTarget = std::variant<MailTarget, WebTarget>;

inline constexpr std::size_t kMaxHeaderBytes = 8'192;
inline constexpr std::string_view kDefaultSubject = "Unsubscribe";
inline constexpr std::string_view kDefaultBody = "Please unsubscribe me from this mailing list.";

// The targets in header order; empty when none qualifies. Never fails.
std::vector<UnsubscribeTarget> unsubscribe_targets(std::string_view header);

}  // namespace parvex_mime::unsubscribe
