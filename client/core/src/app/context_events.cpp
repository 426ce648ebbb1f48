// The context panel's target, its view-model, the debounced refresh and what its controls do.
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"

namespace parvex_client::app {

std::optional<std::string> MailApp::context_target() const {
    std::optional<std::string> target = reader_shown ? selected : effective_thread_id();
    if (target && target->size() >= 6 && target->starts_with("draft:"))
        return std::nullopt;
    return target;
}

context::ContextView MailApp::context_view() const {
    context::ContextInputs in;
    in.panel = &context;
    in.snapshot = snapshot.get();
    in.account_id = account_id;
    in.target = context_target();
    if (in.target && current_list_snapshot()) {
        for (const auto& row : rows_shown()) {
            if (row.id == *in.target) {
                in.list_row = &row;
                break;
            }
        }
    }
    const auto* open = conversation.open_thread();
    if (reader_shown && open && in.target && open->id == *in.target)
        in.open_thread = open;
    const auto typed = rpc::trim_unicode(search.query);
    const auto search_phase_typing =
        !reader_shown && search.active && (typed.empty() || search.submitted != typed);
    in.search_tips = search_phase_typing;
    const bool usable = connected && !changing_account() && snapshot;
    in.can_compose = usable && !composer;
    in.can_search = usable;
    in.can_label = usable && !composer && list.checked.empty();
    in.can_star = in.can_label;
    in.can_mute = in.can_label;
    auto view = context::context_view(in);
    if (view.contact)
        view.unsubscribe_message_id = unsubscribe_message_id();
    return view;
}

void MailApp::context_frame(Instant now) {
    // Another account or conversation in the panel: its scroll, expanded attachments and
    // "Copied" belonged to the one before.
    context::ContextKey key{account_id, context_target()};
    if (context.shown_key != key) {
        context.shown_key = std::move(key);
        context.attachments_expanded = false;
        context.copied.reset();
        context.copied_until.reset();
    }
    (void)context.expire_copied(now);
}

bool MailApp::context_controls_live() const {
    // A full-page composer covers the panel, and a hidden panel takes no clicks.
    return context.show_details && (!composer || composer_inline());
}

void MailApp::context_unsubscribe(const std::string& message_id,
                                  std::optional<unsubscribe::Anchor> anchor, bool pointer) {
    if (!context_controls_live())
        return;
    start_unsubscribe_at(message_id, anchor, pointer);
}

bool MailApp::context_copy_email(const std::string& address, Instant now) {
    if (!context_controls_live())
        return false;
    context.mark_email_copied(address, now);
    redraw();
    return true;
}

void MailApp::sync_context(bool shown, Instant now) {
    if (!shown) {
        context.sync_due.reset();  // a hidden panel asks for nothing
        return;
    }
    if (context.recent_in_flight)
        return;
    if (context.sync_due) {
        if (now < *context.sync_due)
            return;
        context.sync_due.reset();
        refresh_context();
        return;
    }
    context.sync({account_id, context_target()}, max_revision, now);
}

void MailApp::context_search(const std::string& query) {
    run_command(commands::MailCommand(commands::CommandKind::Search));
    search.query = query;
    redraw();
}

void MailApp::context_open_folder(const std::string& folder) {
    run_command(commands::MailCommand::folder(folder));
}

void MailApp::context_compose_to(const std::string& address) {
    compose_to(address);
}

void MailApp::context_open_conversation(const std::string& thread_id, bool pointer) {
    show_thread_with(thread_id, false, pointer);
}

void MailApp::context_run_command(commands::CommandKind kind) {
    run_command(commands::MailCommand(kind));
}

}  // namespace parvex_client::app
