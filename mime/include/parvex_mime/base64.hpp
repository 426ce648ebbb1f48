// Base64 in the two alphabets mail uses: Gmail's URL-safe form without padding and the standard
// padded form. Decoders refuse non-canonical input (stray padding, set trailing bits), so one
// byte string has exactly one accepted spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvex_mime::base64 {

// Standard alphabet ("+", "/") with "=" padding to a multiple of four.
std::string encode(std::string_view bytes);
// URL-safe alphabet ("-", "_") without padding.
std::string encode_url(std::string_view bytes);

// Standard alphabet, canonical padding required; none on any fault. No white space allowed.
std::optional<std::string> decode(std::string_view text);
// URL-safe alphabet, no padding allowed; none on any fault. An empty text gives empty bytes.
std::optional<std::string> decode_url(std::string_view text);

}  // namespace parvex_mime::base64
