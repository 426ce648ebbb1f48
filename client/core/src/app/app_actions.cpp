// What MailApp does with the application's and the menu's actions while a mailbox is shown.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using commands::CommandKind;
using commands::MailCommand;

// Below this width the sidebar is a drawer over the content.
constexpr double kDockedSidebarWidth = layout::kDockBreakpoint;

}  // namespace

void MailApp::archive_mail() {
    // A confirmation dialog keeps "e" from archiving behind it.
    if (!modal_open())
        run_shortcut(CommandKind::Done);
}

void MailApp::reply_mail() {
    run_shortcut(CommandKind::Reply);
}

void MailApp::compose_mail() {
    // An open composer with unsaved edits is kept, not replaced by an empty one.
    if (composer && !composer->saved()) {
        ports_.window.focus(focus.composer_body);
        return;
    }
    open_draft(std::nullopt);
}

void MailApp::compose_message(std::string_view mode) {
    const auto thread = action_thread_id();
    // A reply to the open conversation lands on its quick reply when that holds something.
    if ((mode == "reply" || mode == "reply-all") && thread) {
        if (const auto key = quick_reply_key(); key && key->second == *thread) {
            if (quick_reply_has_active_draft()) {
                set_quick_reply_mode(mode == "reply-all");
                submit_quick_reply(false);
                return;
            }
            if (const auto row = quick_reply_resumes()) {
                open_draft(row->id);
                return;
            }
        }
    }
    if (!thread || !account_id || (composer && !composer->saved()))
        return;
    // The reply opens at once with its own editor; the engine's draft completes it.
    begin_reply(*thread, mode);
    if (!composer)
        return;
    const std::uint64_t number = ++draft_generation;
    parvex_protocol::drafts::DraftCreateParams params;
    params.account_id = *account_id;
    params.thread_id = *thread;
    params.mode = std::string(mode);
    params.format = "html";
    request("draft.create", params,
            Intent::ComposeDraft{*account_id, std::nullopt, std::nullopt, number, {}, true});
}

void MailApp::send_message() {
    // Uncommitted input-method text keeps the key.
    if (input_preedit)
        return;
    // Behind a dialog only the composer's own time picker lets the key through.
    if (modal_open()) {
        const bool composer_time = time_picker && composer &&
                                   time_picker->target.kind == search::TimeTarget::Kind::Composer &&
                                   time_picker->target.draft_id == composer->draft_id;
        if (!composer_time)
            return;
    }
    // The quick reply's text area has the focus: the key sends the quick reply.
    if (const auto* reply = open_quick_reply(); reply && reply->focused && quick_reply_drawn()) {
        submit_quick_reply(true);
        return;
    }
    send_composer_message();
}

void MailApp::save_action() {
    save_draft();
    if (reader_shown && selected && account_id) {
        const composer::QuickReplyKey key{*account_id, *selected};
        if (quick_replies.contains(key))
            flush_quick_reply_inner(key, false, true);
    }
}

void MailApp::next_mail() {
    navigate(1);
}

void MailApp::previous_mail() {
    navigate(-1);
}

void MailApp::show_settings() {
    show_settings_page("appearance", "general");
}

void MailApp::show_settings_page(std::string_view section, std::string_view page) {
    if (changing_account())
        return;
    // Section names compare exactly; any other name, "appearance" among them, is Appearance.
    using settings::SettingsSection;
    auto target = SettingsSection::Appearance;
    if (section == "accounts")
        target = SettingsSection::Accounts;
    else if (section == "writing")
        target = SettingsSection::Writing;
    else if (section == "mail")
        target = SettingsSection::Mail;
    else if (section == "advanced")
        target = SettingsSection::Advanced;
    else if (section == "about")
        target = SettingsSection::About;
    settings_panel.set_page(target, page.empty() ? settings::kGeneralPage : page);
    ports_.platform.open_settings(section, page);
    redraw();
}

void MailApp::quit() {
    if (!request_close())
        return;
    // A quit the desktop asked for and the client deferred ends the program when released.
    if (!ports_.platform.finish_deferred_quit())
        ports_.platform.quit();
}

void MailApp::menu_search() {
    run_command(CommandKind::Search);
}

void MailApp::menu_refresh() {
    run_command(CommandKind::Refresh);
}

void MailApp::menu_shortcuts() {
    run_command(CommandKind::Help);
}

void MailApp::menu_toggle_sidebar() {
    toggle_sidebar_with(false);
}

void MailApp::menu_mailboxes() {
    if (changing_account() || modal_open())
        return;
    // The width of the window now decides, as the menu item was chosen in it.
    if (window_facts.width < kDockedSidebarWidth) {
        if (!drawer.open) {
            drawer.open = true;
            drawer.slide.reset();
            drawer.remembered = focus.main;
        }
    } else if (sidebar_pane.hidden) {
        sidebar_pane.hidden = false;
        sidebar_pane.slide.reset();
        sidebar.set_pane(sidebar_pane);
    }
    picker.reset();
    // Moving the focus into the sidebar also takes it from the message bodies.
    ports_.window.focus(drawer.open ? drawer.focus : sidebar_focus);
    redraw();
}

void MailApp::minimize_window() {
    ports_.window.minimize();
}

void MailApp::zoom_window() {
    ports_.window.zoom();
}

void MailApp::close_window() {
    if (auto error = ports_.window.hide()) {
        report_error(*error);
        redraw();
    }
}

}  // namespace parvex_client::app
