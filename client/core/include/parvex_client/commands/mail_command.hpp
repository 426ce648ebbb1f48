// The command set: every user-level operation of the mailbox window as one `MailCommand` value,
// whether it comes from a single key, the command palette, a menu row or a button.
//
// The kinds are numbered in their declared order (0 to 92); the number is part of the contract
// (callers and tests name commands by it). A few kinds carry a value: a split id, a folder name,
// an account index and the like. What a command does is `MailApp::run_command`'s business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parvex_client::commands {

enum class CommandKind : std::uint8_t {
    Compose = 0,
    Reply = 1,
    ReplyAll = 2,
    Forward = 3,
    ExpandMessage = 4,
    ExpandAllMessages = 5,
    Done = 6,
    NotDone = 7,
    Trash = 8,
    Star = 9,
    Read = 10,
    MoveToImportant = 11,
    MoveToOther = 12,
    Spam = 13,
    Mute = 14,
    Undo = 15,
    UndoDiscard = 16,
    Labels = 17,
    RemoveLabel = 18,
    RemoveLabelNext = 19,
    RemoveLabelPrevious = 20,
    RemoveAllLabels = 21,
    Move = 22,
    Snooze = 23,
    Remind = 24,
    Print = 25,
    Unsubscribe = 26,
    Search = 27,
    FilterUnread = 28,
    FilterStarred = 29,
    FilterAttachments = 30,
    Help = 31,
    AppearanceSettings = 32,
    Refresh = 33,
    Back = 34,
    Next = 35,
    Previous = 36,
    Check = 37,
    CheckFromHere = 38,
    CheckAll = 39,
    ExtendNext = 40,
    ExtendPrevious = 41,
    NextSplit = 42,
    PreviousSplit = 43,
    Split = 44,   // text: the split id
    Folder = 45,  // text: the folder name
    BrowseLabels = 46,
    Accounts = 47,
    Account = 48,  // index: the account's 0-based position in the snapshot's list
    VacationSettings = 49,
    DemoNextDelivery = 50,  // flag: unconfirmed
    ToggleSidebar = 51,
    ToggleContextPanel = 52,
    NewLabel = 53,
    ClearFilters = 54,
    ClearSelection = 55,
    BlockSender = 56,    // text: rule kind ("address" or "domain"), second: rule value
    UnblockSender = 57,  // the same
    CopySenderEmail = 58,
    SearchFromSender = 59,
    CopyConversationLink = 60,
    OpenInGmail = 61,
    CancelReminder = 62,
    LoadEarlierMessages = 63,
    ToggleAddressDetails = 64,
    PlainText = 65,         // text: message id, flag: show as plain text
    RemoteImages = 66,      // text: message id, flag: load remote images
    AlwaysLoadImages = 67,  // text: message id, second: sender address
    ShareMessage = 68,
    DownloadAllAttachments = 69,
    InviteReply = 70,  // index: 0 accept, 1 maybe, 2 decline
    DiscardDraft = 71,
    ToggleReplyExpanded = 72,
    ShowCc = 73,
    ShowBcc = 74,
    About = 75,
    CheckForUpdates = 76,
    PrivacyPolicy = 77,
    ContactSupport = 78,
    AttachFiles = 79,
    InsertSnippet = 80,
    SendLater = 81,
    ComposerRemind = 82,
    SendMessage = 83,
    CloseComposer = 84,
    LoadOlderMail = 85,
    ThemeMode = 86,        // index: 0 light, 1 dark, 2 system
    Theme = 87,            // index: the built-in theme family, 0 to 21
    SettingsPage = 88,     // text: page name
    SettingsSection = 89,  // text: page name, second: section name
    Prefix = 90,
    Escape = 91,
    Open = 92,
};

inline constexpr std::size_t kCommandCount = 93;

// One command with its value. Kinds without a value leave the value fields empty, so two values
// of one kind are equal exactly when their payloads are.
struct MailCommand {
    CommandKind kind = CommandKind::Compose;
    std::string text;
    std::string second;
    std::uint64_t index = 0;
    bool flag = false;

    MailCommand() = default;
    MailCommand(CommandKind k) : kind(k) {}  // NOLINT: a kind names its plain command

    static MailCommand split(std::string id) {
        return with_text(CommandKind::Split, std::move(id));
    }
    static MailCommand folder(std::string name) {
        return with_text(CommandKind::Folder, std::move(name));
    }
    static MailCommand account(std::uint64_t index) {
        MailCommand c(CommandKind::Account);
        c.index = index;
        return c;
    }

    // The kind's position in the declared order.
    std::uint8_t number() const noexcept { return static_cast<std::uint8_t>(kind); }

    friend bool operator==(const MailCommand&, const MailCommand&) = default;

  private:
    static MailCommand with_text(CommandKind kind, std::string text) {
        MailCommand c(kind);
        c.text = std::move(text);
        return c;
    }
};

// The kind's name in the code ("Done", "Folder" ...), for logs and test messages.
std::string_view command_name(CommandKind kind) noexcept;

}  // namespace parvex_client::commands
