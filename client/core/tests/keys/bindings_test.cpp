#include "parvex_client/keys/bindings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bindings_test {
using namespace parvex_client::keys;

// The main window's keymap as its state installs it (the other views' bindings, added between the
// mail commands and the application bindings, are left out).
Keymap main_keymap() {
    Keymap keymap;
    EXPECT_TRUE(keymap.add_all(account_menu_bindings()).ok());
    EXPECT_TRUE(keymap.add_all(mail_command_bindings()).ok());
    EXPECT_TRUE(keymap.add_all(application_bindings()).ok());
    return keymap;
}

std::vector<std::span<const BindingText>> all_tables() {
    return {account_menu_bindings(), mail_command_bindings(), application_bindings()};
}

TEST(MainBindings, EveryBindingParsesAndTheBatchesHaveTheirSizes) {
    EXPECT_EQ(account_menu_bindings().size(), 2u);
    EXPECT_EQ(mail_command_bindings().size(), 58u);
    EXPECT_EQ(application_bindings().size(), 16u);
    for (const auto table : all_tables()) {
        for (const auto& b : table) {
            EXPECT_TRUE(parse_keystroke(b.keystroke).ok()) << b.keystroke;
            EXPECT_TRUE(Predicate::parse(b.predicate).ok()) << b.predicate;
        }
    }
    EXPECT_EQ(main_keymap().bindings().size(), 76u);
}

// The notation with its modifier words sorted: "shift-cmd-a" and "cmd-shift-a" are one text.
std::string normalised(std::string_view notation) {
    std::vector<std::string> words;
    std::string key(notation);
    if (notation.size() > 2 && notation.ends_with("--")) {
        key = "-";
        notation.remove_suffix(2);
    } else if (const auto dash = notation.rfind('-'); dash != std::string_view::npos) {
        key = notation.substr(dash + 1);
        notation = notation.substr(0, dash);
    } else {
        notation = {};
    }
    while (!notation.empty()) {
        const auto dash = notation.find('-');
        words.emplace_back(notation.substr(0, dash));
        notation = dash == std::string_view::npos ? std::string_view{} : notation.substr(dash + 1);
    }
    std::sort(words.begin(), words.end());
    std::string out;
    for (const auto& w : words)
        out += w + "-";
    return out + key;
}

TEST(MainBindings, NoTwoKeystrokesMeetOnOneLinuxKey) {
    // Two notations that the mapping table turns into one Linux key (say "alt-cmd-1" and
    // "ctrl-cmd-1") would silently shadow each other.
    std::map<Keystroke, std::set<std::string>> notations;
    for (const auto table : all_tables()) {
        for (const auto& b : table)
            notations[*parse_keystroke(b.keystroke)].insert(normalised(b.keystroke));
    }
    for (const auto& [keystroke, texts] : notations) {
        std::string written;
        for (const auto& t : texts)
            written += " \"" + t + "\"";
        EXPECT_EQ(texts.size(), 1u) << describe(keystroke) << " is written" << written;
    }
    // The check itself catches a collision.
    EXPECT_EQ(*parse_keystroke("alt-cmd-1"), *parse_keystroke("ctrl-cmd-1"));
    EXPECT_NE(normalised("alt-cmd-1"), normalised("ctrl-cmd-1"));
    EXPECT_EQ(normalised("shift-cmd-a"), normalised("cmd-shift-a"));
}

TEST(MainBindings, NoneTakesAKeyTheDesktopKeeps) {
    for (const auto table : all_tables()) {
        for (const auto& b : table)
            EXPECT_FALSE(reserved_by_desktop(*parse_keystroke(b.keystroke))) << b.keystroke;
    }
}

TEST(MainBindings, KeysReachTheirActionsInTheContextsTheyAreMeantFor) {
    const auto keymap = main_keymap();
    using Path = std::vector<ContextEntry>;
    const Path mailbox{{"Mailbox"}, {"List"}};
    const Path search_field{{"Mailbox"}, {"Search"}, {"Input"}};
    const Path composer_body{{"Mailbox"}, {"Composer"}, {"ComposerBody"}};
    const Path dialog{{"Mailbox"}, {"Dialog"}};
    const Path dialog_input{{"Mailbox"}, {"Dialog"}, {"Input"}};
    const Path dialog_button{{"Mailbox"}, {"Dialog"}, {"Button"}};
    const Path sheet{{"Mailbox"}, {"Sheet"}};
    const Path time_picker{{"Mailbox"}, {"ComposerTime"}};
    const Path time_input{{"Mailbox"}, {"ComposerTime"}, {"Input"}};
    const Path filter_chip{{"Mailbox"}, {"SearchFilters"}, {"Button"}};
    const Path settings{{"SettingsWindow"}};
    const Path settings_input{{"SettingsWindow"}, {"Input"}};
    const Path account_menu{{"Mailbox"}, {"AccountMenu"}};
    const Path no_mailbox{{"Root"}};
    struct Case {
        const char* keystroke;
        const Path* path;
        const char* first;  // "action" or "action:argument"; "" for no binding
    };
    const Case cases[] = {
        {"c", &mailbox, "parvex::DispatchCommand:compose"},
        // Typing in the search field inserts the letter: no mail command.
        {"c", &search_field, ""},
        {"c", &composer_body, ""},
        {"c", &dialog, ""},
        {"c", &sheet, ""},
        {"c", &no_mailbox, ""},
        // j, k, e and r leave out only typing and composing.
        {"j", &mailbox, "parvex::NextMail"},
        {"k", &dialog, "parvex::PreviousMail"},
        {"e", &sheet, "parvex::ArchiveMail"},
        {"r", &mailbox, "parvex::ReplyMail"},
        {"e", &search_field, ""},
        {"r", &composer_body, ""},
        {"cmd-enter", &mailbox, "parvex::SendMessage"},
        {"cmd-enter", &search_field, "parvex::SendMessage"},
        {"cmd-enter", &time_picker, "parvex::SendMessage"},
        {"cmd-enter", &time_input, "parvex::SendMessage"},
        {"cmd-enter", &dialog, ""},
        {"cmd-enter", &dialog_input, ""},
        // A focused button in a dialog keeps Return.
        {"enter", &dialog_button, "parvex::NoOp"},
        {"enter", &mailbox, "parvex::DispatchCommand:open"},
        {"enter", &filter_chip, "parvex::ActivateSearchFilter"},
        {"space", &filter_chip, "parvex::ActivateSearchFilter"},
        {"shift-tab", &filter_chip, "parvex::DispatchCommand:previous-split"},
        {"shift-tab", &mailbox, "parvex::DispatchCommand:previous-split"},
        {"tab", &mailbox, "parvex::DispatchCommand:next-split"},
        {"tab", &account_menu, "parvex_views::SelectNext"},
        {"shift-tab", &account_menu, "parvex_views::SelectPrevious"},
        {"ctrl-cmd-1", &mailbox, "parvex::DispatchCommand:account-1"},
        {"ctrl-cmd-5", &mailbox, "parvex::DispatchCommand:account-5"},
        {"ctrl-cmd-9", &mailbox, "parvex::DispatchCommand:account-9"},
        {"ctrl-cmd-0", &mailbox, ""},
        {"shift-3", &mailbox, "parvex::DispatchCommand:trash"},
        {"backspace", &mailbox, "parvex::DispatchCommand:trash"},
        {"shift-/", &mailbox, "parvex::DispatchCommand:help"},
        {"/", &mailbox, "parvex::DispatchCommand:search"},
        {"cmd-q", &mailbox, "parvex::Quit"},
        {"cmd-q", &settings, "parvex::Quit"},
        {"cmd-,", &settings, "parvex::SettingsAction"},
        {"cmd-n", &settings, "parvex::ComposeMail"},
        {"cmd-k", &settings, ""},
        {"ctrl-cmd-s", &mailbox, "parvex_menu::ToggleSidebar"},
        {"escape", &settings, "parvex_views::Cancel"},
        {"escape", &settings_input, ""},
        {"escape", &mailbox, "parvex::DispatchCommand:escape"},
    };
    for (const auto& c : cases) {
        const auto found = keymap.match(*parse_keystroke(c.keystroke), *c.path);
        std::string first;
        if (!found.empty()) {
            first = found[0]->action.name;
            if (!found[0]->action.argument.empty())
                first += ":" + found[0]->action.argument;
        }
        EXPECT_EQ(first, c.first) << c.keystroke << " on a path of " << c.path->size();
    }
}

}  // namespace bindings_test
