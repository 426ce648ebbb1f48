#include "parvex_client/commands/keyboard_help.hpp"

#include <algorithm>

namespace parvex_client::commands {

std::vector<HelpSection> help_sections(bool reply_all) {
    std::vector<HelpRow> messages{{"Compose", "c"}};
    if (reply_all) {
        messages.push_back({"Reply All", "enter"});
        messages.push_back({"Reply", "r"});
    } else {
        // Return replies when replying to all is not the preference.
        messages.push_back({"Reply", "enter / r"});
    }
    for (const HelpRow& row :
         {HelpRow{"Forward", "f"}, HelpRow{"Unsubscribe (Latest Message)", "cmd-u"},
          HelpRow{"Expand Message", "o"}, HelpRow{"Expand All Messages", "shift-o"},
          HelpRow{"Print", "cmd-p"}, HelpRow{"Send / Save and Close Draft", "cmd-enter / escape"}})
        messages.push_back(row);
    return {
        {"Actions",
         {{"Commands", "cmd-k"},
          {"Search", "/"},
          {"Toggle Unread Filter", "shift-u"},
          {"Toggle Starred Filter", "shift-s"},
          {"Undo", "z / cmd-z"},
          {"Shortcuts", "?"},
          {"Select Conversation", "x"},
          {"Add to Selection", "shift-j / shift-k"},
          {"Clear Selection", "escape"},
          {"Select All From Here", "cmd-a"},
          {"Select All", "cmd-shift-a"},
          {"Switch Account", "ctrl-cmd-1\u20139"}}},
        {"Messages", std::move(messages)},
        {"Conversations",
         {{"Next / Previous", "j / k"},
          {"Mark Done", "e"},
          {"Mark Not Done", "shift-e"},
          {"Remind Me", "h"},
          {"Star", "s"},
          {"Mark Read or Unread", "u"},
          {"Trash", "#"},
          {"Mark as Spam", "!"},
          {"Mute", "shift-m"}}},
        {"Labels",
         {{"Add or Remove Label", "l"},
          {"Move", "v"},
          {"Remove Label", "y"},
          {"Remove Label and Next / Previous", "[ / ]"},
          {"Remove All Labels", "shift-y"}}},
        {"Folders",
         {{"Go to Inbox", "g i"},
          {"Go to All Mail", "g a"},
          {"Go to Other", "g o"},
          {"Go to Starred", "g s"},
          {"Go to Drafts", "g d"},
          {"Go to Sent", "g t"},
          {"Go to Done", "g e"},
          {"Go to Reminders", "g h"},
          {"Go to Snoozed", "g b"},
          {"Go to Muted", "g m"},
          {"Go to Spam", "g !"},
          {"Go to Trash", "g #"},
          {"Go to Label", "g l"},
          {"Switch Inbox Split", "tab / shift-tab"},
          {"Important / Other / All", "1 / 2 / 3"}}},
    };
}

DialogPlace help_dialog_place(double width, double height) {
    return {std::min(0.16 * height, 155.0), std::min(width - 40, 780.0)};
}

double help_body_max_height(double height) {
    return std::min(height - 135, 720.0) - 86;
}

bool help_fade_shown(double max_offset, double offset) {
    return max_offset - offset > 4;
}

}  // namespace parvex_client::commands
