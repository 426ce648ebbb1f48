// The single-key mail commands: each command name with the state it depends on, the account
// names, the "g" prefix window, and the keymap MailApp installs.
#include "parvex_client/app/key_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvex_client/keys/bindings.hpp"

namespace key_commands_test {
using namespace parvex_client::app;
using parvex_client::commands::command_name;
using parvex_client::commands::CommandKind;
using parvex_client::commands::MailCommand;
using Kind = KeyCommandOutcome::Kind;

std::string describe(const KeyCommandOutcome& o) {
    switch (o.kind) {
        case Kind::Run: {
            std::string text = "run " + std::string(command_name(o.command.kind));
            if (!o.command.text.empty())
                text += " \"" + o.command.text + "\"";
            if (o.command.kind == CommandKind::Account)
                text += " " + std::to_string(o.command.index);
            return text;
        }
        case Kind::FocusNext:
            return "focus next";
        case Kind::FocusPrevious:
            return "focus previous";
        case Kind::FocusSearch:
            return "focus search";
        case Kind::PassOn:
            return "pass on";
        case Kind::Nothing:
            return "nothing";
    }
    return "?";
}

KeyCommandOutcome run(MailCommand c) {
    return {Kind::Run, std::move(c)};
}
KeyCommandOutcome only(Kind k) {
    return {k, {}};
}

// The plain Inbox list with the mailbox focused and nothing else going on.
KeyCommandFacts inbox() {
    KeyCommandFacts f;
    f.inbox_shown = true;
    f.mailbox_focused = true;
    f.default_reply_all = false;
    return f;
}

TEST(KeyCommands, NamesWithoutStateRunTheirCommand) {
    struct Case {
        const char* name;
        MailCommand command;
    };
    const Case cases[] = {
        {"compose", CommandKind::Compose},
        {"forward", CommandKind::Forward},
        {"expand-all-messages", CommandKind::ExpandAllMessages},
        {"not-done", CommandKind::NotDone},
        {"trash", CommandKind::Trash},
        {"star", CommandKind::Star},
        {"read", CommandKind::Read},
        {"spam", CommandKind::Spam},
        {"mute", CommandKind::Mute},
        {"undo", CommandKind::Undo},
        {"labels", CommandKind::Labels},
        {"remove-label", CommandKind::RemoveLabel},
        {"remove-label-next", CommandKind::RemoveLabelNext},
        {"remove-label-previous", CommandKind::RemoveLabelPrevious},
        {"remove-all-labels", CommandKind::RemoveAllLabels},
        {"move", CommandKind::Move},
        {"snooze", CommandKind::Snooze},
        {"print", CommandKind::Print},
        {"unsubscribe", CommandKind::Unsubscribe},
        {"search", CommandKind::Search},
        {"filter-unread", CommandKind::FilterUnread},
        {"filter-starred", CommandKind::FilterStarred},
        {"help", CommandKind::Help},
        {"next", CommandKind::Next},
        {"previous", CommandKind::Previous},
        {"check", CommandKind::Check},
        {"check-from-here", CommandKind::CheckFromHere},
        {"check-all", CommandKind::CheckAll},
        {"extend-next", CommandKind::ExtendNext},
        {"extend-previous", CommandKind::ExtendPrevious},
        {"split-all", MailCommand::split("All")},
        {"split-important", MailCommand::split("Important")},
        {"split-other", MailCommand::split("Other")},
        {"prefix", CommandKind::Prefix},
        {"escape", CommandKind::Escape},
    };
    // The state these names ignore is set every way it can be.
    KeyCommandFacts busy;
    busy.reader_open = busy.composer_open = busy.search_open = busy.focus_elsewhere = true;
    busy.prefix_open = busy.undo_toast = true;
    for (const auto& c : cases) {
        for (const auto& facts : {inbox(), busy}) {
            const auto got = key_command(c.name, facts);
            EXPECT_EQ(got, run(c.command)) << c.name << ": " << describe(got);
        }
    }
    // The command numbers are the declared order's.
    EXPECT_EQ(MailCommand(CommandKind::Done).number(), 6);
    EXPECT_EQ(MailCommand(CommandKind::Split).number(), 44);
    EXPECT_EQ(MailCommand(CommandKind::Account).number(), 48);
    EXPECT_EQ(MailCommand(CommandKind::Open).number(), 92);
}

TEST(KeyCommands, NamesWhoseCommandDependsOnTheState) {
    struct Case {
        const char* what;
        const char* name;
        KeyCommandFacts facts;
        KeyCommandOutcome expected;
    };
    auto with = [](auto change) {
        KeyCommandFacts f = inbox();
        change(f);
        return f;
    };
    const Case cases[] = {
        // Enter: reply in the reader (reply to all when preferred or unknown), open in the list.
        {"reader, reply preferred", "open", with([](auto& f) { f.reader_open = true; }),
         run(CommandKind::Reply)},
        {"reader, reply all preferred", "open", with([](auto& f) {
             f.reader_open = true;
             f.default_reply_all = true;
         }),
         run(CommandKind::ReplyAll)},
        {"reader, no snapshot", "open", with([](auto& f) {
             f.reader_open = true;
             f.default_reply_all.reset();
         }),
         run(CommandKind::ReplyAll)},
        {"list", "open", inbox(), run(CommandKind::Open)},
        {"a text field has the focus", "open", with([](auto& f) { f.focus_elsewhere = true; }),
         only(Kind::PassOn)},
        {"focus test off", "open", with([](auto& f) {
             f.focus_elsewhere = true;
             f.focus_test = false;
         }),
         run(CommandKind::Open)},
        // Tab switches splits only in the plain Inbox list with the mailbox focused.
        {"inbox", "next-split", inbox(), run(CommandKind::NextSplit)},
        {"inbox", "previous-split", inbox(), run(CommandKind::PreviousSplit)},
        {"a label folder", "next-split", with([](auto& f) { f.inbox_shown = false; }),
         only(Kind::FocusNext)},
        {"reader open", "next-split", with([](auto& f) { f.reader_open = true; }),
         only(Kind::FocusNext)},
        {"composer open", "previous-split", with([](auto& f) { f.composer_open = true; }),
         only(Kind::FocusPrevious)},
        {"search open", "next-split", with([](auto& f) { f.search_open = true; }),
         only(Kind::FocusNext)},
        {"a field focused", "previous-split", with([](auto& f) { f.mailbox_focused = false; }),
         only(Kind::FocusPrevious)},
        {"first filter chip", "previous-split",
         with([](auto& f) { f.first_search_filter_focused = true; }), only(Kind::FocusSearch)},
        {"first filter chip, forwards", "next-split",
         with([](auto& f) { f.first_search_filter_focused = true; }), run(CommandKind::NextSplit)},
        // Cmd-Z undoes what a toast offers, else the focused widget undoes its own typing.
        {"undo toast", "undo-shown", with([](auto& f) { f.undo_toast = true; }),
         run(CommandKind::Undo)},
        {"no toast", "undo-shown", inbox(), only(Kind::PassOn)},
        {"toast and composer", "undo-shown",
         with([](auto& f) { f.undo_toast = f.composer_open = true; }), only(Kind::PassOn)},
        // "o" is "g o" within the prefix window.
        {"no prefix", "expand-message", inbox(), run(CommandKind::ExpandMessage)},
        {"prefix", "expand-message", with([](auto& f) { f.prefix_open = true; }),
         run(MailCommand::split("Other"))},
        // Folder keys count only after "g".
        {"no prefix", "folder-inbox", inbox(), only(Kind::Nothing)},
        {"no prefix", "folder-sent", inbox(), only(Kind::Nothing)},
    };
    for (const auto& c : cases) {
        const auto got = key_command(c.name, c.facts);
        EXPECT_EQ(got, c.expected) << c.name << " (" << c.what << "): " << describe(got);
    }
    struct Folder {
        const char* name;
        const char* folder;
    };
    const Folder folders[] = {{"folder-inbox", "Inbox"}, {"folder-all-mail", "All Mail"},
                              {"folder-sent", "Sent"},   {"folder-drafts", "Drafts"},
                              {"folder-muted", "Muted"}, {"folder-snoozed", "Snoozed"}};
    for (const auto& f : folders) {
        KeyCommandFacts facts = inbox();
        facts.prefix_open = true;
        EXPECT_EQ(key_command(f.name, facts), run(MailCommand::folder(f.folder))) << f.name;
    }
}

TEST(KeyCommands, AccountNamesAndUnknownNames) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> index;
    };
    const Case cases[] = {
        {"account-1", 0},
        {"account-5", 4},
        {"account-9", 8},
        {"account-12", 11},
        {"account-+3", 2},
        {"account-18446744073709551615", 18446744073709551614ull},
        {"account-18446744073709551616", std::nullopt},  // past 64 bits
        {"account-0", std::nullopt},                     // names no account
        {"account-", std::nullopt},
        {"account-+", std::nullopt},
        {"account-++1", std::nullopt},
        {"account--1", std::nullopt},
        {"account-1a", std::nullopt},
        {"account- 1", std::nullopt},
        {"Account-1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(account_index(c.name), c.index) << c.name;
        const auto got = key_command(c.name, inbox());
        if (c.index) {
            EXPECT_EQ(got, run(MailCommand::account(*c.index))) << c.name;
        } else {
            EXPECT_EQ(got, only(Kind::Nothing)) << c.name << ": " << describe(got);
        }
    }
    for (const char* name : {"archive", "", "Compose", "folder-trash", "split-", "next-splits"})
        EXPECT_EQ(key_command(name, inbox()), only(Kind::Nothing)) << '"' << name << '"';
}

TEST(KeyCommands, EveryBoundNameMeansSomething) {
    // A name in the bindings that the rules do not know would make its key silently dead.
    KeyCommandFacts facts = inbox();
    facts.prefix_open = true;
    facts.undo_toast = true;
    for (const auto& binding : parvex_client::keys::mail_command_bindings()) {
        const auto got = key_command(binding.argument, facts);
        EXPECT_EQ(got.kind, Kind::Run)
            << binding.keystroke << " -> " << binding.argument << ": " << describe(got);
    }
}

TEST(KeyCommands, ThePrefixWindowIsOpenFor900Milliseconds) {
    using namespace std::chrono;
    const steady_clock::time_point g{hours(5)};
    struct Case {
        nanoseconds after;
        bool open;
    };
    const Case cases[] = {
        {nanoseconds(0), true},
        {milliseconds(500), true},
        {nanoseconds(899'999'999), true},
        {milliseconds(900), false},
        {seconds(1), false},
        {seconds(1) + milliseconds(100), false},  // a whole second and a little is not "little"
    };
    for (const auto& c : cases)
        EXPECT_EQ(prefix_open(g, g + c.after), c.open) << c.after.count() << " ns";
    EXPECT_FALSE(prefix_open(std::nullopt, g));
}

TEST(KeyCommands, TheMainKeymapInstallsTheBatchesInOrder) {
    const parvex_client::keys::BindingText view[] = {
        {"cmd-e", "parvex::ViewAction", "", "Reader"},
    };
    const auto keymap = main_keymap(view);
    const auto& bindings = keymap->bindings();
    ASSERT_EQ(bindings.size(), 2u + 58u + 1u + 16u);
    // The account menu first, the mail commands next, the views' own, the application last.
    EXPECT_EQ(bindings[0].action.name, "parvex_views::SelectNext");
    EXPECT_EQ(bindings[2].action.argument, "compose");
    EXPECT_EQ(bindings[59].action.argument, "escape");
    EXPECT_EQ(bindings[60].action.name, "parvex::ViewAction");
    EXPECT_EQ(bindings[61].action.name, "parvex::NoOp");
    EXPECT_EQ(bindings.back().action.name, "parvex::ReplyMail");
    // A later batch wins among equals: shift-tab in the account menu stays the menu's, shift-tab
    // on the filter chips is the application batch's dispatch.
    using parvex_client::keys::ContextEntry;
    const std::vector<ContextEntry> chips{{"Mailbox"}, {"SearchFilters"}};
    auto shift_tab = parvex_client::keys::parse_keystroke("shift-tab");
    ASSERT_TRUE(shift_tab.ok());
    const auto candidates = keymap->match(*shift_tab, chips);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front()->action.argument, "previous-split");
}

}  // namespace key_commands_test
