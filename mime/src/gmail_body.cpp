// Body decoding: a text part's base64 data becomes text in its declared charset.
#include "gmail_internal.hpp"
#include "header_parser.hpp"
#include "parvex_mime/base64.hpp"
#include "parvex_mime/charset.hpp"
#include "parvex_mime/gmail.hpp"

namespace parvex_mime::gmail {
namespace {

using detail::trim_ascii;

std::string body_bytes(std::string_view data) {
    std::string_view stripped = data;
    while (!stripped.empty() && stripped.back() == '=')
        stripped.remove_suffix(1);
    if (auto url = base64::decode_url(stripped))
        return std::move(*url);
    if (auto standard = base64::decode(data))
        return std::move(*standard);
    return {};
}

std::string charset_label(const std::vector<Header>& headers) {
    for (const auto& h : headers) {
        if (!detail::iequals(h.name, "Content-Type"))
            continue;
        std::string_view v = h.value;
        std::size_t semi = v.find(';');
        while (semi != std::string_view::npos) {
            std::size_t next = v.find(';', semi + 1);
            std::string_view piece =
                v.substr(semi + 1,
                         next == std::string_view::npos ? std::string_view::npos : next - semi - 1);
            semi = next;
            std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                continue;
            if (!detail::iequals(trim_ascii(piece.substr(0, eq)), "charset"))
                continue;
            std::string_view label = trim_ascii(piece.substr(eq + 1));
            while (!label.empty() && (label.front() == '"' || label.front() == '\''))
                label.remove_prefix(1);
            while (!label.empty() && (label.back() == '"' || label.back() == '\''))
                label.remove_suffix(1);
            return std::string(label);
        }
        return "utf-8";  // only the first Content-Type counts
    }
    return "utf-8";
}

}  // namespace

std::string decode_body(std::string_view data, const std::vector<Header>& headers) {
    std::string bytes = body_bytes(data);
    std::string label = charset_label(headers);
    if (charset::is_latin_label(label) && charset::is_valid_utf8(bytes))
        label = "utf-8";
    return charset::decode_label(bytes, label);
}

}  // namespace parvex_mime::gmail
