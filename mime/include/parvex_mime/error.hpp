// The one error of mail content. Everything in parvex_mime that can fail returns either its
// result or one MimeError; everything else falls back instead of failing.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "parvex_base/result.hpp"

namespace parvex_mime {

enum class MimeError : std::uint8_t {
    InvalidThread = 0,
    InvalidMessage = 1,
    InvalidRecipients = 2,
    InvalidHeaders = 3,
    HeaderLineBreak = 4,
    MessageTooLarge = 5,
    HtmlTooLarge = 6,
    InviteUnanswerable = 7,
};

// The user-facing text, shown as the reason an action failed.
std::string_view display_text(MimeError error) noexcept;

// The variant name, for logs and test output.
std::string_view debug_text(MimeError error) noexcept;

// Writes the debug text (so that test frameworks print the variant).
std::ostream& operator<<(std::ostream& out, MimeError error);

template <typename T>
using MimeResult = parvex_base::Result<T, MimeError>;

}  // namespace parvex_mime
