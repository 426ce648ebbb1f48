// The command palette: the entries it offers for the state, when a command may run, and the
// palette's own query, highlight and choice.
//
// Entries whose context the client does not track yet (a message's sender, its block rule, its
// images, an invitation, the conversation's web link) are not offered, and their commands are not
// available, so a palette row never promises what a choice could not do.
#include <algorithm>
#include <array>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_theme/builtin.hpp"

namespace parvex_client::app {
namespace {

using commands::CommandKind;
using commands::MailCommand;
using commands::PaletteChoice;
using icons::IconName;
using Keywords = std::vector<std::string_view>;

bool blank_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

PaletteChoice palette_entry(unsigned number, std::string title, IconName icon, MailCommand command,
                            std::string_view shortcut = {}, Keywords keywords = {}) {
    auto choice = PaletteChoice::make(number, std::move(title), icon, std::move(command));
    choice.shortcut = shortcut;
    choice.keywords = std::move(keywords);
    return choice;
}

void set_section(std::vector<PaletteChoice>& list, std::size_t from, std::string_view section) {
    for (std::size_t i = from; i < list.size(); ++i)
        list[i].section = section;
}

struct FolderEntry {
    std::string_view name;
    std::string_view title;
    IconName icon;
    std::string_view shortcut;
};

constexpr std::array<FolderEntry, 12> kFolderEntries{{
    {"Inbox", "Go to Inbox", IconName::kInbox, "g i"},
    {"Starred", "Go to Starred", IconName::kStar, "g s"},
    {"Archive", "Go to Done", IconName::kDone, "g e"},
    {"Reminders", "Go to Reminders", IconName::kRemind, "g h"},
    {"Snoozed", "Go to Snoozed", IconName::kSnoozed, "g b"},
    {"Drafts", "Go to Drafts", IconName::kDrafts, "g d"},
    {"Scheduled", "Go to Scheduled", IconName::kSendLater, ""},
    {"Sent", "Go to Sent", IconName::kSent, "g t"},
    {"Muted", "Go to Muted", IconName::kMuted, "g m"},
    {"All Mail", "Go to All Mail", IconName::kAllMail, "g a"},
    {"Spam", "Go to Spam", IconName::kSpam, "g !"},
    {"Trash", "Go to Trash", IconName::kTrash, "g #"},
}};

constexpr std::array<std::string_view, 9> kAccountShortcuts{
    "ctrl-cmd-1", "ctrl-cmd-2", "ctrl-cmd-3", "ctrl-cmd-4", "ctrl-cmd-5",
    "ctrl-cmd-6", "ctrl-cmd-7", "ctrl-cmd-8", "ctrl-cmd-9"};

struct SettingsEntry {
    unsigned number;
    std::string_view title;
    std::string_view page;
    std::string_view section;  // empty: the page alone
    IconName icon;
    std::array<std::string_view, 2> keywords;
};

constexpr std::array<SettingsEntry, 9> kSettingsEntries{{
    {11, "Account Settings", "accounts", "", IconName::kSettings, {"settings", "accounts"}},
    {12,
     "Signatures and Snippets",
     "writing",
     "",
     IconName::kSignature,
     {"signature", "create snippet"}},
    {40, "Manage Inbox Splits", "mail", "rules", IconName::kSettings, {"splits", ""}},
    {79,
     "Manage Blocked Senders",
     "mail",
     "blocked",
     IconName::kSettings,
     {"blocked senders", "unblock"}},
    {38,
     "Appearance Settings",
     "appearance",
     "general",
     IconName::kSettings,
     {"theme settings", "appearance"}},
    {13,
     "Mail Settings",
     "mail",
     "general",
     IconName::kSettings,
     {"remote images", "mail preferences"}},
    {78,
     "Notification Settings",
     "mail",
     "notifications",
     IconName::kSettings,
     {"notifications", "dock badge"}},
    {14,
     "Offline Mail and Download Settings",
     "advanced",
     "general",
     IconName::kSettings,
     {"advanced", "cache"}},
    {39,
     "Writing and Draft Sync Settings",
     "writing",
     "drafts",
     IconName::kSettings,
     {"draft sync", "writing preferences"}},
}};

// Commands a palette over many checked conversations keeps.
bool bulk_command(CommandKind kind) {
    switch (kind) {
        case CommandKind::Done:
        case CommandKind::NotDone:
        case CommandKind::Trash:
        case CommandKind::Star:
        case CommandKind::Read:
        case CommandKind::MoveToImportant:
        case CommandKind::MoveToOther:
        case CommandKind::Spam:
        case CommandKind::Mute:
        case CommandKind::Labels:
        case CommandKind::RemoveLabel:
        case CommandKind::RemoveAllLabels:
        case CommandKind::Move:
        case CommandKind::Snooze:
        case CommandKind::ClearSelection:
            return true;
        default:
            return false;
    }
}

// Triage commands that wait while a bulk operation runs.
bool held_by_bulk(CommandKind kind) {
    const auto n = static_cast<unsigned>(kind);
    return (n >= static_cast<unsigned>(CommandKind::Done) &&
            n <= static_cast<unsigned>(CommandKind::Mute)) ||
           kind == CommandKind::Labels || kind == CommandKind::RemoveLabel ||
           kind == CommandKind::RemoveAllLabels || kind == CommandKind::Move;
}

}  // namespace

bool MailApp::command_available(const MailCommand& command) const {
    const CommandKind kind = command.kind;
    if (changing_account())
        return kind == CommandKind::Escape;
    if (held_by_bulk(kind) && bulk_pending())
        return false;
    const bool no_composer = !composer.has_value();
    const auto has_targets = [&] { return !target_ids().empty(); };
    const bool filters_allowed =
        no_composer && list.folder != "Scheduled" && list.folder != "Drafts";
    const bool conversation_loaded = reader_shown && conversation.thread.has_value();
    switch (kind) {
        case CommandKind::Reply:
        case CommandKind::ReplyAll:
        case CommandKind::Forward:
        case CommandKind::Print:
            return no_composer && action_thread_id().has_value();
        case CommandKind::ExpandMessage:
        case CommandKind::ExpandAllMessages:
            return no_composer && conversation_loaded;
        case CommandKind::Done:
        case CommandKind::NotDone:
        case CommandKind::Trash:
        case CommandKind::Star:
        case CommandKind::Read:
        case CommandKind::MoveToImportant:
        case CommandKind::MoveToOther:
        case CommandKind::Spam:
        case CommandKind::Mute:
        case CommandKind::Labels:
        case CommandKind::Move:
        case CommandKind::Snooze:
        case CommandKind::Remind:
            // A label removal in flight holds the view's triage until it is answered.
            return no_composer && has_targets() && !label_removal_pending();
        case CommandKind::Undo: {
            const int discard = discard_undo();
            if (discard != 2)
                return discard == 1;
            if (shown_notice() == notices::NoticeKind::Action)
                return true;
            const Snapshot* shown = notice_snapshot();
            return shown && (shown->undo_label || shown->undo_send || shown->pending_send);
        }
        case CommandKind::UndoDiscard:
            return discard_undo() != 2;
        case CommandKind::RemoveLabel:
        case CommandKind::RemoveLabelNext:
        case CommandKind::RemoveLabelPrevious:
        case CommandKind::RemoveAllLabels:
            return connected && !bulk_pending() && no_composer && has_targets() &&
                   current_list_snapshot() != nullptr && !label_removal_pending();
        case CommandKind::Unsubscribe:
            return unsubscribe_message_id().has_value();
        case CommandKind::Search:
            return no_composer;
        case CommandKind::FilterUnread:
        case CommandKind::FilterStarred:
        case CommandKind::FilterAttachments:
            return filters_allowed;
        case CommandKind::Refresh:
            return connected && (!snapshot || !snapshot->busy);
        case CommandKind::CheckFromHere:
        case CommandKind::CheckAll:
            return current_list_snapshot() != nullptr;
        case CommandKind::DemoNextDelivery:
            return snapshot && snapshot->mode == "demo";
        case CommandKind::NewLabel:
            return connected && account_id.has_value() && no_composer;
        case CommandKind::ClearFilters:
            return no_composer &&
                   (search.unread_only || search.starred_only || search.attachments_only);
        case CommandKind::ClearSelection:
            return no_composer && !reader_shown && !list.checked.empty();
        case CommandKind::LoadEarlierMessages:
            return no_composer && conversation_loaded && conversation.thread->has_earlier &&
                   !page_pending("earlier", "");
        case CommandKind::ToggleAddressDetails:
            return no_composer && conversation_loaded &&
                   !conversation.thread->thread.messages.empty();
        case CommandKind::DiscardDraft:
        case CommandKind::AttachFiles:
        case CommandKind::InsertSnippet:
        case CommandKind::SendLater:
        case CommandKind::ComposerRemind:
        case CommandKind::SendMessage:
        case CommandKind::CloseComposer:
            return !no_composer;
        case CommandKind::ToggleReplyExpanded:
            return !no_composer && (composer->full_page || composer_inline());
        case CommandKind::ShowCc:
            return !no_composer && !composer->show_cc;
        case CommandKind::ShowBcc:
            return !no_composer && !composer->show_bcc;
        case CommandKind::LoadOlderMail:
            return snapshot && snapshot->cache_status.can_load_more;
        case CommandKind::Open:
            return no_composer && action_row_id().has_value();
        // What the client does not track yet (a message's sender and images, invitations, the
        // web link, the updater) offers nothing to act on.
        case CommandKind::BlockSender:
        case CommandKind::UnblockSender:
        case CommandKind::CopySenderEmail:
        case CommandKind::SearchFromSender:
        case CommandKind::CopyConversationLink:
        case CommandKind::OpenInGmail:
        case CommandKind::CancelReminder:
        case CommandKind::PlainText:
        case CommandKind::RemoteImages:
        case CommandKind::AlwaysLoadImages:
        case CommandKind::ShareMessage:
        case CommandKind::DownloadAllAttachments:
        case CommandKind::InviteReply:
        case CommandKind::CheckForUpdates:
            return false;
        default:
            return true;
    }
}

std::vector<PaletteChoice> MailApp::palette_entries() const {
    std::vector<PaletteChoice> list_out;
    auto& out = list_out;
    bool bulk = false;
    const auto add_if_available = [&](PaletteChoice choice) {
        if (choice.command && command_available(*choice.command))
            out.push_back(std::move(choice));
    };

    if (composer) {
        out.push_back(palette_entry(0, "Attach Files", IconName::kAttach, CommandKind::AttachFiles,
                                    {}, {"attachment", "add file"}));
        const bool own_snapshot = snapshot && snapshot->account_id == composer->account_id;
        const std::size_t snippets = own_snapshot ? snapshot->preferences.snippets.size()
                                                  : composer->settings.snippets.size();
        if (snippets > 0)
            out.push_back(palette_entry(2, "Insert Snippet", IconName::kSnippet,
                                        CommandKind::InsertSnippet, {},
                                        {"snippet", "template", "saved reply"}));
        out.push_back(palette_entry(3, "Send Later", IconName::kSendLater, CommandKind::SendLater,
                                    {}, {"schedule", "schedule send"}));
        out.push_back(palette_entry(4, "Remind Me", IconName::kRemind, CommandKind::ComposerRemind,
                                    {}, {"reminder", "follow up", "snooze"}));
        if (snapshot && !snapshot->busy)
            out.push_back(palette_entry(5, "Send Message", IconName::kSend,
                                        CommandKind::SendMessage, "cmd-enter", {"send"}));
        out.push_back(palette_entry(6, "Save and Close Draft", IconName::kDrafts,
                                    CommandKind::CloseComposer, "escape",
                                    {"save draft", "close reply"}));
        if (!composer->show_cc)
            out.push_back(palette_entry(82, "Show Cc Field", IconName::kAdd, CommandKind::ShowCc,
                                        {}, {"cc", "add cc"}));
        if (!composer->show_bcc)
            out.push_back(palette_entry(83, "Show Bcc Field", IconName::kAdd, CommandKind::ShowBcc,
                                        {}, {"bcc", "add bcc"}));
        const bool full = composer->full_page;
        add_if_available(palette_entry(81, full ? "Back to Conversation" : "Expand Reply",
                                       full ? IconName::kCollapse : IconName::kExpand,
                                       CommandKind::ToggleReplyExpanded, {},
                                       {"full screen reply", "inline reply", "collapse reply"}));
        auto discard =
            palette_entry(80, "Discard Draft", IconName::kTrash, CommandKind::DiscardDraft, {},
                          {"delete draft", "trash draft"});
        discard.quiet = discard.destructive = true;
        add_if_available(std::move(discard));
        set_section(out, 0, "Draft");
    } else {
        bulk = !reader_shown && list.checked.size() > 1;
        const std::vector<std::string> targets = target_ids();
        const auto stats = stats_for_ids(std::set<std::string>(targets.begin(), targets.end()));
        const std::size_t n = targets.size();
        const bool one = n == 1;
        const auto every = [&](std::uint64_t count) { return n > 0 && count == n; };
        const std::string noun =
            n < 2 ? std::string("Conversation") : std::to_string(n) + " Conversations";
        if (n > 0) {
            const std::string done = done_action(targets);
            const int action = done == "archive" ? 0 : done == "not-done" ? 1 : 2;
            static constexpr std::array<std::string_view, 3> kDoneTitles{
                "Mark Done", "Mark Not Done", "Move to Inbox"};
            out.push_back(palette_entry(18,
                                        std::string(kDoneTitles[static_cast<std::size_t>(action)]),
                                        IconName::kDone, CommandKind::Done, "e",
                                        action == 0 ? Keywords{"done", "finish", "archive"}
                                                    : Keywords{"restore", "inbox", "not done"}));
            if (action == 0 && (list.folder != "Inbox" || !blank_text(search.query)))
                out.push_back(palette_entry(41, "Mark Not Done", IconName::kInboxReturn,
                                            CommandKind::NotDone, "shift-e",
                                            {"restore", "move to inbox", "unarchive"}));
            if (one) {
                out.push_back(
                    palette_entry(15, "Reply", IconName::kReply, CommandKind::Reply, "r"));
                const bool enter_replies_all =
                    reader_shown && (!snapshot || snapshot->preferences.default_reply_all);
                out.push_back(palette_entry(16, "Reply All", IconName::kReplyAll,
                                            CommandKind::ReplyAll, enter_replies_all ? "enter" : "",
                                            {"reply-all"}));
                out.push_back(palette_entry(17, "Forward", IconName::kForward, CommandKind::Forward,
                                            "f", {"fwd"}));
            }
            out.push_back(palette_entry(29, "Remind Me", IconName::kRemind, CommandKind::Snooze,
                                        "h", {"snooze", "reminder", "later"}));
            out.push_back(
                palette_entry(72, "Remove Label", IconName::kLabel, CommandKind::RemoveLabel, "y"));
            out.push_back(palette_entry(73, "Remove All Labels", IconName::kLabel,
                                        CommandKind::RemoveAllLabels, "shift-y"));
            if (one) {
                out.push_back(palette_entry(74, "Remove Label and Next", IconName::kLabel,
                                            CommandKind::RemoveLabelNext, "["));
                out.push_back(palette_entry(75, "Remove Label and Previous", IconName::kLabel,
                                            CommandKind::RemoveLabelPrevious, "]"));
            }
            out.push_back(palette_entry(27, "Add or Remove Label", IconName::kLabel,
                                        CommandKind::Labels, "l",
                                        {"apply label", "labels", "tag"}));
            out.push_back(palette_entry(28, "Move", IconName::kLabel, CommandKind::Move, "v",
                                        {"move to label", "file conversation"}));
            out.push_back(palette_entry(20, every(stats.starred) ? "Remove Star" : "Star " + noun,
                                        IconName::kStar, CommandKind::Star, "s",
                                        {"toggle star", "favorite"}));
            const bool any_unread = stats.unread > 0;
            out.push_back(palette_entry(21, any_unread ? "Mark as Read" : "Mark as Unread",
                                        any_unread ? IconName::kMarkRead : IconName::kUnread,
                                        CommandKind::Read, "u"));
            if (every(stats.important))
                out.push_back(palette_entry(23, "Move to Other", IconName::kImportant,
                                            CommandKind::MoveToOther));
            else
                out.push_back(palette_entry(22, "Move to Important", IconName::kImportant,
                                            CommandKind::MoveToImportant));
            out.push_back(palette_entry(25, (every(stats.muted) ? "Unmute " : "Mute ") + noun,
                                        IconName::kMuted, CommandKind::Mute, "shift-m"));
            if (every(stats.spam)) {
                out.push_back(palette_entry(24, "Not Spam", IconName::kSpam, CommandKind::Spam, {},
                                            {"junk"}));
            } else {
                auto spam = palette_entry(24, "Mark as Spam", IconName::kSpam, CommandKind::Spam,
                                          "!", {"junk"});
                spam.quiet = spam.destructive = true;
                out.push_back(std::move(spam));
            }
            auto trash = palette_entry(19, "Trash " + noun, IconName::kTrash, CommandKind::Trash,
                                       "#", {"delete", "trash"});
            trash.quiet = trash.destructive = true;
            out.push_back(std::move(trash));
        }
        add_if_available(palette_entry(71, "Unsubscribe from Latest Message",
                                       IconName::kUnsubscribe, CommandKind::Unsubscribe, "cmd-u",
                                       {"newsletter", "unsubscribe"}));
        if (one)
            out.push_back(palette_entry(31, "Print Conversation / Save as PDF", IconName::kPrint,
                                        CommandKind::Print, "cmd-p", {"print", "pdf"}));
        add_if_available(palette_entry(91, "Load Earlier Messages", IconName::kChevronDown,
                                       CommandKind::LoadEarlierMessages, {},
                                       {"older messages", "show earlier"}));
        if (reader_shown && conversation.thread && !conversation.thread->thread.messages.empty()) {
            out.push_back(palette_entry(46, "Expand Message", IconName::kChevronDown,
                                        CommandKind::ExpandMessage, "o",
                                        {"toggle message", "earlier message"}));
            out.push_back(palette_entry(47, "Expand All Messages", IconName::kChevronDown,
                                        CommandKind::ExpandAllMessages, "shift-o",
                                        {"show all messages", "expand conversation"}));
        }
        set_section(out, 0, n <= 1 ? "Conversation" : "Conversations");

        out.push_back(palette_entry(0, "Compose", IconName::kCompose, CommandKind::Compose, "c",
                                    {"new message", "new email"}));
        const Snapshot* shown_list = current_list_snapshot();
        if (!reader_shown && shown_list && !shown_list->rows.empty()) {
            out.push_back(palette_entry(42, "Select All From Here", IconName::kCheckboxOn,
                                        CommandKind::CheckFromHere, "cmd-a"));
            out.push_back(palette_entry(36, "Select All", IconName::kCheckboxOn,
                                        CommandKind::CheckAll, "cmd-shift-a",
                                        {"select all conversations"}));
        }
        if (!reader_shown && !list.checked.empty())
            out.push_back(palette_entry(104, "Clear Selection", IconName::kCheckbox,
                                        CommandKind::ClearSelection, "escape",
                                        {"select none", "deselect all"}));
        if (list.folder != "Scheduled" && list.folder != "Drafts") {
            out.push_back(
                palette_entry(60, search.unread_only ? "Clear Unread Filter" : "Show Unread Only",
                              IconName::kUnread, CommandKind::FilterUnread, "shift-u"));
            out.push_back(palette_entry(
                61, search.starred_only ? "Clear Starred Filter" : "Show Starred Only",
                IconName::kStar, CommandKind::FilterStarred, "shift-s"));
            out.push_back(palette_entry(
                62,
                search.attachments_only ? "Clear Attachments Filter" : "Show Only with Attachments",
                IconName::kAttach, CommandKind::FilterAttachments));
            if (search.unread_only || search.starred_only || search.attachments_only)
                out.push_back(palette_entry(103, "Clear Filters", IconName::kFilter,
                                            CommandKind::ClearFilters, {},
                                            {"reset filters", "clear search filters"}));
        }
    }

    // Mail-wide entries.
    add_if_available(palette_entry(101, "Refresh Mail", IconName::kRefresh, CommandKind::Refresh,
                                   {}, {"sync", "check mail", "get new mail"}));
    add_if_available(palette_entry(102, "New Label", IconName::kAdd, CommandKind::NewLabel, {},
                                   {"create label", "add label"}));
    out.push_back(palette_entry(32, "Search", IconName::kSearch, CommandKind::Search, "/",
                                {"search mail", "find"}));
    const bool undo_toast = toast_offers_action();
    const std::string_view undo_key = undo_toast ? "cmd-z" : "z";
    if (shown_notice() == notices::NoticeKind::Discard) {
        out.push_back(palette_entry(112, "Undo Discard", IconName::kBack, CommandKind::UndoDiscard,
                                    undo_key));
    } else if (snapshot &&
               (snapshot->undo_label || snapshot->pending_send || snapshot->undo_send)) {
        const bool send = snapshot->pending_send || snapshot->undo_send;
        out.push_back(palette_entry(26, send ? "Undo Send" : "Undo", IconName::kBack,
                                    CommandKind::Undo, undo_key));
    }
    for (auto& choice : out) {
        if (choice.section.empty())
            choice.section = "Mail";
    }

    // Go To.
    std::size_t from = out.size();
    for (const auto& folder : kFolderEntries) {
        PaletteChoice choice;
        choice.id = "folder:" + std::string(folder.name);
        choice.title = std::string(folder.title);
        choice.icon = folder.icon;
        choice.shortcut = folder.shortcut;
        out.push_back(std::move(choice));
    }
    const auto has_split = [&](std::string_view id) {
        return snapshot &&
               std::any_of(snapshot->split_options.begin(), snapshot->split_options.end(),
                           [&](const auto& o) { return o.id == id; });
    };
    if (has_split("Important"))
        out.push_back(palette_entry(111, "Go to Important", IconName::kImportant,
                                    MailCommand::split("Important"), "1", {"important split"}));
    if (!snapshot || snapshot->split_options.empty() || has_split("Other"))
        out.push_back(palette_entry(44, "Go to Other", IconName::kInbox,
                                    MailCommand::split("Other"), "g o", {"other split"}));
    if (snapshot) {
        for (const auto& option : snapshot->split_options) {
            if (!option.id.starts_with("custom:"))
                continue;
            auto choice =
                palette_entry(0, "Go to " + option.name, IconName::kInbox,
                              MailCommand::split(option.id), {}, {"split", "inbox split"});
            choice.id = "command:split:" + option.id;
            out.push_back(std::move(choice));
        }
    }
    out.push_back(palette_entry(45, "Go to Label", IconName::kLabel, CommandKind::BrowseLabels,
                                "g l", {"browse labels", "open label"}));
    set_section(out, from, "Go To");

    // View.
    from = out.size();
    const bool sidebar_shown = drawer.open || (window_width >= 900 && !sidebar_pane.hidden);
    out.push_back(palette_entry(105, sidebar_shown ? "Hide Sidebar" : "Show Sidebar",
                                IconName::kSidebar, CommandKind::ToggleSidebar, "ctrl-cmd-s",
                                {"toggle sidebar", "mailboxes"}));
    out.push_back(palette_entry(106,
                                context.show_details ? "Hide Details Panel" : "Show Details Panel",
                                IconName::kContextPanel, CommandKind::ToggleContextPanel, {},
                                {"toggle details", "context panel", "contact panel"}));
    set_section(out, from, "View");

    // Accounts.
    from = out.size();
    if (snapshot) {
        for (std::size_t i = 0; i < snapshot->accounts.size(); ++i) {
            const auto& account = snapshot->accounts[i];
            if (account_id && account.id == *account_id)
                continue;
            PaletteChoice choice;
            choice.id = "account:" + account.id;
            choice.title = "Switch to " +
                           (account.mode == "demo" ? std::string("Demo Mailbox") : account.email);
            choice.icon = IconName::kAccount;
            choice.keywords = {"switch account"};
            if (i < kAccountShortcuts.size())
                choice.shortcut = kAccountShortcuts[i];
            out.push_back(std::move(choice));
        }
    }
    set_section(out, from, "Accounts");

    // Settings.
    from = out.size();
    for (const auto& s : kSettingsEntries) {
        MailCommand command(s.section.empty() ? CommandKind::SettingsPage
                                              : CommandKind::SettingsSection);
        command.text = std::string(s.page);
        command.second = std::string(s.section);
        Keywords keywords;
        for (const auto k : s.keywords) {
            if (!k.empty())
                keywords.push_back(k);
        }
        if (s.number == 14)
            keywords.push_back("download limits");
        out.push_back(palette_entry(s.number, std::string(s.title), s.icon, std::move(command), {},
                                    std::move(keywords)));
    }
    set_section(out, from, "Settings");

    // Appearance.
    from = out.size();
    static constexpr std::array<std::pair<std::string_view, IconName>, 3> kModes{{
        {"Use Light Theme", IconName::kLight},
        {"Use Dark Theme", IconName::kDark},
        {"Use System Theme", IconName::kSystem},
    }};
    for (std::size_t m = 0; m < kModes.size(); ++m) {
        MailCommand command(CommandKind::ThemeMode);
        command.index = m;
        out.push_back(palette_entry(static_cast<unsigned>(8 + m), std::string(kModes[m].first),
                                    kModes[m].second, std::move(command)));
    }
    for (std::size_t t = 0; t < parvex_theme::builtin::kThemeCount; ++t) {
        const std::string_view id = parvex_theme::builtin::id(t);
        auto name = parvex_theme::builtin::name(id, false);
        if (!name)
            name = parvex_theme::builtin::name(id, true);
        MailCommand command(CommandKind::Theme);
        command.index = t;
        auto choice =
            palette_entry(0, "Use " + std::string(name.value_or(id)) + " Theme", IconName::kSwatch,
                          std::move(command), {}, {"color theme", "palette"});
        choice.id = "command:palette:" + std::string(id);
        out.push_back(std::move(choice));
    }
    set_section(out, from, "Appearance");

    // The account's kind.
    if (snapshot) {
        if (snapshot->mode == "gmail") {
            auto vacation = palette_entry(37, "Out of Office in Gmail", IconName::kSettings,
                                          CommandKind::VacationSettings);
            vacation.section = "Settings";
            out.push_back(std::move(vacation));
            if (snapshot->cache_status.can_load_more) {
                auto older = palette_entry(7, "Load Older Mail", IconName::kChevronDown,
                                           CommandKind::LoadOlderMail);
                older.section = "Mail";
                out.push_back(std::move(older));
            }
        }
        if (snapshot->mode == "demo") {
            for (const bool unconfirmed : {false, true}) {
                MailCommand command(CommandKind::DemoNextDelivery);
                command.flag = unconfirmed;
                auto demo = palette_entry(
                    unconfirmed ? 77 : 76,
                    unconfirmed ? "Make Next Send Unconfirmed" : "Make Next Send Fail",
                    IconName::kSend, std::move(command), {},
                    {"demo", unconfirmed ? "unconfirmed delivery" : "delivery failure"});
                demo.section = "Demo";
                out.push_back(std::move(demo));
            }
        }
    }

    // Help.
    from = out.size();
    out.push_back(palette_entry(43, "Keyboard Shortcuts", IconName::kKeyboard, CommandKind::Help,
                                "?", {"help"}));
    out.push_back(palette_entry(107, "About Parvex", IconName::kSettings, CommandKind::About, {},
                                {"version", "licenses", "about"}));
    out.push_back(palette_entry(109, "Privacy Policy", IconName::kOpenWeb,
                                CommandKind::PrivacyPolicy, {}, {"privacy"}));
    out.push_back(palette_entry(110, "Contact Support", IconName::kMessage,
                                CommandKind::ContactSupport, {}, {"support", "feedback"}));
    set_section(out, from, "Help");

    // What may run now, and nothing while the account changes.
    if (changing_account())
        return {};
    std::erase_if(out, [&](const PaletteChoice& c) {
        if (bulk)
            return !c.command || !bulk_command(c.command->kind) || !command_available(*c.command);
        return c.command && !command_available(*c.command);
    });
    return list_out;
}

// ---- the open palette ----

void MailApp::show_commands() {
    prefix_at.reset();
    if (changing_account() || modal_open() ||
        (picker && picker->mode == commands::Picker::Mode::Commands))
        return;
    hide_html();
    clear_hover_target();
    auto opened = std::make_shared<commands::Picker>();
    opened->mode = commands::Picker::Mode::Commands;
    opened->title = "Commands";
    const bool many = !composer && !reader_shown && list.checked.size() > 1;
    opened->context_label =
        many ? std::to_string(list.checked.size()) + " conversations selected" : "Commands";
    opened->focus_pending = true;
    picker = std::move(opened);
    redraw();
}

std::vector<PaletteChoice> MailApp::palette_rows() const {
    if (!picker || picker->mode != commands::Picker::Mode::Commands)
        return {};
    return commands::filter_palette_choices(palette_entries(), picker->query);
}

void MailApp::set_palette_query(std::string query) {
    if (!picker || picker->query == query)
        return;
    picker->query = std::move(query);
    ++picker->query_sequence;
    picker->highlighted.reset();  // the best match leads
    ++picker->redraws;
    redraw();
}

void MailApp::move_palette_highlight(int step) {
    if (!picker)
        return;
    const auto rows = palette_rows();
    if (rows.empty())
        return;
    const auto n = static_cast<std::ptrdiff_t>(rows.size());
    std::ptrdiff_t at = 0;
    if (picker->highlighted) {
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [&](const auto& r) { return r.id == *picker->highlighted; });
        at = it == rows.end() ? 0 : it - rows.begin();
    }
    at = ((at + step) % n + n) % n;
    picker->highlighted = rows[static_cast<std::size_t>(at)].id;
    ++picker->redraws;
    redraw();
}

void MailApp::highlight_palette_row(std::string id) {
    if (!picker || picker->highlighted == id)
        return;
    picker->highlighted = std::move(id);
    ++picker->redraws;
    redraw();
}

void MailApp::choose_palette_row(std::optional<std::string> id) {
    if (!picker)
        return;
    const auto rows = palette_rows();
    if (!id) {
        // The highlighted row when it is still listed, else the first.
        const auto it =
            picker->highlighted
                ? std::find_if(rows.begin(), rows.end(),
                               [&](const auto& r) { return r.id == *picker->highlighted; })
                : rows.end();
        if (it != rows.end())
            id = it->id;
        else if (!rows.empty())
            id = rows.front().id;
    }
    // Chosen from a fresh build: an entry that is no longer offered does nothing.
    const auto entries = palette_entries();
    const auto chosen = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto& e) { return id && e.id == *id; });
    close_picker();
    if (chosen == entries.end())
        return;
    if (chosen->command) {
        run_command(*chosen->command);
    } else if (chosen->id.starts_with("folder:")) {
        go_to_folder(chosen->id.substr(7));
    } else if (chosen->id.starts_with("account:")) {
        const std::string account = chosen->id.substr(8);
        if (account != account_id.value_or(""))
            switch_account(account);
    }
    redraw();
}

void MailApp::close_picker() {
    if (!picker)
        return;
    picker.reset();
    ports_.window.focus(focus.main);
    redraw();
}

void MailApp::show_help() {
    if (changing_account() || modal_open())
        return;
    hide_html();
    help_open = true;
    redraw();
}

}  // namespace parvex_client::app
