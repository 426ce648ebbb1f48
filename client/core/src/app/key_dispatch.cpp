// The mailbox's actions reaching MailApp: which actions the mailbox takes while it is shown, and
// the single-key mail commands turned into commands of the command set.
#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "parvex_client/app/actions.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using commands::CommandKind;
using commands::MailCommand;

struct MailboxAction {
    std::string_view name;
    void (MailApp::*handle)();
};

// The mailbox's action listeners, in the order they are registered.
constexpr std::array<MailboxAction, 18> kMailboxActions{{
    {actions::kCommands, &MailApp::show_commands},
    {actions::kSettingsAction, &MailApp::show_settings},
    {actions::kNextMail, &MailApp::next_mail},
    {actions::kPreviousMail, &MailApp::previous_mail},
    {actions::kArchiveMail, &MailApp::archive_mail},
    {actions::kReplyMail, &MailApp::reply_mail},
    {actions::kComposeMail, &MailApp::compose_mail},
    {actions::kSaveDraft, &MailApp::save_action},
    {actions::kQuit, &MailApp::quit},
    {actions::kSendMessage, &MailApp::send_message},
    {actions::kMenuSearch, &MailApp::menu_search},
    {actions::kMenuMailboxes, &MailApp::menu_mailboxes},
    {actions::kToggleSidebar, &MailApp::menu_toggle_sidebar},
    {actions::kMenuRefresh, &MailApp::menu_refresh},
    {actions::kMenuShortcuts, &MailApp::menu_shortcuts},
    {actions::kMinimizeWindow, &MailApp::minimize_window},
    {actions::kZoomWindow, &MailApp::zoom_window},
    {actions::kCloseWindow, &MailApp::close_window},
}};

}  // namespace

bool MailApp::mailbox_shown() const {
    return snapshot && !connect::needs_sign_in(*snapshot);
}

bool MailApp::capture_mailbox_action(const keys::Action& action, const WindowFacts& facts) {
    // Confirming a dialog arms the focus restore before the dialog's own handling closes it.
    if (action.name == actions::kConfirm && mailbox_shown()) {
        window_facts = facts;
        await_focus_restore();
    }
    return false;
}

bool MailApp::handle_mailbox_action(const keys::Action& action, const WindowFacts& facts) {
    if (!mailbox_shown())
        return false;
    if (action.name == actions::kDispatchCommand)
        return dispatch_command(action.argument, facts);
    auto it = std::find_if(kMailboxActions.begin(), kMailboxActions.end(),
                           [&](const MailboxAction& a) { return a.name == action.name; });
    if (it == kMailboxActions.end())
        return false;
    window_facts = facts;
    UpdateScope update(*this);
    (this->*(it->handle))();
    return true;
}

bool MailApp::action_enabled(std::string_view name) const {
    const actions::ActionInfo* info = actions::find_action(name);
    if (info == nullptr)
        return false;
    switch (info->handler) {
        case actions::Handler::MailApp:
            // Quitting also works where no mailbox is shown (its application-wide handler).
            return name == actions::kQuit || mailbox_shown();
        case actions::Handler::Application:
        case actions::Handler::SearchPanel:
            return true;
        case actions::Handler::Nobody:
            return false;
    }
    return false;
}

bool MailApp::toast_offers_action() const {
    if (shown_notice() == notices::NoticeKind::None)
        return false;
    const auto& actions = toast_presentation(true).second.actions;
    return std::any_of(actions.begin(), actions.end(),
                       [](const auto& a) { return a.kind == toast::ToastActionKind::Undo; });
}

bool MailApp::dispatch_command(std::string_view name, const WindowFacts& facts) {
    window_facts = facts;
    UpdateScope update(*this);
    const bool row_focused = std::any_of(list.row_focus.begin(), list.row_focus.end(),
                                         [&](const auto& e) { return e.second == facts.focused; });
    KeyCommandFacts f;
    f.reader_open = reader_shown;
    if (snapshot)
        f.default_reply_all = snapshot->preferences.default_reply_all;
    f.focus_test = open_key_focus_test;
    f.focus_elsewhere = facts.has_focus && facts.focused != focus.main && !row_focused;
    f.first_search_filter_focused = !search.filter_focus.empty() && facts.has_focus &&
                                    facts.focused == search.filter_focus.front();
    f.mailbox_focused = facts.focused == focus.main;
    f.inbox_shown = list.folder == "Inbox";
    f.composer_open = composer.has_value();
    f.search_open = search.active;
    f.undo_toast = toast_offers_action();
    f.prefix_open = prefix_open(prefix_at, now());

    using Kind = KeyCommandOutcome::Kind;
    const KeyCommandOutcome outcome = key_command(name, f);
    switch (outcome.kind) {
        case Kind::Run:
            run_shortcut(outcome.command);
            break;
        case Kind::FocusNext:
        case Kind::FocusPrevious:
            if (auto error = ports_.window.move_focus(outcome.kind == Kind::FocusNext)) {
                report_error("Focus navigation unavailable: " + *error);
                redraw();
            }
            break;
        case Kind::FocusSearch:
            ports_.window.focus(search.input_focus);
            break;
        case Kind::PassOn:
        case Kind::Nothing:
            break;
    }
    return outcome.handled();
}

void MailApp::run_shortcut(MailCommand command) {
    clear_menu_hover(false);
    reconcile_hover_target();
    // The row under a resting pointer is the command's target for this one run.
    std::optional<std::string> target;
    const Snapshot* current = current_list_snapshot();
    const bool selection = !list.checked.empty() || list.check_mode;
    if (!reader_shown && current && !composer && !drawer.open && !changing_account() &&
        !modal_open() && !list.hover_paused && (command.kind == CommandKind::Check || !selection) &&
        list.hovered && pointer_row() == list.hovered) {
        const auto& rows = rows_shown();
        if (std::any_of(rows.begin(), rows.end(),
                        [&](const auto& row) { return row.id == *list.hovered; }))
            target = list.hovered;
    }
    list.command_row = target;
    list.pointer_command = false;
    run_command(std::move(command));
    list.command_row.reset();
}

}  // namespace parvex_client::app
