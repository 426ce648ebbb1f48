// A small MIME reader: just enough of RFC 5322/2045/2046 to turn a raw message into the part
// tree that Gmail reports, with transfer encodings removed from leaf bodies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <parvex_base/result.hpp>

namespace parvex_tools::gmail_double::mime {

struct Header {
    std::string name;
    std::string value;  // unfolded, surrounding white space removed, encoded words kept
};

struct Part {
    std::vector<Header> headers;
    std::string mime_type;    // lower-case type/subtype
    std::string filename;     // empty when the part names none
    bool attachment = false;  // disposition attachment, or a file name
    bool multipart = false;
    std::string content;  // leaf body with its transfer encoding removed
    std::vector<Part> parts;
};

// Parses a raw RFC 5322 message. Fails only when the text has no header at all.
parvex_base::Result<Part, std::string> parse(std::string_view raw);

// The value of the first header of that name (ASCII case ignored), or nothing.
std::optional<std::string> header(const std::vector<Header>& headers, std::string_view name);

// Base64 with the URL-safe alphabet; `pad` adds the trailing "=".
std::string base64url_encode(std::string_view bytes, bool pad);
std::string base64_encode(std::string_view bytes);
// Accepts both alphabets, with or without padding; ignores line breaks.
std::optional<std::string> base64_decode(std::string_view text);

// RFC 2047 encoded words in UTF-8 or US-ASCII are decoded; others are kept as written.
std::string decode_words(std::string_view value);

// Lower-cases ASCII letters.
std::string lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);

// Gmail's snippet: the start of the message's readable text, white space collapsed, HTML
// special characters escaped.
std::string snippet(const Part& root);

// The addresses of an address-list header value ("Name <a@b>, c@d"), lower-cased.
std::vector<std::string> addresses(std::string_view value);

}  // namespace parvex_tools::gmail_double::mime
