// The JSON reader of theme files: RFC 8259 (no comments, no trailing commas, white space only
// after the value), with object members kept in file order, a key named twice in one object
// refused, and arrays and objects nested at most 128 levels deep.
//
// Errors carry a line (from 1) and a column counting bytes from the start of that line up to where
// the reader stopped: through the offending byte, or through the closing quote of a repeated key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/result.hpp"

namespace parvex_theme::format {

struct JsonMember;

struct JsonValue {
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    // A string's decoded text, or a number exactly as it is written in the file.
    std::string text;
    std::vector<JsonValue> items;     // an array's elements
    std::vector<JsonMember> members;  // an object's members, in file order

    bool is_object() const noexcept { return kind == Kind::Object; }
    bool is_string() const noexcept { return kind == Kind::String; }
    // The member named `key`, or nullptr.
    const JsonValue* find(std::string_view key) const noexcept;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// The value as compact JSON text: strings quoted and escaped, numbers as written.
std::string to_json_text(const JsonValue& value);

struct StrictError {
    enum class Kind : std::uint8_t { Syntax, RepeatedKey };

    Kind kind = Kind::Syntax;
    std::size_t line = 1;
    std::size_t column = 0;
    // For a repeated key: its path ("light.canvas"; members of arrays use the array's path).
    std::string path;

    friend bool operator==(const StrictError&, const StrictError&) = default;
};

class Strict {
  public:
    static constexpr std::size_t kMaxDepth = 128;

    static parvex_base::Result<JsonValue, StrictError> parse(std::string_view text);
};

}  // namespace parvex_theme::format
