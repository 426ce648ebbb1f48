#include "parvex_mime/base64.hpp"

#include <array>
#include <cstdint>

namespace parvex_mime::base64 {
namespace {

constexpr std::string_view kStd =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> reverse(std::string_view alphabet) {
    std::array<int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }
    return table;
}

constexpr auto kStdRev = reverse(kStd);
constexpr auto kUrlRev = reverse(kUrl);

std::string encode_with(std::string_view bytes, std::string_view alphabet, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t v = at(i) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad)
            out += "==";
    } else if (rest == 2) {
        uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad)
            out += '=';
    }
    return out;
}

// Decodes unpadded symbols; refuses a length of 1 mod 4 and non-zero trailing bits.
std::optional<std::string> decode_symbols(std::string_view text,
                                          const std::array<int8_t, 256>& rev) {
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int8_t v = rev[static_cast<unsigned char>(c)];
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
            acc &= (1u << bits) - 1;
        }
    }
    if (acc != 0)
        return std::nullopt;  // leftover bits must be zero
    return out;
}

}  // namespace

std::string encode(std::string_view bytes) {
    return encode_with(bytes, kStd, true);
}
std::string encode_url(std::string_view bytes) {
    return encode_with(bytes, kUrl, false);
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    std::string_view body = text.substr(0, text.size() - pad);
    if (body.find('=') != std::string_view::npos)
        return std::nullopt;
    // With padding stripped the symbol count must leave exactly `pad` symbols short of a group.
    if (pad != 0 && (body.size() % 4) != 4 - pad)
        return std::nullopt;
    return decode_symbols(body, kStdRev);
}

std::optional<std::string> decode_url(std::string_view text) {
    return decode_symbols(text, kUrlRev);
}

}  // namespace parvex_mime::base64
