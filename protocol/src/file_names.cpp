#include "parvex_protocol/file_names.hpp"

#include <cstdint>
#include <vector>

namespace parvex_protocol::names {

namespace {

// One decoded character and the bytes it came from. Bytes that are not well-formed UTF-8 are
// kept one by one as they are (a file name is bytes to the system).
struct FileNameChar {
    char32_t code = 0;
    bool valid = true;
    std::string_view bytes;
};

std::vector<FileNameChar> file_name_decode(std::string_view s) {
    std::vector<FileNameChar> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t code = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            n = 1;
            code = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            code = c & 0x0F;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            code = c & 0x07;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        }
        bool ok = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
                ok = false;
            else
                code = (code << 6) | (b & 0x3F);
        }
        if (!ok) {
            out.push_back({0xFFFD, false, s.substr(i, 1)});
            ++i;
            continue;
        }
        out.push_back({code, true, s.substr(i, n)});
        i += n;
    }
    return out;
}

bool file_name_is_format(char32_t c) {
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range kFormat[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}};
    for (const auto& r : kFormat) {
        if (c >= r.lo && c <= r.hi)
            return true;
    }
    return false;
}

bool file_name_is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::size_t file_name_bytes(const std::vector<FileNameChar>& chars) {
    std::size_t n = 0;
    for (const auto& c : chars)
        n += c.bytes.size();
    return n;
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    const std::string fallback(kFallbackFileName);

    // 1. The last component.
    const auto cut = name.find_last_of("/\\");
    const std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
    if (last.empty())
        return fallback;

    // 2. Drop format characters; control characters and ":" become "_".
    static constexpr std::string_view kUnderscore = "_";
    std::vector<FileNameChar> chars;
    for (const auto& c : file_name_decode(last)) {
        if (c.valid && file_name_is_format(c.code))
            continue;
        if (c.valid && (c.code <= 0x1F || (c.code >= 0x7F && c.code <= 0x9F) || c.code == ':'))
            chars.push_back({U'_', true, kUnderscore});
        else
            chars.push_back(c);
    }
    if (chars.empty())
        return fallback;

    // 3. Leading white space and dots go, trailing white space goes.
    std::size_t begin = 0;
    while (begin < chars.size() && chars[begin].valid &&
           (chars[begin].code == U'.' || file_name_is_space(chars[begin].code)))
        ++begin;
    std::size_t end = chars.size();
    while (end > begin && chars[end - 1].valid && file_name_is_space(chars[end - 1].code))
        --end;
    if (begin == end)
        return fallback;
    std::vector<FileNameChar> t(chars.begin() + static_cast<std::ptrdiff_t>(begin),
                                chars.begin() + static_cast<std::ptrdiff_t>(end));
    const std::size_t total = file_name_bytes(t);

    // 4. Stem and extension.
    std::size_t dot = t.size();
    for (std::size_t i = t.size(); i-- > 0;) {
        if (t[i].valid && t[i].code == U'.') {
            dot = i;
            break;
        }
    }
    std::vector<FileNameChar> stem;
    std::vector<FileNameChar> extension;
    if (dot == t.size()) {
        stem = t;
    } else {
        std::vector<FileNameChar> tail(t.begin() + static_cast<std::ptrdiff_t>(dot), t.end());
        const std::size_t tail_bytes = file_name_bytes(tail);
        if (tail_bytes <= 20) {
            stem.assign(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(dot));
            extension = std::move(tail);
        } else if (total <= kFileNameByteLimit) {
            stem = t;
        } else {
            static constexpr std::string_view kDotReplacement = "_";
            stem.assign(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(dot));
            for (auto& c : stem) {
                if (c.valid && c.code == U'.')
                    c = {U'_', true, kDotReplacement};
            }
        }
    }

    // 5. Shorten the stem, a whole character at a time.
    const std::size_t extension_bytes = file_name_bytes(extension);
    std::size_t stem_bytes = file_name_bytes(stem);
    while (!stem.empty() && stem_bytes + extension_bytes > kFileNameByteLimit) {
        stem_bytes -= stem.back().bytes.size();
        stem.pop_back();
    }

    // 6. Trim the stem.
    std::size_t sb = 0;
    while (sb < stem.size() && stem[sb].valid && file_name_is_space(stem[sb].code))
        ++sb;
    std::size_t se = stem.size();
    while (se > sb && stem[se - 1].valid && file_name_is_space(stem[se - 1].code))
        --se;

    std::string out;
    if (sb == se) {
        out = fallback;
    } else {
        for (std::size_t i = sb; i < se; ++i)
            out.append(stem[i].bytes);
    }
    for (const auto& c : extension)
        out.append(c.bytes);
    return out;
}

}  // namespace parvex_protocol::names
