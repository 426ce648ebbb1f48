// Text as it crosses to the desktop and back: the desktop's C interfaces end a text at its first
// NUL byte and expect UTF-8, so the client converts before it calls and cleans what comes back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parvex_client::platform {

// The value with every NUL character replaced by U+FFFD, so it is never cut short.
std::string text(std::string_view value);

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes) noexcept;

// The bytes with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Whether `offset` is 0, the length, or the start of a character (not a continuation byte) of
// the text.
bool on_char_boundary(std::string_view text, std::size_t offset) noexcept;

}  // namespace parvex_client::platform
