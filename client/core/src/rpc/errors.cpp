#include "parvex_client/rpc/errors.hpp"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"

namespace parvex_client::rpc {
namespace {

// Length of the UTF-8 sequence starting at s[i]; a stray byte counts as one character.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    const std::size_t n = parvex_base::json::utf8_length(s, i);
    return n == 0 ? 1 : n;
}

std::uint32_t code_point(std::string_view s, std::size_t i, std::size_t n) {
    const auto b = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]));
    };
    switch (n) {
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                   (b(3) & 0x3F);
        default:
            return b(0);
    }
}

// The White_Space property of Unicode.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::optional<nlohmann::json> parse_error_text(std::string_view text) {
    auto v = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (v.is_discarded())
        return std::nullopt;
    return v;
}

bool is_blank(std::string_view text) {
    return trim_unicode(text).empty();
}

const nlohmann::json* member(const nlohmann::json& v, const char* key) {
    if (!v.is_object())
        return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = sequence_length(text, begin);
        if (!is_white_space(code_point(text, begin, n)))
            break;
        begin += n;
    }
    std::size_t end = begin;
    std::size_t kept_end = begin;
    while (end < text.size()) {
        const std::size_t n = sequence_length(text, end);
        if (!is_white_space(code_point(text, end, n)))
            kept_end = end + n;
        end += n;
    }
    return text.substr(begin, kept_end - begin);
}

std::string_view first_characters(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < limit; ++count)
        i += sequence_length(text, i);
    return text.substr(0, i);
}

std::string mapped_error(std::string_view message, std::string_view technical) {
    const std::string kept(first_characters(trim_unicode(technical), kDetailsLimit));
    // Built by hand so the members keep this order: message, data; mapped, technical.
    nlohmann::ordered_json v;
    v["message"] = std::string(message);
    v["data"]["mapped"] = true;
    v["data"]["technical"]["message"] = kept;
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string response_error(const nlohmann::json& error_object) {
    try {
        nlohmann::ordered_json v;
        v["code"] = error_object.contains("code") ? error_object["code"] : nlohmann::json();
        v["message"] =
            error_object.contains("message") ? error_object["message"] : nlohmann::json();
        if (error_object.contains("data"))
            v["data"] = nlohmann::ordered_json::parse(error_object["data"].dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace));
        return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::string(kSomethingWentWrong);
    }
}

std::string transport_error() {
    return mapped_error(kSomethingWentWrong, "Transport error");
}

std::string user_error_message(std::string_view text) {
    if (is_blank(text))
        return std::string(kSomethingWentWrong);
    auto v = parse_error_text(text);
    if (!v)
        return std::string(text);
    const nlohmann::json* message = member(*v, "message");
    if (message && message->is_string() && !is_blank(message->get_ref<const std::string&>()))
        return message->get<std::string>();
    return std::string(kSomethingWentWrong);
}

std::optional<std::string> error_details_option(std::string_view text) {
    auto v = parse_error_text(text);
    if (!v) {
        if (is_blank(text))
            return std::nullopt;
        return std::string(first_characters(trim_unicode(text), kDetailsLimit));
    }
    if (const nlohmann::json* data = member(*v, "data")) {
        const auto flag = [&](const char* key) {
            const nlohmann::json* f = member(*data, key);
            return f && f->is_boolean() && f->get<bool>();
        };
        if (flag("userFacing") || flag("mapped")) {
            const nlohmann::json* technical = member(*data, "technical");
            const nlohmann::json* message = technical ? member(*technical, "message") : nullptr;
            if (message && message->is_string()) {
                const auto& m = message->get_ref<const std::string&>();
                if (!is_blank(m))
                    return std::string(first_characters(trim_unicode(m), kDetailsLimit));
            }
        }
    }
    if (const nlohmann::json* code = member(*v, "code")) {
        // The parser keeps non-negative integers unsigned; those past the signed range give none.
        if (code->is_number_unsigned()) {
            if (code->get<std::uint64_t>() <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return "RPC " + std::to_string(code->get<std::uint64_t>());
        } else if (code->is_number_integer()) {
            return "RPC " + std::to_string(code->get<std::int64_t>());
        }
    }
    return std::nullopt;
}

}  // namespace parvex_client::rpc
