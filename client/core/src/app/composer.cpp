// The composer's life in MailApp: opening drafts, replies started locally, the save cycle, safe
// close, and recovery after trouble with the engine. A composer never loses typing: it closes only
// once the engine confirmed the latest text, and every save names the version it was built on.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using composer::RecipientField;
using composer::SyncState;

constexpr std::chrono::milliseconds kAutosaveQuiet{500};
constexpr std::size_t kMaxBodyBytes = 204'800;

bool blank_address(std::string_view text) {
    for (char32_t c : composer::utf8_to_u32(text)) {
        if (!composer::is_white_space(c))
            return false;
    }
    return true;
}

}  // namespace

// ---- the edit gate ----

bool MailApp::replacing_request_pending() const {
    if (!composer)
        return false;
    return std::any_of(intents.begin(), intents.end(), [&](const auto& entry) {
        const auto* create = entry.second.template get<Intent::ComposeDraft>();
        return create && create->open_draft_id && *create->open_draft_id == composer->draft_id;
    });
}

bool MailApp::composer_edit_gate() const {
    return composer && !composer->request_in_flight && !composer->pending_action &&
           !composer->deleting && !connection.switch_transition && !window_close_requested &&
           !pending_new_draft && !replacing_request_pending() && !connection.pending_switch &&
           !(connection.sign_in && !connection.sign_in->started) && !composer->closing;
}

bool MailApp::composer_editable() const {
    return composer_edit_gate() && composer->body.has_ready_editor();
}

bool MailApp::finishing_waits() const {
    return window_close_requested || pending_new_draft || replacing_request_pending() ||
           connection.pending_switch || (connection.sign_in && !connection.sign_in->started) ||
           (composer && composer->closing);
}

bool MailApp::composer_finishing() const {
    const bool replacing = std::any_of(intents.begin(), intents.end(), [](const auto& entry) {
        const auto* create = entry.second.template get<Intent::ComposeDraft>();
        return create && create->open_draft_id.has_value();
    });
    return quit_pending || pending_new_draft || replacing || connection.pending_switch ||
           (connection.sign_in && !connection.sign_in->started) || (composer && composer->closing);
}

void MailApp::focus_composer_body() {
    if (!composer || window_focus == composer->body.focus)
        return;
    window_focus = composer->body.focus;
    ports_.window.focus(composer->body.focus);
}

void MailApp::set_window_focus(FocusHandle handle) {
    window_focus = handle;
}

void MailApp::after_delay(std::chrono::milliseconds delay, std::function<void(MailApp&)> task) {
    std::weak_ptr<bool> alive = alive_;
    ports_.editor.schedule(delay, [alive, this, task = std::move(task)] {
        if (alive.lock())
            task(*this);
    });
}

// ---- opening drafts ----

bool MailApp::accepts_draft_replacement(
    std::uint64_t number, const std::optional<std::pair<std::string, std::uint64_t>>& named) const {
    if (number != draft_generation || connection.switch_transition || connection.sign_in_started())
        return false;
    if (!composer)
        return !named;
    return named && composer->draft_id == named->first && composer->edits == named->second &&
           composer->revision_saved() && !composer->save_in_flight &&
           !composer->request_in_flight && !composer->pending_action &&
           composer->sync == SyncState::Idle;
}

bool MailApp::composer_can_be_replaced() {
    if (dialog_open)
        return false;
    if (connection.switch_transition || connection.sign_in_started() || !connected)
        return false;
    if (composer && !composer->delivery)
        composer->body.freeze();
    if (!composer)
        return true;
    composer->body.read();
    if (composer->edits == composer->saved_edits && !composer->request_in_flight &&
        !composer->save_in_flight && !composer->deleting && !composer->pending_action &&
        composer->sync == SyncState::Idle)
        return true;
    report_error("Finish saving the current draft before opening another.");
    redraw();
    save_draft();
    return false;
}

std::optional<std::string> MailApp::new_message_account() const {
    if (!account_id)
        return std::nullopt;
    if (snapshot && snapshot->account_id == *account_id && snapshot->capabilities.compose_account &&
        !snapshot->settings.default_send_account.empty())
        return snapshot->settings.default_send_account;
    return account_id;
}

Intent MailApp::compose_intent(const std::string& account, bool new_draft) {
    Intent::ComposeDraft intent;
    intent.account_id = account;
    if (composer) {
        intent.open_draft_id = composer->draft_id;
        intent.open_edits = composer->edits;
    }
    intent.number = ++draft_generation;
    intent.keep_baseline = new_draft;
    return intent;
}

void MailApp::compose_to(std::string_view address) {
    if (std::any_of(intents.begin(), intents.end(),
                    [](const auto& e) { return e.second.template is<Intent::ComposeDraft>(); }))
        return;
    if (!composer_can_be_replaced())
        return;
    const auto account = new_message_account();
    const std::string trimmed = composer::trim_ascii(address);
    if (!account || blank_address(trimmed))
        return;
    parvex_protocol::drafts::DraftCreateParams params;
    params.account_id = *account;
    params.mailto = composer::mailto_address_link(trimmed);
    params.format = "html";
    request("draft.create", params, compose_intent(*account, true));
    ports_.window.focus(focus.main);
    redraw();
}

void MailApp::open_draft(std::optional<std::string> draft_id) {
    if (!draft_id) {
        if (auto account = new_message_account())
            open_draft_in(*account, std::nullopt, false);
        return;
    }
    if (account_id)
        open_draft_in(*account_id, std::move(draft_id), false);
}

void MailApp::open_draft_in(const std::string& account, std::optional<std::string> draft_id,
                            bool reply) {
    if (!composer_can_be_replaced())
        return;
    if (draft_id && hidden_drafts.contains(*draft_id)) {
        report_error("This draft is being removed.");
        redraw();
        return;
    }
    Intent intent = compose_intent(account, !draft_id);
    if (!draft_id) {
        parvex_protocol::drafts::DraftCreateParams params;
        params.account_id = account;
        params.format = "html";
        if (reply) {
            const auto thread = composer_reply_target ? composer_reply_target() : std::nullopt;
            if (!thread)
                return;
            params.thread_id = *thread;
            params.mode = "reply";
        }
        request("draft.create", params, std::move(intent));
    } else {
        request("draft.get", draft_sync::resume_params(account, *draft_id), std::move(intent));
    }
    ports_.window.focus(focus.main);
    redraw();
}

void MailApp::install_draft(model::Draft draft) {
    install_draft_in(account_id.value_or(std::string()), std::move(draft), false);
}

void MailApp::install_draft_in(const std::string& account, model::Draft draft, bool keep_baseline) {
    if (composer && composer->draft_id != draft.id)
        (void)drop_untouched();
    composer::Composer c;
    c.draft_id = draft.id;
    c.account_id = account;
    c.session = ++composer_sessions;
    for (auto f : {RecipientField::To, RecipientField::Cc, RecipientField::Bcc}) {
        const std::string header = f == RecipientField::To   ? draft.to
                                   : f == RecipientField::Cc ? draft.cc.value_or(std::string())
                                                             : draft.bcc.value_or(std::string());
        c.set_recipient_value(f, header);
    }
    c.subject.set_value(draft.subject);
    c.subject.placeholder = "Subject";
    c.body = composer::Body(draft);
    std::weak_ptr<bool> alive = alive_;
    // The editor's wake-ups drain its events into this body's composer while both exist.
    c.body.attach(ports_.editor.create_editor([alive, this, body_id = c.body.id] {
        if (alive.lock())
            editor_events(body_id);
    }));
    if (c.body.create_error)
        log_composer_event("composer_editor_create_failed", *c.body.create_error);
    c.status = c.body.failed ? "The message editor couldn't start. Close and reopen the draft."
                             : std::string(draft_saved_status(draft));
    c.loaded = draft;
    c.content = draft;
    c.show_cc = draft.cc.has_value();
    c.show_bcc = draft.bcc.has_value();
    c.recipients_expanded = !draft.thread_id.has_value();
    c.reply_mode = composer::inferred_reply_mode(draft);
    const bool new_message = !draft.thread_id.has_value();
    composer = std::move(c);
    if (keep_baseline)
        composer->baseline = std::move(draft);
    if (new_message) {
        composer->fields[RecipientField::To].scroll_to_end();
        window_focus = composer->input(RecipientField::To).focus;
        ports_.window.focus(window_focus);
    } else {
        focus_composer_body();
    }
    load_composer_thumbnails();
    schedule_composer_spelling();
    load_composer_account();
    redraw();
}

void MailApp::load_composer_account() {
    if (!composer || composer->account_id == account_id)
        return;
    ++composer->settings_requests;
    parvex_protocol::AccountParams params{composer->account_id};
    request("settings.get", params,
            Intent::ComposerSettings{composer->draft_id, composer->account_id,
                                     composer->settings_requests});
}

// ---- replies started locally ----

void MailApp::begin_reply(const std::string& thread_id, std::optional<std::string_view> mode) {
    model::Draft local;
    local.thread_id = thread_id;
    install_draft_in(account_id.value_or(std::string()), std::move(local), false);
    if (!composer)
        return;
    composer->reply_mode = composer::reply_mode_from(mode.value_or(""));
    composer->engine_copy.reset();
    composer->sync = SyncState::Creating;
    composer->status = "Creating draft…";
}

void MailApp::complete_reply(model::Draft draft, bool new_draft) {
    if (!composer)
        return;
    auto& body = composer->body;
    if (!body.current()) {
        body.read();
        body.waiting_reply = std::make_pair(std::move(draft), new_draft);
        return;
    }
    const model::Draft typed = composer->current_draft();
    auto [html, block] = composer::early_reply_html(body.html, draft.html.value_or(std::string()));
    body.load(std::move(html));
    if (window_focus == body.focus) {
        if (block)
            body.focus_after_block(*block);
        else
            body.focus_at("start");
    }
    const std::pair<RecipientField, std::optional<std::string>> engine_fields[] = {
        {RecipientField::To, draft.to},
        {RecipientField::Cc, draft.cc},
        {RecipientField::Bcc, draft.bcc}};
    for (const auto& [f, value] : engine_fields) {
        if (composer->recipient_value(f).empty() && value && !value->empty())
            composer->set_recipient_value(f, *value);
    }
    if (composer->subject.text.empty() && !draft.subject.empty())
        composer->subject.set_value(draft.subject);
    composer->show_cc = composer->show_cc || draft.cc.has_value();
    composer->show_bcc = composer->show_bcc || draft.bcc.has_value();
    composer->content = draft;
    if (new_draft)
        composer->baseline = draft;
    else
        composer->baseline.reset();
    composer->draft_id = draft.id;
    composer->loaded = draft;
    composer->engine_copy.reset();
    composer->sync = SyncState::Idle;
    composer->status = std::string(draft_saved_status(composer->loaded));
    load_composer_thumbnails();
    if (block)
        draft_changed();
    save_draft();
    finish_safe_close();
    redraw();
}

// ---- the save cycle ----

void MailApp::draft_changed() {
    if (!composer)
        return;
    ++composer->edits;
    composer->status = std::string(composer::edit_status(composer->sync));
    const std::string draft = composer->draft_id;
    const std::uint64_t revision = composer->edits;
    after_delay(kAutosaveQuiet, [draft, revision](MailApp& app) {
        if (app.composer && app.composer->draft_id == draft && app.composer->edits == revision)
            app.save_draft();
    });
    redraw();
}

void MailApp::save_draft() {
    if (!connected) {
        const bool waiting = quit_pending || pending_new_draft || replacing_request_pending() ||
                             connection.pending_switch ||
                             (connection.sign_in && !connection.sign_in->started) ||
                             (composer && composer->closing);
        if (composer && waiting && !composer->body.current())
            composer->body.read();
        return;
    }
    if (!composer || composer->save_in_flight || composer->request_in_flight ||
        composer->sync != SyncState::Idle)
        return;
    if (composer->revision_saved())
        return;
    if (!composer->body.current()) {
        composer->body.read();
        return;
    }
    if (composer->body.bytes > kMaxBodyBytes) {
        abandon_finishing("Too long to save. Shorten the message and it saves again.");
        return;
    }
    parvex_protocol::drafts::DraftSaveParams params;
    params.account_id = composer->account_id;
    params.draft = composer::saved_draft(composer->current_draft());
    params.expected_updated_at = composer->loaded.version();
    composer->save_in_flight = true;
    composer->status = "Saving…";
    const std::string draft_id = composer->draft_id;
    const std::uint64_t revision = composer->edits;
    request("draft.save", params, Intent::SaveDraft{draft_id, revision});
    redraw();
}

// ---- closing ----

bool MailApp::composer_clean() const {
    return composer->revision_saved() && !composer->save_in_flight &&
           !composer->request_in_flight && !composer->pending_action && !composer->deleting &&
           composer->sync != SyncState::Creating && !composer->recovering();
}

void MailApp::close_composer() {
    pending_navigation.clear();
    if (composer && !composer->delivery)
        composer->body.freeze();
    if (!composer || composer_clean()) {
        close_saved_composer();
        ports_.window.focus(focus.main);
        redraw();
        return;
    }
    composer->closing = true;
    save_draft();
    finish_safe_close();
}

void MailApp::delete_draft() {
    if (!composer || composer->deleting)
        return;
    composer->deleting = true;
    close_composer();
    redraw();
}

void MailApp::finish_safe_close() {
    if (!connected && composer && composer->closing) {
        const auto& body = composer->body;
        const bool read_wanted = body.read_state == composer::ReadState::Pending &&
                                 (!body.read_quiet || body.read_outdated);
        const bool unsaved = !composer->revision_saved() || composer->recovering();
        if (!read_wanted && unsaved) {
            composer->deleting = false;
            composer->closing = false;
            composer->status = "Restart the mail engine to save before closing.";
            redraw();
            return;
        }
    }
    if (composer && composer->closing && composer->revision_saved() && !composer->save_in_flight &&
        !composer->request_in_flight && !composer->pending_action &&
        (composer->sync == SyncState::Idle || !connected)) {
        close_saved_composer();
        ports_.window.focus(focus.main);
        composer_closed();
        redraw();
    }
    keep_called_off_composer();
    quit_check();
}

void MailApp::close_saved_composer() {
    if (!composer)
        return;
    struct Discard {
        std::string account;
        std::string draft_id;
        std::int64_t updated_at;
        bool untouched;
    };
    std::optional<Discard> discard;
    if (composer->deleting) {
        discard = Discard{composer->account_id, composer->draft_id, composer->loaded.version(),
                          !composer->delivery && composer->untouched()};
    } else if (drop_untouched()) {
        return;
    }
    if (composer && composer->quick_reply)
        quick_replies.erase(*composer->quick_reply);
    composer.reset();
    if (discard && account_id)
        discard_composer_draft(discard->account, discard->draft_id, discard->updated_at,
                               discard->untouched);
}

bool MailApp::drop_untouched() {
    if (!connected || !composer || composer->delivery || !composer->untouched())
        return false;
    composer::Composer taken = std::move(*composer);
    composer.reset();
    parvex_protocol::drafts::DraftVersionParams params;
    params.account_id = taken.account_id;
    params.draft_id = taken.draft_id;
    params.expected_updated_at = taken.loaded.version();
    hidden_drafts.emplace(taken.draft_id, std::nullopt);
    request("draft.delete", params, Intent::DiscardDrafts{taken.draft_id, true});
    return true;
}

void MailApp::abandon_finishing(std::string text) {
    quit_pending = false;
    connection.clear_pending_switch();
    pending_new_draft.reset();
    if (composer) {
        composer->deleting = false;
        composer->closing = false;
        composer->pending_action.reset();
        composer->status = std::move(text);
    }
    drop_dead_share();
    if (connection.sign_in && !connection.sign_in->started)
        fail_account_connection("Account connection not started. " +
                                (composer ? composer->status : std::string()));
    redraw();
}

// ---- recovery ----

void MailApp::resume_draft() {
    if (!account_id || !composer)
        return;
    if (composer->sync == SyncState::Failed && !composer->engine_copy)
        return;
    if (!composer->draft_id.empty()) {
        if (composer->delivery) {
            if (composer->account_id != *account_id) {
                const std::string account = composer->account_id;
                composer.reset();
                report_error(connect::account_label(snapshot.get(), account) +
                             ": Parvex could not confirm this message was sent. Check Sent, "
                             "Scheduled and Drafts in this account before sending it again.");
                return;
            }
            composer->delivery.reset();
        }
        check_saved_draft("Checking saved draft after the mail engine restarted…");
        load_composer_account();
        return;
    }
    composer->engine_copy.reset();
    composer->sync = SyncState::Failed;
    composer->status = "Draft creation interrupted. Save a recovered copy of your edits.";
}

void MailApp::check_saved_draft(std::string status) {
    if (!composer)
        return;
    composer->pending_action.reset();
    composer->request_in_flight = false;
    composer->save_in_flight = false;
    composer->deleting = false;
    composer->engine_copy.reset();
    composer->sync = SyncState::Checking;
    composer->status = std::move(status);
    request("draft.resume", draft_sync::resume_params(composer->account_id, composer->draft_id),
            Intent::ResumeDraft{composer->draft_id});
    redraw();
}

void MailApp::reload_saved_draft() {
    if (!composer || composer->save_in_flight || !composer->recovering() || !composer->engine_copy)
        return;
    const auto mode = composer->reply_mode;
    model::Draft saved = *composer->engine_copy;
    const std::string account = composer->account_id;
    install_draft_in(account, std::move(saved), false);
    if (composer)
        composer->reply_mode = mode;
    redraw();
}

void MailApp::save_recovered_copy() {
    if (!connected || !composer || composer->save_in_flight || !composer->recovering())
        return;
    bool keep = account_id && composer->account_id == *account_id;
    if (!keep && snapshot) {
        keep = std::any_of(
            snapshot->accounts.begin(), snapshot->accounts.end(),
            [&](const auto& a) { return a.id == composer->account_id && !a.signed_out; });
    }
    if (!keep) {
        composer->account_id = account_id.value_or(std::string());
        composer->settings = {};
    }
    if (composer->account_id.empty())
        return;
    composer->save_in_flight = true;
    composer->status = "Creating recovered draft…";
    parvex_protocol::drafts::DraftCreateParams params;
    params.account_id = composer->account_id;
    params.format = "html";
    request("draft.create", params, Intent::RecoveredCopy{composer->draft_id});
    redraw();
}

}  // namespace parvex_client::app
