// Links the desktop hands the client: parvex:// links (an account's Inbox, one conversation, a
// share waiting to be taken) and mailto: links. A link is outside input: it is read strictly and
// anything unexpected gives no link.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parvex_client/app/navigation.hpp"

namespace parvex_client::app::links {

// One segment of a link, percent-decoded: valid UTF-8, not empty, at most 512 UTF-16 units, not
// "." or "..", without control, invisible or direction characters and without "%", "/" or "\".
std::optional<std::string> id(std::string_view segment);

// "parvex://inbox/<account>" or "parvex://thread/<account>/<thread>" (9 to 4096 bytes, printable
// ASCII after the scheme, no "#", "?" or "\").
std::optional<AppLink> parse(std::string_view text);

// The share id of "parvex://share/<UUID>" with the UUID in upper case.
std::optional<std::string> share_id(std::string_view text);

// The text starts with "mailto:" (any case).
bool is_mailto(std::string_view text);

}  // namespace parvex_client::app::links
