// The main window's keyboard vocabulary as MailApp installs it, and what a single-key mail
// command becomes.
//
// `main_keymap` adds the binding tables of keys/bindings.hpp in their fixed order: the account
// menu's two, the 58 mail commands, then the bindings other views bring along (the reader menu,
// the sidebar's flyout, the composer body), then the 16 application bindings. Later bindings win
// among equals, so the order is part of the meaning.
//
// Every mail command key dispatches "parvex::DispatchCommand" with a command name; `key_command`
// turns that name into one `MailCommand`, a focus move, or nothing, from a few facts of the state
// (pure, so the whole name table is tested without a window).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "parvex_client/commands/mail_command.hpp"
#include "parvex_client/keys/keymap.hpp"

namespace parvex_client::app {

// Builds the main window's keymap; `view_bindings` go between the mail commands and the
// application bindings. Every table is the project's own, so a binding that does not parse is a
// programming error: it is logged and left out, and the rest still install.
std::shared_ptr<const keys::Keymap> main_keymap(
    std::span<const keys::BindingText> view_bindings = {});

// "g" opens a window of this length in which the next key means something else ("g i" Inbox).
inline constexpr std::chrono::milliseconds kPrefixWindow{900};

// The prefix stamped at `prefix_at` is still open at `now` (less than 900 ms since it).
bool prefix_open(std::optional<std::chrono::steady_clock::time_point> prefix_at,
                 std::chrono::steady_clock::time_point now);

// The account index of an "account-N" name: N - 1. The text after "account-" may start with one
// "+", the rest must be decimal digits of a number that fits 64 bits, and N must be at least 1;
// anything else gives none.
std::optional<std::uint64_t> account_index(std::string_view name);

// What the state tells the command-name rules.
struct KeyCommandFacts {
    bool reader_open = false;               // a conversation is open in the reader
    std::optional<bool> default_reply_all;  // the snapshot's preference; none without a snapshot
    bool focus_elsewhere = false;  // the focus is on something other than the mailbox or a row
    bool focus_test = true;        // the "open" key yields to such a focus
    bool first_search_filter_focused = false;
    bool mailbox_focused = false;  // the mailbox's own focus target holds the focus
    bool inbox_shown = false;      // the list shows the folder "Inbox"
    bool composer_open = false;
    bool search_open = false;
    bool undo_toast = false;  // a toast is shown that offers an action
    bool prefix_open = false;
};

struct KeyCommandOutcome {
    enum class Kind : std::uint8_t {
        Run,            // run `command` as a key-bound command
        FocusNext,      // move the keyboard focus to the next focusable element
        FocusPrevious,  // ... to the previous one
        FocusSearch,    // the search input takes the focus
        PassOn,         // the key is not handled: it goes on to the focused widget
        Nothing,        // the key is used up and nothing happens
    };
    Kind kind = Kind::Nothing;
    commands::MailCommand command;  // for Run

    bool handled() const noexcept { return kind != Kind::PassOn; }
    friend bool operator==(const KeyCommandOutcome&, const KeyCommandOutcome&) = default;
};

KeyCommandOutcome key_command(std::string_view name, const KeyCommandFacts& facts);

}  // namespace parvex_client::app
