// The theme file format (JSON, "version" 1, at most 64 KB): the reader users' hand-written files
// and the built-in themes both go through. `parse` gives a `Theme` with warnings in the order they
// were found, or refuses the file with one message written for the person editing it: the message
// names the offending key and says what to do. Files written for this format must keep working.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/result.hpp"
#include "parvex_theme/color.hpp"

namespace parvex_theme::format {

struct JsonValue;

// The 22 colour roles of a palette, in their fixed order.
enum class Role : std::uint8_t {
    Canvas,
    Accent,
    Sidebar,
    Line,
    Text,
    TextSecondary,
    TextMuted,
    TextFaint,
    Info,
    Success,
    Warning,
    Danger,
    Raised,
    Control,
    Hover,
    RowHover,
    RowCursor,
    RowChecked,
    RowCheckedCursor,
    SidebarSelected,
    Focus,
    OnAccent,
};

inline constexpr std::size_t kRoleCount = 22;

// The role's JSON key ("canvas", "textSecondary", "rowCheckedCursor", ...).
std::string_view role_key(Role role) noexcept;
// The role whose key is exactly `key`.
std::optional<Role> role_of_key(std::string_view key) noexcept;

// One optional colour per role; roles a file leaves out are derived when the theme is resolved.
struct Palette {
    std::array<std::optional<color::Packed>, kRoleCount> roles{};

    const std::optional<color::Packed>& operator[](Role r) const noexcept {
        return roles[static_cast<std::size_t>(r)];
    }
    std::optional<color::Packed>& operator[](Role r) noexcept {
        return roles[static_cast<std::size_t>(r)];
    }
    bool has(Role r) const noexcept { return (*this)[r].has_value(); }

    friend bool operator==(const Palette&, const Palette&) = default;
};

struct Theme {
    std::string name;                 // trimmed, 1 to 48 characters
    std::optional<std::string> base;  // id of a built-in theme this theme starts from
    std::optional<Palette> light;
    std::optional<Palette> dark;  // at least one of the two is present

    friend bool operator==(const Theme&, const Theme&) = default;
};

struct Parsed {
    Theme theme;
    std::vector<std::string> warnings;
};

struct FormatError {
    enum class Kind : std::uint8_t {
        TooLarge,     // more than 64 KB
        InvalidJson,  // not JSON, or nested too deep
        RepeatedKey,  // a key named twice in one object
        Invalid,      // JSON, but not a usable theme
    };

    Kind kind = Kind::Invalid;
    std::string message;  // the text shown to the person editing the file

    friend bool operator==(const FormatError&, const FormatError&) = default;
};

inline constexpr std::size_t kMaxFileBytes = 65536;
inline constexpr std::size_t kMaxNameCharacters = 48;

// Reads one theme file (UTF-8 text); only the first error is reported.
parvex_base::Result<Parsed, FormatError> parse(std::string_view text);

// Reads the member `name` ("light" or "dark") of the top-level object: no palette when it is
// absent. `base_id` is the built-in theme the file names, when it names one; warnings are
// appended.
parvex_base::Result<std::optional<Palette>, FormatError> palette(
    const JsonValue& top, std::string_view name, std::optional<std::string_view> base_id,
    std::vector<std::string>& warnings);

// Levenshtein edit distance in Unicode scalar values.
std::size_t distance(std::string_view a, std::string_view b);

}  // namespace parvex_theme::format
