#include <gtest/gtest.h>

#include <set>
#include <string>

#include "parvex_client/commands/keyboard_help.hpp"
#include "parvex_client/keys/keystroke.hpp"

namespace keyboard_help_test {
using namespace parvex_client::commands;

TEST(KeyboardHelp, TheReplyRowsFollowTheReplyPreference) {
    struct Case {
        bool reply_all;
        std::size_t message_rows;
        const char* reply_keys;
        bool lists_reply_all;
    };
    const Case cases[] = {{true, 9, "r", true}, {false, 8, "enter / r", false}};
    for (const auto& c : cases) {
        const auto sections = help_sections(c.reply_all);
        ASSERT_EQ(sections.size(), 5u);
        const auto& messages = sections[1];
        EXPECT_EQ(messages.title, "Messages");
        EXPECT_EQ(messages.rows.size(), c.message_rows) << c.reply_all;
        bool reply_all_listed = false;
        for (const auto& row : messages.rows) {
            if (row.label == "Reply") {
                EXPECT_EQ(row.keys, c.reply_keys) << c.reply_all;
            }
            if (row.label == "Reply All") {
                reply_all_listed = true;
                EXPECT_EQ(row.keys, "enter");
            }
        }
        EXPECT_EQ(reply_all_listed, c.lists_reply_all);
    }
}

TEST(KeyboardHelp, SectionsAndColumns) {
    const auto sections = help_sections(true);
    std::vector<std::string_view> titles;
    for (const auto& s : sections)
        titles.push_back(s.title);
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Actions", "Messages", "Conversations",
                                                     "Labels", "Folders"}));
    EXPECT_EQ(sections[0].rows.size(), 12u);
    EXPECT_EQ(sections[0].rows.back(), (HelpRow{"Switch Account", "ctrl-cmd-1\u20139"}));
    EXPECT_EQ(sections[2].rows.size(), 9u);
    EXPECT_EQ(sections[3].rows.size(), 5u);
    EXPECT_EQ(sections[4].rows.size(), 15u);
    // Every section shows exactly once across the two columns.
    std::multiset<int> shown;
    for (const auto& column : kHelpColumns) {
        for (const int s : column) {
            if (s >= 0)
                shown.insert(s);
        }
    }
    EXPECT_EQ(shown, (std::multiset<int>{0, 1, 2, 3, 4}));
}

TEST(KeyboardHelp, EverySingleKeyShownIsAKeyTheClientReads) {
    // Each alternative that is one keystroke must parse in the keycap notation; the help must not
    // show a key the client could not bind ("g i" and the digit range are sequences, not keys).
    for (const auto& section : help_sections(true)) {
        for (const auto& row : section.rows) {
            std::string_view keys = row.keys;
            while (!keys.empty()) {
                const auto bar = keys.find(" / ");
                const auto one = keys.substr(0, bar);
                keys = bar == std::string_view::npos ? std::string_view{} : keys.substr(bar + 3);
                if (one.find(' ') != std::string_view::npos || one.find("\u2013") != one.npos ||
                    one == "?" || one == "#" || one == "!")
                    continue;  // sequences, ranges and the shifted characters' own glyphs
                EXPECT_TRUE(parvex_client::keys::parse_keystroke(one).ok())
                    << row.label << ": " << one;
            }
        }
    }
}

TEST(KeyboardHelp, DialogSizesFollowTheWindow) {
    struct Case {
        double width, height;
        DialogPlace place;
        double body;
    };
    const Case cases[] = {
        {1200, 600, {96, 780}, 379},
        {1200, 1000, {155, 780}, 634},
        {500, 700, {112, 460}, 479},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(help_dialog_place(c.width, c.height), c.place) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(help_body_max_height(c.height), c.body) << c.height;
    }
    // The fade shows while more than 4 px are left to scroll.
    EXPECT_TRUE(help_fade_shown(100, 0));
    EXPECT_TRUE(help_fade_shown(100, 95.5));
    EXPECT_FALSE(help_fade_shown(100, 96));
    EXPECT_FALSE(help_fade_shown(0, 0));
}

TEST(PickerDialogPlace, PaletteAndLabelPickersSitByTheWindowSize) {
    EXPECT_EQ(picker_dialog_place(true, 900, 700), (DialogPlace{91, 600}));
    EXPECT_EQ(picker_dialog_place(false, 900, 700), (DialogPlace{112, 580}));
    EXPECT_EQ(picker_dialog_place(true, 500, 700).width, 460);
    EXPECT_EQ(picker_dialog_place(false, 500, 700).width, 460);
    EXPECT_EQ(picker_dialog_place(true, 1400, 2000).top, 120);
}

}  // namespace keyboard_help_test
