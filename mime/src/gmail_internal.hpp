// Small helpers shared by the Gmail payload readers (headers, bodies, conversations).
// Private to the library.
#pragma once

#include <string_view>
#include <vector>

#include "header_parser.hpp"
#include "parvex_mime/gmail.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::detail {

using parvex_model::unicode_text::trim_ascii;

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
