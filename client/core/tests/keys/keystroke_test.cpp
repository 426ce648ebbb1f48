#include "parvex_client/keys/keystroke.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace keystroke_test {
using namespace parvex_client::keys;

TEST(Keystroke, NotationMapsModifierWordsToLinuxModifiers) {
    struct Case {
        const char* notation;
        std::uint8_t modifiers;
        const char* key;
    };
    const Case cases[] = {
        {"c", 0, "c"},
        {"cmd-k", kCtrl, "k"},
        {"cmd-shift-a", kCtrl | kShift, "a"},
        {"shift-cmd-a", kCtrl | kShift, "a"},  // word order does not matter
        {"alt-x", kAlt, "x"},
        {"ctrl-cmd-1", kCtrl | kAlt, "1"},  // the Parts' Control key is Alt here
        {"shift-3", kShift, "3"},           // the key that carries 3, whatever Shift makes of it
        {"shift-/", kShift, "/"},
        {"/", 0, "/"},
        {"-", 0, "-"},
        {"cmd--", kCtrl, "-"},
        {"cmd-,", kCtrl, ","},
        {"[", 0, "["},
        {"enter", 0, "enter"},
        {"cmd-enter", kCtrl, "enter"},
        {"shift-tab", kShift, "tab"},
        {"backspace", 0, "backspace"},
        {"escape", 0, "escape"},
        {"f12", 0, "f12"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_keystroke(c.notation);
        ASSERT_TRUE(parsed.ok()) << c.notation << ": " << parsed.error().message;
        EXPECT_EQ(parsed->modifiers, c.modifiers) << c.notation;
        EXPECT_EQ(parsed->key, c.key) << c.notation;
    }
}

TEST(Keystroke, TextsOutsideTheNotationAreRefused) {
    const char* cases[] = {
        "",
        "cmd-",      // no key
        "-a",        // empty modifier
        "cmd--a",    // empty word between modifiers
        "option-a",  // not a modifier word of the notation
        "A",         // an upper-case letter hides a Shift
        "#",         // a shifted symbol: written "shift-3"
        "shift-?",
        "cmd-cmd-k",   // a modifier twice
        "ctrl-alt-k",  // both words give Alt
        "return",      // the notation says "enter"
        "cmd-Enter",
    };
    for (const auto* notation : cases) {
        auto parsed = parse_keystroke(notation);
        EXPECT_FALSE(parsed.ok()) << '"' << notation << "\" gave " << describe(*parsed);
        if (!parsed.ok()) {
            EXPECT_EQ(parsed.error().kind, KeyError::Kind::kKeystroke);
        }
    }
}

TEST(Keystroke, KeysymsOfKeyEventsBecomeNotationKeys) {
    struct Case {
        const char* keysym;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"a", "a"},
        {"A", "a"},  // a level-0 letter seen with Caps Lock
        {"3", "3"},
        {"Return", "enter"},
        {"KP_Enter", "enter"},
        {"ISO_Left_Tab", "tab"},
        {"slash", "/"},
        {"bracketleft", "["},
        {"comma", ","},
        {"minus", "-"},
        {"BackSpace", "backspace"},
        {"Escape", "escape"},
        {"Page_Down", "pagedown"},
        {"numbersign", std::nullopt},  // a shifted symbol is never a level-0 key
        {"Shift_L", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_from_keysym(c.keysym), c.key) << c.keysym;
}

TEST(Keystroke, EveryNamedKeyRoundTripsThroughItsKeysym) {
    for (const char* key :
         {"enter", "escape", "tab",   "space", "backspace", "delete", "insert",   "up",
          "down",  "left",   "right", "home",  "end",       "pageup", "pagedown", "f1",
          "f12",   "-",      "=",     "[",     "]",         "\\",     ";",        "'",
          ",",     ".",      "/",     "`",     "a",         "z",      "0",        "9"}) {
        const auto keysym = keysym_of(key);
        ASSERT_TRUE(keysym.has_value()) << key;
        EXPECT_EQ(key_from_keysym(*keysym), key) << key;
        EXPECT_TRUE(parse_keystroke(key).ok()) << key;
    }
}

TEST(Keystroke, AcceleratorsUseGtkModifierNamesAndKeysyms) {
    struct Case {
        const char* notation;
        const char* accelerator;
    };
    const Case cases[] = {
        {"cmd-k", "<Control>k"},           {"cmd-shift-a", "<Control><Shift>a"},
        {"ctrl-cmd-1", "<Control><Alt>1"}, {"cmd-enter", "<Control>Return"},
        {"cmd-,", "<Control>comma"},       {"shift-/", "<Shift>slash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accelerator(*parse_keystroke(c.notation)), c.accelerator) << c.notation;
}

TEST(Keystroke, DesktopKeysAreRecognisedAsReserved) {
    struct Case {
        Keystroke keystroke;
        bool reserved;
    };
    const Case cases[] = {
        {{kSuper, "a"}, true},
        {{kSuper | kShift, "up"}, true},
        {{kCtrl | kAlt, "left"}, true},
        {{kCtrl | kAlt | kShift, "down"}, true},
        {{kCtrl | kAlt, "delete"}, true},
        {{kAlt, "tab"}, true},
        {{kAlt | kShift, "tab"}, true},
        {{kAlt, "f4"}, true},
        {{kAlt, "space"}, true},
        {{kCtrl | kAlt, "1"}, false},
        {{kCtrl | kAlt, "s"}, false},
        {{kCtrl, "left"}, false},
        {{kCtrl, "tab"}, false},
        {{0, "tab"}, false},
        {{kShift, "tab"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reserved_by_desktop(c.keystroke), c.reserved) << describe(c.keystroke);
}

}  // namespace keystroke_test
