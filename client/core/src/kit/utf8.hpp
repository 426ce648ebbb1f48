// UTF-8 stepping for the kit's text functions (one decoder, ICU's, for all of them).
#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace parvex_client::kit::detail {

// The code point at byte `i` (negative for an invalid sequence), moving `i` past it.
inline UChar32 next_utf8(std::string_view s, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    auto at = static_cast<std::int32_t>(i);
    UChar32 c = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    U8_NEXT(bytes, at, static_cast<std::int32_t>(s.size()), c);
#pragma GCC diagnostic pop
    i = static_cast<std::size_t>(at);
    return c;
}

// The code point before byte `i`, moving `i` to its start.
inline UChar32 previous_utf8(std::string_view s, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    auto at = static_cast<std::int32_t>(i);
    UChar32 c = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    U8_PREV(bytes, 0, at, c);
#pragma GCC diagnostic pop
    i = static_cast<std::size_t>(at);
    return c;
}

}  // namespace parvex_client::kit::detail
