#include "parvex_theme/format.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <utility>

#include "parvex_theme/builtin.hpp"
#include "parvex_theme/strict.hpp"

namespace parvex_theme::format {
namespace {

using parvex_base::Err;

constexpr std::array<std::string_view, kRoleCount> kRoleKeys = {
    "canvas",           "accent",          "sidebar", "line",     "text",      "textSecondary",
    "textMuted",        "textFaint",       "info",    "success",  "warning",   "danger",
    "raised",           "control",         "hover",   "rowHover", "rowCursor", "rowChecked",
    "rowCheckedCursor", "sidebarSelected", "focus",   "onAccent",
};

// Luminance bounds of the canvas test: a light canvas needs 0.4 for readable text, a dark one at
// most 0.06; 0.179 splits light colours from dark ones.
constexpr float kLightDarkSplit = 0.179f;
constexpr float kLightCanvasMin = 0.4f;
constexpr float kDarkCanvasMax = 0.06f;

Err<FormatError> invalid(std::string message) {
    return Err{FormatError{FormatError::Kind::Invalid, std::move(message)}};
}

std::string in_quotes(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    out.append(s);
    out.push_back('"');
    return out;
}

// Unicode scalar values of UTF-8 text; a byte that starts no valid sequence counts as one value.
std::vector<char32_t> scalar_values(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 0;
        if (length == 0 || i + length > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        bool ok = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

// Unicode White_Space.
bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Drops leading and trailing White_Space; returns the trimmed text and its length in scalar
// values. The text is valid UTF-8 (the JSON reader checks every string).
std::pair<std::string, std::size_t> trim_name(std::string_view s) {
    struct Piece {
        std::size_t offset;
        char32_t cp;
    };
    std::vector<Piece> pieces;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const auto values = scalar_values(s.substr(i, length));
        pieces.push_back({i, values.front()});
        i += length;
    }
    std::size_t first = 0;
    while (first < pieces.size() && is_white_space(pieces[first].cp))
        ++first;
    std::size_t last = pieces.size();
    while (last > first && is_white_space(pieces[last - 1].cp))
        --last;
    if (first == last)
        return {std::string(), 0};
    const std::size_t begin = pieces[first].offset;
    const std::size_t end = last < pieces.size() ? pieces[last].offset : s.size();
    return {std::string(s.substr(begin, end - begin)), last - first};
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(char c) noexcept {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

parvex_base::Result<color::Packed, FormatError> read_colour(const JsonValue& value,
                                                            const std::string& path) {
    const auto not_a_colour = [&] {
        return invalid(path + ": " + to_json_text(value) + " isn't a colour. Use #RRGGBB.");
    };
    if (!value.is_string() || value.text.empty() || value.text.front() != '#')
        return not_a_colour();
    const std::string_view digits = std::string_view(value.text).substr(1);
    if (!std::all_of(digits.begin(), digits.end(), is_hex_digit))
        return not_a_colour();
    if (digits.size() == 4 || digits.size() == 8)
        return invalid(path + ": theme colours are opaque. Parvex adds transparency itself.");
    color::Packed packed = 0;
    if (digits.size() == 3) {
        for (const char d : digits)
            packed = (packed << 8) | (hex_value(d) * 17);
    } else if (digits.size() == 6) {
        for (const char d : digits)
            packed = (packed << 4) | hex_value(d);
    } else {
        return not_a_colour();
    }
    return packed;
}

// "Did you mean" for a palette key that is no role: the role whose key is nearest (ignoring ASCII
// case), when fewer than 3 edits away; ties go to the earlier role.
std::optional<Role> suggestion_for(std::string_view key) {
    const std::string lowered = ascii_lower(key);
    std::optional<Role> best;
    std::size_t best_distance = 3;
    for (std::size_t r = 0; r < kRoleCount; ++r) {
        const std::size_t d = distance(lowered, ascii_lower(kRoleKeys[r]));
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<Role>(r);
        }
    }
    return best;
}

parvex_base::Result<void, FormatError> check_canvas(color::Packed canvas, std::string_view name) {
    const float l = color::luminance(canvas);
    const bool dark = name == "dark";
    const std::string other = dark ? "light" : "dark";
    const bool wrong_side = dark ? l >= kLightDarkSplit : l < kLightDarkSplit;
    if (wrong_side) {
        return invalid(std::string(name) + ".canvas is a " + other + " colour. Put it under " +
                       in_quotes(other) + ".");
    }
    if (!dark && l < kLightCanvasMin)
        return invalid("light.canvas is too dark for readable text. Lighten it.");
    if (dark && l > kDarkCanvasMax)
        return invalid("dark.canvas is too light for readable text. Darken it.");
    return {};
}

// "version": exactly the whole number 1. Numbers are kept as written, so 1.0 and 1e0 are not
// whole numbers here; any other positive whole number asks for a newer program.
parvex_base::Result<void, FormatError> check_version(const JsonValue* version) {
    if (version == nullptr)
        return invalid("Add \"version\": 1.");
    const bool whole = version->kind == JsonValue::Kind::Number &&
                       version->text.find_first_of(".eE") == std::string::npos;
    if (whole && version->text == "1")
        return {};
    if (whole && version->text.front() != '-' && version->text != "0")
        return invalid("This theme needs a newer Parvex.");
    return invalid("\"version\" must be 1.");
}

}  // namespace

std::string_view role_key(Role role) noexcept {
    return kRoleKeys[static_cast<std::size_t>(role)];
}

std::optional<Role> role_of_key(std::string_view key) noexcept {
    for (std::size_t r = 0; r < kRoleCount; ++r) {
        if (kRoleKeys[r] == key)
            return static_cast<Role>(r);
    }
    return std::nullopt;
}

std::size_t distance(std::string_view a, std::string_view b) {
    const auto x = scalar_values(a);
    const auto y = scalar_values(b);
    std::vector<std::size_t> row(y.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= x.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

parvex_base::Result<std::optional<Palette>, FormatError> palette(
    const JsonValue& top, std::string_view name, std::optional<std::string_view> base_id,
    std::vector<std::string>& warnings) {
    const Theme* base = base_id ? builtin::get(*base_id) : nullptr;
    const JsonValue* object = top.find(name);
    if (object == nullptr)
        return std::optional<Palette>{};
    if (!object->is_object())
        return invalid(std::string(name) + ": a palette is an object of roles and colours.");

    Palette out;
    for (const auto& member : object->members) {
        if (const auto role = role_of_key(member.key)) {
            const std::string path = std::string(name) + "." + member.key;
            auto colour = read_colour(member.value, path);
            if (!colour.ok())
                return Err{std::move(colour).error()};
            out[*role] = *colour;
        } else if (const auto near = suggestion_for(member.key)) {
            warnings.push_back("Ignored " + in_quotes(member.key) + ". Did you mean " +
                               in_quotes(role_key(*near)) + "?");
        } else {
            warnings.push_back("Ignored " + in_quotes(member.key) + ".");
        }
    }

    const bool base_has_palette =
        base != nullptr && (name == "dark" ? base->dark.has_value() : base->light.has_value());
    const bool complete = out.has(Role::Canvas) && out.has(Role::Accent);
    if (!base_has_palette && !complete) {
        if (base_id) {
            return invalid(std::string(name) + " needs \"canvas\" and \"accent\": " +
                           in_quotes(*base_id) + " has no " + std::string(name) + " palette.");
        }
        return invalid(std::string(name) +
                       " needs \"canvas\" and \"accent\", or a \"base\" theme.");
    }
    if (out.has(Role::Canvas)) {
        auto canvas_ok = check_canvas(*out[Role::Canvas], name);
        if (!canvas_ok.ok())
            return Err{std::move(canvas_ok).error()};
    }
    return std::optional<Palette>{out};
}

parvex_base::Result<Parsed, FormatError> parse(std::string_view text) {
    if (text.size() > kMaxFileBytes)
        return Err{FormatError{FormatError::Kind::TooLarge, "Theme files are 64 KB at most."}};

    auto json = Strict::parse(text);
    if (!json.ok()) {
        const StrictError& e = json.error();
        const std::string where = std::to_string(e.line);
        const std::string column = std::to_string(e.column);
        if (e.kind == StrictError::Kind::RepeatedKey) {
            return Err{FormatError{FormatError::Kind::RepeatedKey,
                                   in_quotes(e.path) + " appears twice (line " + where + ", column " +
                                       column + "). Keep one."}};
        }
        return Err{
            FormatError{FormatError::Kind::InvalidJson,
                        "This isn't valid JSON: line " + where + ", column " + column + "."}};
    }
    const JsonValue& top = *json;
    if (!top.is_object())
        return invalid("A theme file is one JSON object.");

    auto version_ok = check_version(top.find("version"));
    if (!version_ok.ok())
        return Err{std::move(version_ok).error()};

    Parsed out;
    const JsonValue* name = top.find("name");
    if (name == nullptr || !name->is_string())
        return invalid("Add a name.");
    auto [trimmed, length] = trim_name(name->text);
    if (length == 0)
        return invalid("Add a name.");
    if (length > kMaxNameCharacters)
        return invalid("Names are 48 characters at most.");
    out.theme.name = std::move(trimmed);

    if (const JsonValue* base = top.find("base")) {
        if (!base->is_string())
            return invalid("\"base\" is the ID of a built-in theme, such as \"catppuccin\".");
        if (!builtin::index_of(base->text))
            return invalid(in_quotes(base->text) + " isn't a built-in theme.");
        out.theme.base = base->text;
    }
    const std::optional<std::string_view> base_id =
        out.theme.base ? std::optional<std::string_view>(*out.theme.base) : std::nullopt;

    auto light = palette(top, "light", base_id, out.warnings);
    if (!light.ok())
        return Err{std::move(light).error()};
    auto dark = palette(top, "dark", base_id, out.warnings);
    if (!dark.ok())
        return Err{std::move(dark).error()};
    out.theme.light = *light;
    out.theme.dark = *dark;
    if (!out.theme.light && !out.theme.dark)
        return invalid("Add a \"light\" or \"dark\" palette.");

    for (const auto& member : top.members) {
        const std::string_view k = member.key;
        if (k != "version" && k != "name" && k != "base" && k != "light" && k != "dark")
            out.warnings.push_back("Ignored " + in_quotes(k) + ".");
    }
    return out;
}

}  // namespace parvex_theme::format
