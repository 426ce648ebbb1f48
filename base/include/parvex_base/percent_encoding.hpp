// Percent-encoding and decoding for URLs, query values and form bodies.
#pragma once

#include <string>
#include <string_view>

namespace parvex_base {

// Keeps the unreserved characters (A–Z, a–z, 0–9, "-", ".", "_", "~") and writes every other
// byte as %XX with upper-case hex digits.
std::string percent_encode(std::string_view bytes);

// Replaces each %XX escape (either letter case) by its byte; a "%" not followed by two hex
// digits stays as it is. With `plus_as_space` (form bodies and query values) "+" becomes " ".
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// The value of a hexadecimal digit, -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace parvex_base
