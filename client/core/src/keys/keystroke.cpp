#include "parvex_client/keys/keystroke.hpp"

#include <array>
#include <utility>
#include <vector>

namespace parvex_client::keys {
namespace {

// The one table from the notation's modifier words to Linux modifiers.
struct ModifierWord {
    std::string_view word;
    std::uint8_t bit;
};
constexpr std::array<ModifierWord, 4> kModifierWords{{
    {"cmd", kCtrl},
    {"alt", kAlt},
    {"ctrl", kAlt},
    {"shift", kShift},
}};

// Named keys and unshifted punctuation with their X keysym names.
struct KeyName {
    std::string_view key;
    std::string_view keysym;
};
constexpr std::array<KeyName, 38> kKeyNames{{
    {"enter", "Return"},
    {"escape", "Escape"},
    {"tab", "Tab"},
    {"space", "space"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"f1", "F1"},
    {"f2", "F2"},
    {"f3", "F3"},
    {"f4", "F4"},
    {"f5", "F5"},
    {"f6", "F6"},
    {"f7", "F7"},
    {"f8", "F8"},
    {"f9", "F9"},
    {"f10", "F10"},
    {"f11", "F11"},
    {"f12", "F12"},
    {"-", "minus"},
    {"=", "equal"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"\\", "backslash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {"`", "grave"},
}};

// Keysyms that stand for a notation key without being its own keysym.
constexpr std::array<KeyName, 2> kKeysymAliases{{
    {"enter", "KP_Enter"},
    {"tab", "ISO_Left_Tab"},
}};

bool is_lower_letter(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_notation_key_name(std::string_view key) {
    for (const auto& name : kKeyNames) {
        if (name.key == key)
            return true;
    }
    return false;
}

bool is_key(std::string_view key) {
    if (key.size() == 1 && (is_lower_letter(key[0]) || is_digit(key[0])))
        return true;
    return is_notation_key_name(key);
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    for (;;) {
        const auto dash = text.find('-');
        words.push_back(text.substr(0, dash));
        if (dash == std::string_view::npos)
            return words;
        text.remove_prefix(dash + 1);
    }
}

parvex_base::Err<KeyError> keystroke_error(std::string_view notation, std::string_view why) {
    return parvex_base::err(
        KeyError{KeyError::Kind::kKeystroke,
                 "Keystroke \"" + std::string(notation) + "\": " + std::string(why)});
}

}  // namespace

parvex_base::Result<Keystroke, KeyError> parse_keystroke(std::string_view notation) {
    if (notation.empty())
        return keystroke_error(notation, "empty");
    Keystroke out;
    std::string_view modifiers_text;
    if (notation == "-") {
        out.key = "-";
    } else if (notation.size() > 2 && notation.ends_with("--")) {
        // "cmd--": the minus key after the modifiers.
        out.key = "-";
        modifiers_text = notation.substr(0, notation.size() - 2);
    } else {
        const auto last_dash = notation.rfind('-');
        if (last_dash == std::string_view::npos) {
            out.key = std::string(notation);
        } else {
            out.key = std::string(notation.substr(last_dash + 1));
            modifiers_text = notation.substr(0, last_dash);
            if (modifiers_text.empty())
                return keystroke_error(notation, "empty modifier");
        }
    }
    if (out.key.empty())
        return keystroke_error(notation, "no key");
    if (!is_key(out.key)) {
        if (out.key.size() == 1 && out.key[0] >= 'A' && out.key[0] <= 'Z')
            return keystroke_error(notation, "upper-case key (write shift- and the letter)");
        return keystroke_error(notation, "unknown key \"" + out.key + "\"");
    }
    if (!modifiers_text.empty()) {
        for (const auto word : split_words(modifiers_text)) {
            std::uint8_t bit = 0;
            bool named = false;
            for (const auto& m : kModifierWords) {
                if (m.word == word) {
                    bit = m.bit;
                    named = true;
                }
            }
            if (!named)
                return keystroke_error(notation, "unknown modifier \"" + std::string(word) + "\"");
            // "ctrl" and "alt" both give Alt: written together they would silently merge.
            if ((out.modifiers & bit) != 0)
                return keystroke_error(notation, "modifier given twice");
            out.modifiers |= bit;
        }
    }
    return out;
}

std::string describe(const Keystroke& keystroke) {
    std::string out;
    if (keystroke.modifiers & kSuper)
        out += "super-";
    if (keystroke.modifiers & kCtrl)
        out += "ctrl-";
    if (keystroke.modifiers & kAlt)
        out += "alt-";
    if (keystroke.modifiers & kShift)
        out += "shift-";
    return out + keystroke.key;
}

std::optional<std::string> key_from_keysym(std::string_view keysym) {
    if (keysym.size() == 1) {
        const char c = keysym[0];
        if (is_lower_letter(c) || is_digit(c))
            return std::string(keysym);
        if (c >= 'A' && c <= 'Z')
            return std::string(1, static_cast<char>(c - 'A' + 'a'));
    }
    for (const auto& alias : kKeysymAliases) {
        if (alias.keysym == keysym)
            return std::string(alias.key);
    }
    for (const auto& name : kKeyNames) {
        if (name.keysym == keysym)
            return std::string(name.key);
    }
    return std::nullopt;
}

std::optional<std::string_view> keysym_of(std::string_view key) {
    if (key.size() == 1 && (is_lower_letter(key[0]) || is_digit(key[0])))
        return key;
    for (const auto& name : kKeyNames) {
        if (name.key == key)
            return name.keysym;
    }
    return std::nullopt;
}

std::string accelerator(const Keystroke& keystroke) {
    std::string out;
    if (keystroke.modifiers & kSuper)
        out += "<Super>";
    if (keystroke.modifiers & kCtrl)
        out += "<Control>";
    if (keystroke.modifiers & kAlt)
        out += "<Alt>";
    if (keystroke.modifiers & kShift)
        out += "<Shift>";
    const auto keysym = keysym_of(keystroke.key);
    out += keysym ? std::string(*keysym) : keystroke.key;
    return out;
}

bool reserved_by_desktop(const Keystroke& keystroke) {
    const auto mods = keystroke.modifiers;
    const auto& key = keystroke.key;
    if (mods & kSuper)
        return true;
    if ((mods & kCtrl) && (mods & kAlt)) {
        for (const std::string_view k : {"up", "down", "left", "right", "delete", "backspace"}) {
            if (key == k)
                return true;
        }
    }
    if ((mods & kAlt) && !(mods & kCtrl)) {
        if (key == "tab" || key == "`")
            return true;
        if (!(mods & kShift)) {
            for (const std::string_view k : {"f1", "f2", "f4", "space"}) {
                if (key == k)
                    return true;
            }
        }
    }
    return false;
}

}  // namespace parvex_client::keys
