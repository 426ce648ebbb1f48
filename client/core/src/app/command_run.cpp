// Running commands of the command set: the gates every command passes (the "g" prefix, a waiting
// sign-in, an open dialog, commands that need one conversation) and the commands of the mailbox
// keys carried out by MailApp's operations. Commands whose operations belong to views not built
// here (pickers, help, the reader's menus, the composer's fields) do nothing yet.
#include <algorithm>
#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

using commands::CommandKind;
using commands::MailCommand;

// With the prefix open, "g" and these keys name folders and pickers instead.
MailCommand after_prefix(MailCommand command) {
    switch (command.kind) {
        case CommandKind::Done:
            return MailCommand::folder("Archive");
        case CommandKind::Trash:
            return MailCommand::folder("Trash");
        case CommandKind::Star:
            return MailCommand::folder("Starred");
        case CommandKind::Spam:
            return MailCommand::folder("Spam");
        case CommandKind::Labels:
            return MailCommand(CommandKind::BrowseLabels);
        case CommandKind::Snooze:
            return MailCommand::folder("Reminders");
        default:
            return command;
    }
}

// Commands that act on exactly one conversation.
bool needs_one_conversation(CommandKind kind) {
    const auto n = static_cast<unsigned>(kind);
    switch (kind) {
        case CommandKind::Reply:
        case CommandKind::ReplyAll:
        case CommandKind::Forward:
        case CommandKind::RemoveLabelNext:
        case CommandKind::RemoveLabelPrevious:
        case CommandKind::Print:
        case CommandKind::Unsubscribe:
        case CommandKind::Open:
            return true;
        default:
            return n >= static_cast<unsigned>(CommandKind::BlockSender) &&
                   n <= static_cast<unsigned>(CommandKind::InviteReply);
    }
}

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

std::string MailApp::done_action(const std::vector<std::string>& targets) const {
    if (blank(search.query)) {
        if (list.folder == "Trash" || list.folder == "Spam")
            return "restore";
        return list.folder == "Archive" ? "not-done" : "archive";
    }
    // In a search, a conversation that lives only in Trash or Spam is restored.
    if (targets.empty())
        return "archive";
    for (const auto& id : targets) {
        auto row = field_triage_row(id);
        if (!row || row->draft_only || row->has_active_messages)
            return "archive";
    }
    return "restore";
}

void MailApp::run_command(MailCommand command) {
    if (prefix_open(prefix_at, now())) {
        command = after_prefix(std::move(command));
        prefix_at.reset();
    }
    // A waiting sign-in takes no command; Escape cancels it.
    if (connection.sign_in &&
        connection.sign_in->phase.kind == connect::ConnectionPhase::Kind::Waiting) {
        if (command.kind == CommandKind::Escape)
            cancel_sign_in();
        return;
    }
    // The keyboard help is modal from the moment it opens, before the window reports its layer.
    if ((modal_open() || help_open) && command.kind != CommandKind::Escape)
        return;
    if (!reader_shown && list.checked.size() > 1 && needs_one_conversation(command.kind)) {
        report_error("Select one conversation");
        redraw();
        return;
    }
    // What may not run now does nothing and says nothing.
    if (!command_available(command))
        return;
    if (run_mailbox_command(command))
        redraw();
}

bool MailApp::run_mailbox_command(const MailCommand& command) {
    const std::vector<std::string> targets = target_ids();
    const auto stats = [&] {
        return stats_for_ids(std::set<std::string>(targets.begin(), targets.end()));
    };
    const auto all = [&](std::uint64_t count) {
        return !targets.empty() && count == targets.size();
    };
    switch (command.kind) {
        case CommandKind::RemoveLabel:
            remove_labels(false, notices::RemovalStep::Stay);
            break;
        case CommandKind::RemoveLabelNext:
            remove_labels(false, notices::RemovalStep::Next);
            break;
        case CommandKind::RemoveLabelPrevious:
            remove_labels(false, notices::RemovalStep::Previous);
            break;
        case CommandKind::RemoveAllLabels:
            remove_labels(true, notices::RemovalStep::Stay);
            break;
        case CommandKind::Done:
            triage(done_action(targets));
            break;
        case CommandKind::NotDone:
            triage(done_action(targets) == "restore" ? "restore" : "not-done");
            break;
        case CommandKind::Trash:
            triage("trash");
            break;
        case CommandKind::Star:
            triage(all(stats().starred) ? "unstar" : "star");
            break;
        case CommandKind::Read:
            triage(targets_unread(targets) ? "read" : "unread");
            break;
        case CommandKind::MoveToImportant:
            triage("important");
            break;
        case CommandKind::MoveToOther:
            triage("other");
            break;
        case CommandKind::Spam:
            triage(all(stats().spam) ? "not-spam" : "spam");
            break;
        case CommandKind::Mute:
            triage(all(stats().muted) ? "unmute" : "mute");
            break;
        case CommandKind::Compose:
            compose_mail();
            break;
        case CommandKind::Reply:
        case CommandKind::ReplyAll:
        case CommandKind::Forward:
            compose_message(command.kind == CommandKind::Reply      ? "reply"
                            : command.kind == CommandKind::ReplyAll ? "reply-all"
                                                                    : "forward");
            break;
        case CommandKind::Print:
            start_print();
            break;
        case CommandKind::LoadEarlierMessages:
            load_earlier_messages();
            break;
        case CommandKind::Snooze:
        case CommandKind::Remind:
            open_mailbox_time(command.kind == CommandKind::Remind);
            break;
        case CommandKind::Labels:
            show_label_picker(commands::Picker::Mode::Label);
            break;
        case CommandKind::Move:
            show_label_picker(commands::Picker::Mode::Move);
            break;
        case CommandKind::BrowseLabels:
            show_label_picker(commands::Picker::Mode::GoTo);
            break;
        case CommandKind::Back:
            go_back();
            break;
        case CommandKind::Next:
        case CommandKind::Previous:
            navigate(command.kind == CommandKind::Next ? 1 : -1);
            break;
        case CommandKind::Check:
            check_command();
            break;
        case CommandKind::CheckFromHere:
        case CommandKind::CheckAll:
            if (!current_list_snapshot())
                return false;
            select_whole_view(command.kind == CommandKind::CheckFromHere ? effective_thread_id()
                                                                         : std::nullopt);
            break;
        case CommandKind::ExtendNext:
        case CommandKind::ExtendPrevious:
            if (!current_list_snapshot())
                return false;
            extend_checked(command.kind == CommandKind::ExtendNext ? 1 : -1);
            break;
        case CommandKind::ClearSelection:
            list.clear_checked();
            break;
        case CommandKind::NextSplit:
        case CommandKind::PreviousSplit:
            step_split(command.kind == CommandKind::NextSplit);
            break;
        case CommandKind::Split:
            if (snapshot &&
                std::none_of(snapshot->split_options.begin(), snapshot->split_options.end(),
                             [&](const auto& o) { return o.id == command.text; }))
                return false;
            go_to(Navigation::split(command.text));
            break;
        case CommandKind::Folder:
            go_to_folder(command.text);
            break;
        case CommandKind::Account:
            if (snapshot && command.index < snapshot->accounts.size() &&
                snapshot->accounts[command.index].id != account_id.value_or(""))
                switch_account(snapshot->accounts[command.index].id);
            break;
        case CommandKind::Open:
            if (auto id = action_row_id())
                open_list_row_with(*id, false);
            break;
        case CommandKind::Undo:
            // What a toast offers comes first; else the engine undoes its latest change.
            if (!undo_shown_toast()) {
                list.provisional.clear();
                account_request("mail.undo", Intent::Mutation{}, account_parts::Undo{});
            }
            break;
        case CommandKind::Refresh:
            account_request("mail.refresh", Intent::Mutation{}, account_parts::AccountOnly{});
            break;
        case CommandKind::LoadOlderMail:
            account_request("cache.loadOlder", Intent::Mutation{}, account_parts::AccountOnly{});
            break;
        case CommandKind::Search:
            return open_search();
        case CommandKind::Prefix:
            prefix_at = now();
            break;
        case CommandKind::Help:
            show_help();
            break;
        case CommandKind::FilterUnread:
            set_view_filters(!search.unread_only, search.starred_only, search.attachments_only);
            break;
        case CommandKind::FilterStarred:
            set_view_filters(search.unread_only, !search.starred_only, search.attachments_only);
            break;
        case CommandKind::FilterAttachments:
            set_view_filters(search.unread_only, search.starred_only, !search.attachments_only);
            break;
        case CommandKind::ClearFilters:
            set_view_filters(false, false, false);
            break;
        case CommandKind::Escape:
            return escape_command();
        default:
            break;
    }
    return true;
}

bool MailApp::targets_unread(const std::vector<std::string>& targets) {
    // The open conversation's delayed mark-read gives way to the user's own choice.
    if (reader_shown)
        conversation.mark_read_task.reset();
    if (conversation.thread && targets.size() == 1 &&
        targets.front() == conversation.thread->thread.id)
        return open_thread_unread();
    return stats_for_ids(std::set<std::string>(targets.begin(), targets.end())).unread > 0;
}

void MailApp::check_command() {
    const bool from_target = list.command_row.has_value();
    const std::optional<std::string> id = from_target ? list.command_row : effective_thread_id();
    if (!id)
        return;
    toggle_checked(*id);
    if (!from_target)
        selected = id;
}

void MailApp::extend_checked(std::int64_t step) {
    // The list cursor is the selected row.
    const std::optional<std::string> before = selected;
    navigate(step);
    const auto add = [&](const std::optional<std::string>& id) {
        if (id && !id->starts_with("draft:") && !list.checked.contains(*id))
            toggle_checked(*id);
    };
    add(before);
    list.check_mode = false;
    add(selected);
}

void MailApp::step_split(bool next) {
    if (reader_shown || composer || !snapshot || snapshot->split_options.empty())
        return;
    const auto& options = snapshot->split_options;
    const std::size_t n = options.size();
    std::size_t p = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (options[i].id == list.split)
            p = i;
    }
    change_split(options[next ? (p + 1) % n : (p + n - 1) % n].id);
}

bool MailApp::open_search() {
    // A message being handed to the engine first: the search opens after it.
    if (held_by_send([](MailApp& app) { app.run_command(CommandKind::Search); }))
        return false;
    leave_quick_reply();
    reader_shown = false;
    ++list_generation;
    list.clear_checked();
    hide_html();
    thread_list.search_open = true;
    resolve_recent_people();
    ports_.window.focus(search.input_focus);
    redraw();
    return true;
}

void MailApp::close_search() {
    // Back to the folder the search was opened from; leaving clears the query, the search and
    // the search field.
    set_folder(search.return_folder.value_or(list.folder));
    ports_.window.focus(focus.main);
}

bool MailApp::escape_command() {
    if (picker || help_open) {
        // The palette and the keyboard help are the innermost dialogs.
        picker.reset();
        help_open = false;
    } else if (time_picker) {
        // The time picker's dialog shows while the slot holds it: emptying it closes the dialog.
        dismiss_time_picker();
    } else if (modal_open()) {
        ports_.window.close_dialog();
    } else if (drawer.open) {
        close_drawer_with(false);
        return false;
    } else if (composer) {
        close_composer();
    } else if (reader_shown) {
        go_back();
    } else if (!list.checked.empty() || list.check_mode) {
        list.clear_checked();
    } else if (search.active || !search.query.empty() || thread_list.search_open) {
        close_search();
    } else {
        ++list_generation;
        list.clear_checked();
        selected.reset();
    }
    ports_.window.focus(focus.main);
    return true;
}

}  // namespace parvex_client::app
