// Shortcut hints as the client writes them ("cmd-k", "g i", "j / k") and the keycaps they are
// drawn as. A text is keys separated by white space; keys that follow each other mean "then"
// (a sequence), a "/" standing alone between two keys means "or", and "/" on its own is the slash
// key. A key is words joined by "-", modifiers first and the key last.
//
// On a Linux desktop the caps name the modifiers as the keys' own mapping does ("cmd" is Ctrl,
// "alt" and "ctrl" are Alt, "shift" is Shift), so a hint shows the keys the user presses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvex_client::kit {

struct Part {
    enum class Kind { kKey, kThen, kOr };
    Kind kind = Kind::kKey;
    std::string_view key;  // a slice of the text, for keys
    friend bool operator==(const Part&, const Part&) = default;
};

std::vector<Part> parts(std::string_view text);

// One key of a hint, as written.
struct KeyRecord {
    std::string key;  // "k", "-", "Esc", "enter" …
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool command = false;
    bool function = false;  // never set
    friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};

// "cmd-shift-k" → command, shift and k; "cmd--" → command and "-"; "escape" → "Esc". Pieces
// other than "cmd", "alt", "ctrl" and "shift" before the key are ignored.
KeyRecord keystroke(std::string_view key_text);

// The text drawn on the key's cap: the Linux modifiers in the order Ctrl, Alt, Shift, then the
// key's display name, joined by "+" ("Ctrl+Shift+A", "Esc", "/", "↑", "Enter").
std::string cap_text(const KeyRecord& key);

// The three looks a row of keycaps is drawn in.
enum class CapLook {
    kKeycaps,  // square 20 px caps, 11 px weight 500, 4 px gaps; always on the canvas colour
    kCapsule,  // pill caps, 2 px gaps; no fill over the window's glass
    kKeysOn,   // square caps, 2 px gaps, the caller's colour for "then" and "or"
};
struct CapMetrics {
    float gap = 0;
    float joiner_padding = 0;  // left and right of "then" and "or"
    float radius = 0;
    bool filled_on_glass = false;
    friend bool operator==(const CapMetrics&, const CapMetrics&) = default;
};
CapMetrics cap_metrics(CapLook look) noexcept;

}  // namespace parvex_client::kit
