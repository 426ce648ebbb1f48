#include "parvex_client/app/links.hpp"

#include <cstdint>
#include <vector>

namespace parvex_client::app::links {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes UTF-8 into code points; none when it is not valid UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            n = 1;
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4;
            c = b & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + n > s.size())
            return std::nullopt;
        for (std::size_t k = 1; k < n; ++k) {
            const auto cont = static_cast<unsigned char>(s[i + k]);
            if ((cont & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        out.push_back(c);
        i += n;
    }
    return out;
}

bool forbidden(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           c == '%' || c == '/' || c == '\\';
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

constexpr std::string_view kScheme = "parvex://";

}  // namespace

std::optional<std::string> id(std::string_view segment) {
    std::string bytes;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            bytes.push_back(segment[i]);
            continue;
        }
        if (i + 2 >= segment.size())
            return std::nullopt;
        const int hi = hex_value(segment[i + 1]);
        const int lo = hex_value(segment[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    if (bytes.empty() || bytes == "." || bytes == "..")
        return std::nullopt;
    const auto points = code_points(bytes);
    if (!points)
        return std::nullopt;
    std::size_t units = 0;
    for (char32_t c : *points) {
        if (forbidden(c))
            return std::nullopt;
        units += c > 0xFFFF ? 2 : 1;
    }
    if (units > 512)
        return std::nullopt;
    return bytes;
}

std::optional<AppLink> parse(std::string_view text) {
    if (text.size() < 9 || text.size() > 4096 || text.substr(0, kScheme.size()) != kScheme)
        return std::nullopt;
    const std::string_view rest = text.substr(kScheme.size());
    for (char c : rest) {
        if (c < 33 || c > 126 || c == '#' || c == '?' || c == '\\')
            return std::nullopt;
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = rest.find('/', start);
        parts.push_back(
            rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (parts.size() == 2 && parts[0] == "inbox") {
        auto account = id(parts[1]);
        if (!account)
            return std::nullopt;
        return AppLink{std::move(*account), std::nullopt};
    }
    if (parts.size() == 3 && parts[0] == "thread") {
        auto account = id(parts[1]);
        auto thread = id(parts[2]);
        if (!account || !thread)
            return std::nullopt;
        return AppLink{std::move(*account), std::move(*thread)};
    }
    return std::nullopt;
}

std::optional<std::string> share_id(std::string_view text) {
    constexpr std::string_view prefix = "parvex://share/";
    if (text.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view uuid = text.substr(prefix.size());
    if (uuid.size() != 36)
        return std::nullopt;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    }
    return std::string(uuid);
}

bool is_mailto(std::string_view text) {
    return starts_with_nocase(text, "mailto:");
}

}  // namespace parvex_client::app::links
