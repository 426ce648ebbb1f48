// Text measures shared by the user-data rules: Unicode scalar values over UTF-8, the White_Space
// property, trimming and the full lower-case mapping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parvex_model::unicode_text {

// The Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// The Alphabetic property or a Number category (Nd, Nl, No).
bool is_alphanumeric(char32_t c) noexcept;

// Decodes the scalar value that starts at byte `i` and moves `i` past it. A byte that does not
// start a well-formed sequence reads as U+FFFD and moves `i` by one.
char32_t next_char(std::string_view text, std::size_t& i) noexcept;

void append_utf8(std::string& out, char32_t c);

// Number of scalar values.
std::size_t char_count(std::string_view text) noexcept;

// Removes white space at both ends.
std::string_view trim(std::string_view text) noexcept;

// Empty once trimmed.
bool is_blank(std::string_view text) noexcept;

bool contains_white_space(std::string_view text) noexcept;

// The full Unicode lower-case mapping of the whole text.
std::string lowercase(std::string_view text);

// The full lower-case mapping of one character, appended to `out`.
void append_lowercase(std::string& out, char32_t c);

// Maps only A to Z.
std::string ascii_lowercase(std::string_view text);

// Removes ASCII white space (space, tab, CR, LF, form feed, vertical tab) at both ends.
std::string_view trim_ascii(std::string_view text) noexcept;

}  // namespace parvex_model::unicode_text
