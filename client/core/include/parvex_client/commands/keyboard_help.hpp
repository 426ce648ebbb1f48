// The keyboard help dialog's content and size: five titled cards of shortcuts in two columns.
//
// The table is fixed; only the user's reply preference changes it: with "reply to all" on, the
// Return key replies to all and the help lists "Reply All" with it; with it off, "Reply" takes
// both keys and "Reply All" is not listed.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "parvex_client/commands/palette.hpp"

namespace parvex_client::commands {

struct HelpRow {
    std::string_view label;
    std::string_view keys;  // keycap notation, alternatives separated by " / "
    friend bool operator==(const HelpRow&, const HelpRow&) = default;
};

struct HelpSection {
    std::string_view title;
    std::vector<HelpRow> rows;
    friend bool operator==(const HelpSection&, const HelpSection&) = default;
};

// The five sections in their order (Actions, Messages, Conversations, Labels, Folders).
std::vector<HelpSection> help_sections(bool reply_all);

// The sections of each column, top to bottom: {0, 1, 3} and {2, 4}.
inline constexpr std::array<std::array<int, 3>, 2> kHelpColumns{{{0, 1, 3}, {2, 4, -1}}};

inline constexpr std::string_view kHelpTitle = "Keyboard Shortcuts";
inline constexpr std::string_view kHelpFooter =
    "Single-letter shortcuts pause while you\u2019re typing.";

DialogPlace help_dialog_place(double width, double height);
// The help body's greatest height: min(height - 135, 720) - 86.
double help_body_max_height(double height);
// The scroll fade shows while more than 4 px are left below.
bool help_fade_shown(double max_offset, double offset);

}  // namespace parvex_client::commands
