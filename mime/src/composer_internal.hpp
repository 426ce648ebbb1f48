// Shared inside the composer modules: the allow-list sanitiser over the parsed tree, the token
// pieces the reducer reads, and the plain-text fallback for HTML too complex to parse.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvex_mime::composer_detail {

struct Piece {
    enum class Kind { Start, End, Text };
    Kind kind;
    std::string name;                                        // tags: lower-case name
    std::vector<std::pair<std::string, std::string>> attrs;  // start tags: decoded values
    std::string text;                                        // text: decoded characters
};

// What survives sanitising: allowed elements keep their filtered attributes; dropped elements
// vanish with their content; every other element is removed and its content kept. Comments go.
struct Policy {
    std::vector<std::string_view> allowed;
    std::vector<std::string_view> dropped;
    // Returns the value to keep for an attribute of an allowed element, or none to remove it.
    std::function<std::optional<std::string>(std::string_view element, std::string_view attribute,
                                             std::string_view value)>
        attribute;
};

// The sanitised fragment as the pieces a tokenizer would give for its serialisation: start and
// end tags (void elements have no end) and text, consecutive texts joined.
std::vector<Piece> sanitize_pieces(std::string_view html, const Policy& policy);
// The sanitised fragment serialised as HTML.
std::string sanitize_html(std::string_view html, const Policy& policy);

// Keeps an http, https or mailto URL; removes relative URLs and other schemes.
std::optional<std::string> safe_link(std::string_view value);
// The start of a numbered list when it reads as 1..99999, written in plain decimal.
std::optional<std::string> list_start_filter(std::string_view value);

// More than 2,000,000 characters, or a tag with more than 1024 attributes: never parsed.
bool too_complex(std::string_view html);
// Plain text of HTML without parsing it: tags removed, block tags as line breaks, references
// decoded.
std::string simple_text(std::string_view html);

}  // namespace parvex_mime::composer_detail
