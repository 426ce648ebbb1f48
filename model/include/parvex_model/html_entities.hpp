// The HTML list of named character references, shared by every decoder of HTML text.
#pragma once

#include <optional>
#include <string_view>

namespace parvex_model::html_entities {

struct NamedReference {
    std::string_view name;  // without the ";"
    std::string_view text;  // UTF-8
    // A legacy name, which HTML text may also use without the ";".
    bool without_semicolon = false;
};

// The listed reference called `name` (given without its ";"), if any.
const NamedReference* find(std::string_view name) noexcept;

// The text of the reference written exactly as `name`: with its ";" (e.g. "amp;"), or without it
// when that is a legacy name (e.g. "amp"); none otherwise.
std::optional<std::string_view> lookup(std::string_view name) noexcept;

}  // namespace parvex_model::html_entities
