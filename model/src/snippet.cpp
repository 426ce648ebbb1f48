#include "parvex_model/snippet.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "parvex_model/html_entities.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_model::snippet {

namespace {

constexpr std::size_t kMaxNameChars = 38;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int digit_value(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

// Appends what the reference `&name;` stands for.
void decode_reference(std::string& out, std::string_view reference, std::string_view name) {
    std::string decoded;
    bool copied = true;
    if (!name.empty() && name[0] == '#') {
        std::string_view digits = name.substr(1);
        int base = 10;
        if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
            base = 16;
            digits.remove_prefix(1);
        }
        bool ok = !digits.empty();
        std::uint64_t value = 0;
        for (char c : digits) {
            int d = digit_value(c, base);
            if (d < 0) {
                ok = false;
                break;
            }
            value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
            if (value > 0xFFFFFFFFu) {  // too large for 32 bits: not a reference
                ok = false;
                break;
            }
        }
        if (ok) {
            copied = false;
            if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
                decoded = kReplacement;
            else
                unicode_text::append_utf8(decoded, static_cast<char32_t>(value));
        }
    } else if (const auto* reference_found = html_entities::find(name)) {
        copied = false;
        decoded = reference_found->text;
    }
    std::string_view result = copied ? reference : std::string_view(decoded);
    if (result.find('\0') != std::string_view::npos)
        out += kReplacement;
    else
        out += result;
}

}  // namespace

std::string decode_snippet(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        // Look for the ";" that ends the reference.
        std::size_t j = amp + 1;
        std::size_t names = 0;
        std::optional<std::size_t> semicolon;
        while (j < text.size() && names <= kMaxNameChars) {
            std::size_t at = j;
            char32_t c = unicode_text::next_char(text, j);
            if (c == U';') {
                semicolon = at;
                break;
            }
            if (c == U'&' || unicode_text::is_white_space(c))
                break;
            ++names;
        }
        if (semicolon && names <= kMaxNameChars) {
            decode_reference(out, text.substr(amp, *semicolon + 1 - amp),
                             text.substr(amp + 1, *semicolon - amp - 1));
            i = *semicolon + 1;
        } else {
            out += '&';
            i = amp + 1;
        }
    }
    return out;
}

}  // namespace parvex_model::snippet
