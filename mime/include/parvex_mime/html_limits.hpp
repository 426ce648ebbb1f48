// Guards that every caller runs before handing HTML to a parser or tokenizer.
#pragma once

#include <cstddef>
#include <string_view>

namespace parvex_mime::html::limits {

// HTML longer than this many characters is never parsed.
inline constexpr std::size_t kMaxHtmlChars = 2'000'000;
// A tag with more attributes than this makes a text too complex to parse.
inline constexpr std::size_t kMaxAttributes = 1024;

// True when one tag of the text carries more than 1024 attributes. One pass, no allocation.
bool too_many_attributes(std::string_view html);

// Number of Unicode scalar values of UTF-8 text (bytes that do not start a character are
// not counted).
std::size_t char_count(std::string_view text);

// True when the text is over the character limit or too_many_attributes holds.
bool too_complex(std::string_view html);

}  // namespace parvex_mime::html::limits
