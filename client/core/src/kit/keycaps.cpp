#include "parvex_client/kit/keycaps.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace parvex_client::kit {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> split_dashes(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-') {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

struct KeyName {
    std::string_view key;
    std::string_view shown;
};
constexpr std::array<KeyName, 22> kKeyNames{{
    {"enter", "Enter"},  {"return", "Enter"}, {"escape", "Esc"},    {"tab", "Tab"},
    {"space", "Space"},  {"backspace", "⌫"},  {"delete", "Del"},    {"up", "↑"},
    {"down", "↓"},       {"left", "←"},       {"right", "→"},       {"home", "Home"},
    {"end", "End"},      {"pageup", "PgUp"},  {"pagedown", "PgDn"}, {"insert", "Ins"},
    {"comma", ","},      {"period", "."},     {"slash", "/"},       {"minus", "-"},
    {"backslash", "\\"}, {"semicolon", ";"},
}};

}  // namespace

std::vector<Part> parts(std::string_view text) {
    std::vector<Part> out;
    if (trim_blanks(text) == "/") {
        out.push_back({Part::Kind::kKey, trim_blanks(text)});
        return out;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i]))
            ++i;
        if (start == i)
            break;
        const auto token = text.substr(start, i - start);
        const bool after_key = !out.empty() && out.back().kind == Part::Kind::kKey;
        if (token == "/") {
            if (after_key)
                out.push_back({Part::Kind::kOr, {}});
            continue;
        }
        if (after_key)
            out.push_back({Part::Kind::kThen, {}});
        out.push_back({Part::Kind::kKey, token});
    }
    return out;
}

KeyRecord keystroke(std::string_view key_text) {
    auto pieces = split_dashes(key_text);
    KeyRecord record;
    if (key_text == "-") {
        // The minus key on its own (split at "-" it would leave an empty key).
        record.key = "-";
        pieces.clear();
    } else if (key_text.size() > 1 && key_text.ends_with("--")) {
        record.key = "-";
        if (pieces.size() >= 2)
            pieces.resize(pieces.size() - 2);
    } else {
        const auto last = pieces.back();
        pieces.pop_back();
        record.key = last == "escape" ? std::string("Esc") : std::string(last);
    }
    for (const auto piece : pieces) {
        if (piece == "cmd")
            record.command = true;
        else if (piece == "alt")
            record.alt = true;
        else if (piece == "ctrl")
            record.control = true;
        else if (piece == "shift")
            record.shift = true;
    }
    return record;
}

std::string cap_text(const KeyRecord& key) {
    std::string out;
    auto add = [&out](std::string_view word) {
        if (!out.empty())
            out += '+';
        out += word;
    };
    // The one mapping of the key tables: cmd is Ctrl; alt and the written ctrl are Alt.
    if (key.command)
        add("Ctrl");
    if (key.alt || key.control)
        add("Alt");
    if (key.shift)
        add("Shift");
    std::string shown = key.key;
    for (const auto& name : kKeyNames) {
        if (key.key == name.key) {
            shown = std::string(name.shown);
            break;
        }
    }
    if (shown.size() == 1 && std::islower(static_cast<unsigned char>(shown[0])))
        shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    else if (shown.size() >= 2 && shown[0] == 'f' &&
             std::isdigit(static_cast<unsigned char>(shown[1])))
        shown[0] = 'F';
    add(shown);
    return out;
}

CapMetrics cap_metrics(CapLook look) noexcept {
    switch (look) {
        case CapLook::kKeycaps:
            return {4, 0, 6, true};
        case CapLook::kCapsule:
            return {2, 2, 9999, false};
        case CapLook::kKeysOn:
            return {2, 2, 6, false};
    }
    return {};
}

}  // namespace parvex_client::kit
