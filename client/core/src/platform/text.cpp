#include "parvex_client/platform/text.hpp"

#include "parvex_base/json_read.hpp"

namespace parvex_client::platform {

namespace {

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at bytes[i], or 0 when it is not well formed.
std::size_t utf8_sequence_at(std::string_view bytes, std::size_t i) noexcept {
    if (static_cast<unsigned char>(bytes[i]) < 0x80)
        return 1;
    return parvex_base::json::utf8_length(bytes, i);
}

}  // namespace

std::string text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\0')
            out += kReplacementChar;
        else
            out += c;
    }
    return out;
}

bool valid_utf8(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence_at(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence_at(bytes, i);
        if (n == 0) {
            out += kReplacementChar;
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool on_char_boundary(std::string_view text, std::size_t offset) noexcept {
    if (offset == 0 || offset == text.size())
        return true;
    if (offset > text.size())
        return false;
    return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace parvex_client::platform
