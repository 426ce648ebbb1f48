#include "parvex_client/keys/bindings.hpp"

#include <array>

namespace parvex_client::keys {
namespace {

constexpr std::array<BindingText, 2> kAccountMenu{{
    {"tab", kSelectNext, "", "AccountMenu"},
    {"shift-tab", kSelectPrevious, "", "AccountMenu"},
}};

constexpr BindingText mail(std::string_view keystroke, std::string_view command) {
    return {keystroke, kDispatchCommand, command, kMailCommandContext};
}

constexpr std::array<BindingText, 58> kMailCommands{{
    mail("c", "compose"),
    mail("f", "forward"),
    mail("s", "star"),
    mail("u", "read"),
    mail("shift-u", "filter-unread"),
    mail("shift-s", "filter-starred"),
    mail("h", "snooze"),
    mail("shift-e", "not-done"),
    mail("l", "labels"),
    mail("y", "remove-label"),
    mail("[", "remove-label-next"),
    mail("]", "remove-label-previous"),
    mail("shift-y", "remove-all-labels"),
    mail("v", "move"),
    mail("shift-m", "mute"),
    mail("shift-1", "spam"),
    mail("z", "undo"),
    mail("cmd-z", "undo-shown"),
    mail("backspace", "trash"),
    mail("shift-3", "trash"),
    mail("/", "search"),
    mail("shift-/", "help"),
    mail("enter", "open"),
    mail("down", "next"),
    mail("up", "previous"),
    mail("x", "check"),
    mail("cmd-a", "check-from-here"),
    mail("cmd-shift-a", "check-all"),
    mail("shift-j", "extend-next"),
    mail("shift-k", "extend-previous"),
    mail("shift-down", "extend-next"),
    mail("shift-up", "extend-previous"),
    mail("ctrl-cmd-1", "account-1"),
    mail("ctrl-cmd-2", "account-2"),
    mail("ctrl-cmd-3", "account-3"),
    mail("ctrl-cmd-4", "account-4"),
    mail("ctrl-cmd-5", "account-5"),
    mail("ctrl-cmd-6", "account-6"),
    mail("ctrl-cmd-7", "account-7"),
    mail("ctrl-cmd-8", "account-8"),
    mail("ctrl-cmd-9", "account-9"),
    mail("cmd-p", "print"),
    mail("cmd-u", "unsubscribe"),
    mail("tab", "next-split"),
    mail("shift-tab", "previous-split"),
    mail("1", "split-important"),
    mail("2", "split-other"),
    mail("3", "split-all"),
    mail("g", "prefix"),
    mail("i", "folder-inbox"),
    mail("a", "folder-all-mail"),
    mail("t", "folder-sent"),
    mail("d", "folder-drafts"),
    mail("m", "folder-muted"),
    mail("b", "folder-snoozed"),
    mail("o", "expand-message"),
    mail("shift-o", "expand-all-messages"),
    mail("escape", "escape"),
}};

constexpr std::array<BindingText, 16> kApplication{{
    // A focused button in a dialog takes Return itself: no other binding of it fires there.
    {"enter", kNoOpAction, "", "Dialog > Button"},
    {"enter", kActivateSearchFilter, "", "SearchFilters"},
    {"space", kActivateSearchFilter, "", "SearchFilters"},
    {"shift-tab", kDispatchCommand, "previous-split", "SearchFilters"},
    {"cmd-q", kQuit, "", "Mailbox || SettingsWindow"},
    {"cmd-enter", kSendMessage, "",
     "((Mailbox || (Mailbox > Input)) && !Dialog) || (Mailbox > ComposerTime) || "
     "(Mailbox > ComposerTime > Input)"},
    {"cmd-k", kCommands, "", "Mailbox"},
    {"ctrl-cmd-s", kToggleSidebar, "", "Mailbox"},
    {"cmd-,", kSettingsAction, "", "Mailbox || SettingsWindow"},
    {"cmd-n", kComposeMail, "", "Mailbox || SettingsWindow"},
    {"escape", kCancel, "", "SettingsWindow && !Input && !Dialog && !PopupMenu"},
    {"cmd-s", kSaveDraft, "", "Mailbox"},
    {"j", kNextMail, "", "Mailbox && !Input && !ComposerBody"},
    {"k", kPreviousMail, "", "Mailbox && !Input && !ComposerBody"},
    {"e", kArchiveMail, "", "Mailbox && !Input && !ComposerBody"},
    {"r", kReplyMail, "", "Mailbox && !Input && !ComposerBody"},
}};

}  // namespace

std::span<const BindingText> account_menu_bindings() {
    return kAccountMenu;
}
std::span<const BindingText> mail_command_bindings() {
    return kMailCommands;
}
std::span<const BindingText> application_bindings() {
    return kApplication;
}

}  // namespace parvex_client::keys
