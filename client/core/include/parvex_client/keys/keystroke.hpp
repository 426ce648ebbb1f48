// Keystrokes: the key-binding notation and its one mapping to the keys of a Linux desktop.
//
// A binding names its keystroke in the notation the client's key tables are written in: words
// joined by "-", modifiers first and the key last ("cmd-shift-a", "shift-/", "ctrl-cmd-1",
// "cmd--" for Ctrl and the minus key). Every modifier word maps to a Linux modifier through one
// table: "cmd" is Ctrl, "alt" is Alt, "ctrl" (always written with "cmd") is Alt too, "shift" is
// Shift. Keys are matched as the key's unshifted (level-0) symbol, so "shift-3" is the key that
// carries 3 pressed with Shift on any layout, never a "#" somewhere else; a shifted symbol such as
// "#" is therefore not a key name here.
//
// Pure and toolkit-free: the toolkit layer turns a key event into a `Keystroke` through
// `key_from_keysym` and compares.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_base/result.hpp"

namespace parvex_client::keys {

struct KeyError {
    enum class Kind {
        kKeystroke,  // a keystroke text that is not in the notation
        kPredicate,  // a key-context predicate that does not parse
    };
    Kind kind = Kind::kKeystroke;
    std::string message;

    friend bool operator==(const KeyError&, const KeyError&) = default;
};

// Modifier bits of a keystroke, as Linux names them.
inline constexpr std::uint8_t kCtrl = 1u << 0;
inline constexpr std::uint8_t kAlt = 1u << 1;
inline constexpr std::uint8_t kShift = 1u << 2;
inline constexpr std::uint8_t kSuper = 1u << 3;

struct Keystroke {
    std::uint8_t modifiers = 0;  // kCtrl | kAlt | kShift | kSuper
    // The key's name in the notation: a lower-case letter, a digit, an unshifted punctuation
    // character ("/", "[", ",", "-" …) or a named key ("enter", "escape", "tab", "space",
    // "backspace", "delete", "up", "down", "left", "right", "home", "end", "pageup", "pagedown",
    // "insert", "f1" … "f12").
    std::string key;

    friend bool operator==(const Keystroke&, const Keystroke&) = default;
    friend auto operator<=>(const Keystroke&, const Keystroke&) = default;
};

// Reads one keystroke of the notation. Fails on an empty word, an unknown modifier word, a
// repeated modifier, an upper-case letter or a shifted symbol as the key, and an unknown key name.
parvex_base::Result<Keystroke, KeyError> parse_keystroke(std::string_view notation);

// The keystroke written back in the notation with the Linux modifiers ("ctrl-alt-shift-a"; Alt is
// written "alt", Ctrl "ctrl", Super "super"), for messages and tests.
std::string describe(const Keystroke& keystroke);

// The notation's key for an X keysym name ("Return" → "enter", "slash" → "/", "A" → "a",
// "KP_Enter" → "enter"); none for a keysym the notation has no name for.
std::optional<std::string> key_from_keysym(std::string_view keysym);
// The X keysym name of a notation key ("enter" → "Return", "/" → "slash").
std::optional<std::string_view> keysym_of(std::string_view key);

// The keystroke as a GTK accelerator ("<Control><Shift>a"), for menus that show their keys.
std::string accelerator(const Keystroke& keystroke);

// True when the desktop keeps the keystroke for itself: anything with Super, Ctrl+Alt with an
// arrow key, Delete or Backspace, Alt+Tab (with or without Shift), Alt+` and Alt with F1, F2, F4
// or space.
bool reserved_by_desktop(const Keystroke& keystroke);

}  // namespace parvex_client::keys
