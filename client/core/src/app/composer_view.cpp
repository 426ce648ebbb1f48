// The composer view's controls: what its header, rows and footer do to the composer, and the
// send later that waits for the draft to be saved.
#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {

composer::ComposerView MailApp::composer_view(const composer::CardGeometry& geometry) const {
    return composer::composer_view(*this, geometry);
}

void MailApp::discard_composer() {
    if (!composer || composer->deleting)
        return;
    composer->deleting = true;
    close_composer();
    redraw();
}

void MailApp::toggle_composer_details() {
    if (!composer || !composer_edit_gate())
        return;
    composer->recipients_expanded = !composer->recipients_expanded;
    composer_details_shown = composer->recipients_expanded;
    if (composer->recipients_expanded) {
        const auto handle = composer->input(composer::RecipientField::To).focus;
        window_focus = handle;
        ports_.window.focus(handle);
    } else {
        focus_composer_body();
    }
    redraw();
}

void MailApp::open_composer_full_page() {
    if (!composer || !composer_edit_gate())
        return;
    composer->full_page = true;
    composer_page_scroll = 0;
    focus_composer_body();
    redraw();
}

void MailApp::composer_back_to_conversation() {
    if (!composer || !composer_edit_gate())
        return;
    composer->full_page = false;
    focus_composer_body();
    redraw();
}

void MailApp::reveal_composer_field(composer::RecipientField field) {
    if (!composer)
        return;
    if (field == composer::RecipientField::Cc)
        composer->show_cc = true;
    if (field == composer::RecipientField::Bcc)
        composer->show_bcc = true;
    const auto handle = composer->input(field).focus;
    window_focus = handle;
    ports_.window.focus(handle);
    redraw();
}

void MailApp::set_composer_from_picker(bool open) {
    if (!composer)
        return;
    composer->from_picker_open = open;
    if (open) {
        composer->snippet_picker_open = false;
        composer->suggestions.reset();
    }
    redraw();
}

void MailApp::choose_composer_from(const std::string& email) {
    if (!composer)
        return;
    composer->content.from = email;
    composer->from_picker_open = false;
    draft_changed();
}

void MailApp::open_composer_time(bool send_later) {
    if (!composer || !account_id || composer->account_id != *account_id)
        return;
    if (send_later
            ? !composer_edit_gate() || composer->sync != composer::SyncState::Idle || !connected
            : !composer_edit_gate())
        return;
    open_time_picker(
        composer->account_id,
        search::TimeTarget{
            search::TimeTarget::Kind::Composer, false, {}, composer->draft_id, send_later},
        parvex_protocol::snapshot::ReminderRule::Always);
}

void MailApp::schedule_composer(std::int64_t at) {
    if (!composer || composer->request_in_flight || composer->queued || composer->pending_action)
        return;
    composer->body.freeze();
    composer->pending_action = composer::PendingAction::Schedule;
    composer->pending_at = at;
    if (composer->saved())
        composer_saved();
    else
        save_draft();
    redraw();
}

void MailApp::remove_composer_reminder() {
    if (!composer || !composer->content.reminder)
        return;
    composer->content.reminder.reset();
    draft_changed();
}

}  // namespace parvex_client::app
