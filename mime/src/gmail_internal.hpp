// Small helpers shared by the Gmail payload readers (headers, bodies, conversations).
// Private to the library.
#pragma once

#include <string_view>
#include <vector>

#include "header_parser.hpp"
#include "parvex_mime/gmail.hpp"

namespace parvex_mime::detail {

// Removes ASCII white space (space, tab, CR, LF, form feed, vertical tab) at both ends.
inline std::string_view trim_ascii(std::string_view s) {
    auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ws(s.back()))
        s.remove_suffix(1);
    return s;
}

// The first header named `name` (ASCII case-insensitive), if any.
inline const gmail::Header* first_header(const std::vector<gmail::Header>& headers,
                                         std::string_view name) {
    for (const auto& h : headers) {
        if (iequals(h.name, name))
            return &h;
    }
    return nullptr;
}

}  // namespace parvex_mime::detail
