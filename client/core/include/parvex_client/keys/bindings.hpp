// The main window's key bindings, as the client installs them while its state is built: first the
// account menu's two, then the 58 single-key mail commands, then (after the bindings that the
// reader menu, the sidebar's flyout and the composer body add themselves) the 16 application
// bindings. Later bindings win among equals, so the order of the tables and of the batches is
// part of their meaning.
#pragma once

#include <span>
#include <string_view>

#include "parvex_client/keys/keymap.hpp"

namespace parvex_client::keys {

// Actions the bindings name.
inline constexpr std::string_view kDispatchCommand = "parvex::DispatchCommand";
inline constexpr std::string_view kActivateSearchFilter = "parvex::ActivateSearchFilter";
inline constexpr std::string_view kQuit = "parvex::Quit";
inline constexpr std::string_view kSendMessage = "parvex::SendMessage";
inline constexpr std::string_view kCommands = "parvex::Commands";
inline constexpr std::string_view kToggleSidebar = "parvex_menu::ToggleSidebar";
inline constexpr std::string_view kSettingsAction = "parvex::SettingsAction";
inline constexpr std::string_view kComposeMail = "parvex::ComposeMail";
inline constexpr std::string_view kSaveDraft = "parvex::SaveDraft";
inline constexpr std::string_view kNextMail = "parvex::NextMail";
inline constexpr std::string_view kPreviousMail = "parvex::PreviousMail";
inline constexpr std::string_view kArchiveMail = "parvex::ArchiveMail";
inline constexpr std::string_view kReplyMail = "parvex::ReplyMail";
// The ready-made views' list and cancel actions.
inline constexpr std::string_view kSelectNext = "parvex_views::SelectNext";
inline constexpr std::string_view kSelectPrevious = "parvex_views::SelectPrevious";
inline constexpr std::string_view kCancel = "parvex_views::Cancel";

// Where a single-key mail command may fire: in a shown mailbox, not while typing, composing, or
// in a dialog or sheet.
inline constexpr std::string_view kMailCommandContext =
    "Mailbox && !Input && !ComposerBody && !Dialog && !Sheet";

std::span<const BindingText> account_menu_bindings();
std::span<const BindingText> mail_command_bindings();
std::span<const BindingText> application_bindings();

}  // namespace parvex_client::keys
