// Every key binding of the main window as a person presses it on Linux: the full list with the
// pressed keys, and the checks that no two bindings of one key context meet on one key with
// different actions and that none takes a key the desktop keeps.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "parvex_client/app/key_commands.hpp"
#include "parvex_client/keys/bindings.hpp"

namespace command_keys_test {
using namespace parvex_client::keys;

std::vector<BindingText> every_binding() {
    std::vector<BindingText> out;
    for (const auto table :
         {account_menu_bindings(), mail_command_bindings(), application_bindings()})
        out.insert(out.end(), table.begin(), table.end());
    return out;
}

// "ctrl-alt-1" as the keys a person holds: "Ctrl+Alt+1".
std::string pressed(const Keystroke& k) {
    std::string out;
    if (k.modifiers & kCtrl)
        out += "Ctrl+";
    if (k.modifiers & kAlt)
        out += "Alt+";
    if (k.modifiers & kShift)
        out += "Shift+";
    if (k.modifiers & kSuper)
        out += "Super+";
    return out + k.key;
}

TEST(CommandKeys, ListsEveryBindingAsPressedOnLinux) {
    std::ostringstream listing;
    for (const auto& b : every_binding()) {
        const auto k = parse_keystroke(b.keystroke);
        ASSERT_TRUE(k.ok()) << b.keystroke;
        listing << pressed(*k) << "\t" << b.action;
        if (!b.argument.empty())
            listing << " " << b.argument;
        listing << "\t[" << b.predicate << "]\n";
    }
    // The listing is the test's record of the keymap (shown with --gtest_also_run_disabled_tests
    // or on failure below).
    ::testing::Test::RecordProperty("bindings", listing.str());

    // The notation maps as the desktop reads it: the Parts' Control key is Alt, cmd is Ctrl.
    struct Case {
        const char* notation;
        const char* keys;
    };
    const Case cases[] = {
        {"cmd-k", "Ctrl+k"},        {"ctrl-cmd-1", "Ctrl+Alt+1"}, {"ctrl-cmd-s", "Ctrl+Alt+s"},
        {"shift-/", "Shift+/"},     {"shift-3", "Shift+3"},       {"cmd-shift-a", "Ctrl+Shift+a"},
        {"shift-tab", "Shift+tab"}, {"enter", "enter"},           {"[", "["},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pressed(*parse_keystroke(c.notation)), c.keys) << c.notation;
}

TEST(CommandKeys, NoTwoBindingsOfOneContextMeetOnOneKey) {
    // Same Linux key and same context with different actions: the later one would silently hide
    // the earlier.
    std::map<std::tuple<Keystroke, std::string>, std::string> seen;
    for (const auto& b : every_binding()) {
        const auto k = *parse_keystroke(b.keystroke);
        const std::string action = std::string(b.action) + " " + std::string(b.argument);
        const auto [it, fresh] = seen.emplace(std::make_tuple(k, std::string(b.predicate)), action);
        if (!fresh) {
            EXPECT_EQ(it->second, action)
                << pressed(k) << " in [" << b.predicate << "] is bound twice";
        }
    }
}

TEST(CommandKeys, NoneTakesAKeyTheDesktopKeeps) {
    for (const auto& b : every_binding())
        EXPECT_FALSE(reserved_by_desktop(*parse_keystroke(b.keystroke)))
            << b.keystroke << " (" << pressed(*parse_keystroke(b.keystroke)) << ")";
}

TEST(CommandKeys, EveryMailCommandNameMeansSomething) {
    // With the prefix open (folder keys) or not, each of the 58 names becomes a command, a focus
    // move or a pass-on; none is silently unknown.
    using parvex_client::app::KeyCommandFacts;
    using Kind = parvex_client::app::KeyCommandOutcome::Kind;
    KeyCommandFacts facts;
    facts.prefix_open = true;
    facts.mailbox_focused = true;
    facts.inbox_shown = true;
    facts.undo_toast = true;
    for (const auto& b : mail_command_bindings()) {
        const auto outcome = parvex_client::app::key_command(b.argument, facts);
        EXPECT_NE(outcome.kind, Kind::Nothing) << b.argument;
    }
}

}  // namespace command_keys_test
