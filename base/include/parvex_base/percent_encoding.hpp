// Percent-encoding for URL query values and form bodies.
#pragma once

#include <string>
#include <string_view>

namespace parvex_base {

// Keeps the unreserved characters (A–Z, a–z, 0–9, "-", ".", "_", "~") and writes every other
// byte as %XX with upper-case hex digits.
std::string percent_encode(std::string_view bytes);

}  // namespace parvex_base
