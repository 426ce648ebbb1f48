// The command palette's entries and how a typed query picks and orders them.
//
// `filter_palette_choices` keeps the entries whose title or a keyword matches the query, keeps
// each section in one run, puts the section with the best match first and the best entries first
// inside a section; the input order breaks every tie. With a blank query nothing is dropped and
// only the quiet entries move, in their order, to the end. Pure functions, cheap enough to run on
// every keystroke over every command and every label.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/commands/mail_command.hpp"
#include "parvex_client/icons/icon_name.hpp"

namespace parvex_client::commands {

struct PaletteChoice {
    std::string id;  // unique within one build: "command:18", "folder:Inbox", "account:…"
    std::string title;
    std::optional<MailCommand> command;  // none for folder and account entries
    std::string_view shortcut;           // key hint in the keycap notation ("shift-e", "g i")
    std::string_view section;
    std::vector<std::string_view> keywords;
    bool quiet = false;  // a blank query lists it last
    bool destructive = false;
    icons::IconName icon = icons::IconName::kInbox;

    // An entry with the id "command:<number>" and nothing else set.
    static PaletteChoice make(unsigned number, std::string title, icons::IconName icon,
                              MailCommand command);

    friend bool operator==(const PaletteChoice&, const PaletteChoice&) = default;
};

// How well `text` matches `query` (already trimmed and lower-cased): none for no match, else a
// score where 0 is best: 0 equal, 1 a prefix, 2 inside the text, 4 and more word by word (per
// query word 0 equal, 1 prefix, 3 one typo, 5 plus the letters skipped for letters in order).
std::optional<unsigned> palette_query_score(std::string_view text, std::string_view query);

std::vector<PaletteChoice> filter_palette_choices(std::vector<PaletteChoice> choices,
                                                  std::string_view query);

// Where a dialog sits in a window (its distance from the top) and how wide it is.
struct DialogPlace {
    double top = 0;
    double width = 0;
    friend bool operator==(const DialogPlace&, const DialogPlace&) = default;
};
// The command palette's dialog (`commands`) or a label picker's, in a window of that size.
DialogPlace picker_dialog_place(bool commands, double width, double height);

// Unicode lower case with leading and trailing white space removed (ASCII text takes a short
// path; the rest goes through full case mapping).
std::string palette_fold(std::string_view text);

}  // namespace parvex_client::commands
