#include "parvex_protocol/names.hpp"

#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace parvex_protocol::names {

namespace {

std::vector<UChar32> names_code_points(const icu::UnicodeString& s) {
    std::vector<UChar32> out;
    out.reserve(static_cast<std::size_t>(s.length()));
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        out.push_back(c);
        i = s.moveIndex32(i, 1);
    }
    return out;
}

bool names_commercial_at(UChar32 c) {
    return c == 0x40 || c == 0xFE6B || c == 0xFF20;
}

bool names_control_or_format(UChar32 c) {
    struct Range {
        UChar32 lo, hi;
    };
    static constexpr Range kRanges[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
        {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
        {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    for (const Range& r : kRanges) {
        if (c >= r.lo && c <= r.hi)
            return true;
    }
    return false;
}

bool names_dot(UChar32 c) {
    return c == '.' || c == 0x2024 || c == 0x3002 || c == 0xFE52 || c == 0xFF0E || c == 0xFF61;
}

bool names_white_space(UChar32 c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool names_opening(UChar32 c) {
    return c == '(' || c == '[' || c == '{' || c == '<';
}
bool names_closing(UChar32 c) {
    return c == ')' || c == ']' || c == '}' || c == '>';
}

}  // namespace

bool name_reads_as_address(std::string_view name) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    const std::vector<UChar32> chars = names_code_points(text);

    // 1 and 2, in one pass.
    for (UChar32 c : chars) {
        if (names_commercial_at(c) || names_control_or_format(c))
            return true;
    }
    // 3: a dot directly before a letter.
    for (std::size_t i = 1; i < chars.size(); ++i) {
        if (names_dot(chars[i - 1]) && u_hasBinaryProperty(chars[i], UCHAR_ALPHABETIC))
            return true;
    }
    icu::UnicodeString lowered_text = text;
    lowered_text.toLower(icu::Locale::getRoot());
    const std::vector<UChar32> lowered = names_code_points(lowered_text);
    // 4: a bracketed "at" once white space is gone.
    std::vector<UChar32> compact;
    compact.reserve(lowered.size());
    for (UChar32 c : lowered) {
        if (!names_white_space(c))
            compact.push_back(c);
    }
    for (std::size_t i = 0; i + 4 <= compact.size(); ++i) {
        if (names_opening(compact[i]) && compact[i + 1] == 'a' && compact[i + 2] == 't' &&
            names_closing(compact[i + 3]))
            return true;
    }
    // 5: "at" as an inner word.
    std::vector<std::u32string> pieces;
    std::u32string piece;
    for (UChar32 c : lowered) {
        if (names_white_space(c) || names_opening(c) || names_closing(c)) {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.push_back(static_cast<char32_t>(c));
        }
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        if (pieces[i] == U"at")
            return true;
    }
    return false;
}

}  // namespace parvex_protocol::names
