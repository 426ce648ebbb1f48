// Unsubscribing: the chooser, the request and the dialog of the engine's outcome.
#include "parvex_client/app/unsubscribe.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/reads.hpp"

namespace parvex_client::app {
namespace unsubscribe {
namespace {

std::optional<std::string> unsubscribe_text(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::vector<Choice> choices() {
    return {{"Unsubscribe", "none"},
            {"Unsubscribe and Trash All", "trash"},
            {"Unsubscribe and Mark Done All", "archive"}};
}

Anchor default_anchor(double window_width, double window_height) {
    return {window_width * 0.5 + 143, window_height * 0.25, 1, 1};
}

std::string target_label(const Target& target) {
    if (target.kind == "web")
        return "Open " + target.host.value_or("Unsubscribe Page");
    return "Draft Email to " + target.to.value_or("Sender");
}

parvex_base::Result<Dialog, std::string> dialog_from_answer(const nlohmann::json& answer,
                                                            std::optional<std::string> shown) {
    if (!answer.is_object() || !answer.contains("targets") || !answer["targets"].is_array())
        return parvex_base::Err{std::string("No unsubscribe targets")};
    Dialog dialog;
    dialog.account_id = std::move(shown);
    dialog.message = unsubscribe_text(answer, "message").value_or(kDefaultMessage);
    if (unsubscribe_text(answer, "status") != "accepted") {
        for (const auto& t : answer["targets"]) {
            Target target;
            target.kind = unsubscribe_text(t, "kind").value_or("");
            target.url = unsubscribe_text(t, "url");
            target.host = unsubscribe_text(t, "host");
            target.to = unsubscribe_text(t, "to");
            target.subject = unsubscribe_text(t, "subject");
            target.body = unsubscribe_text(t, "body");
            dialog.targets.push_back(std::move(target));
        }
    }
    return dialog;
}

double dialog_width(double window_width) {
    return std::min(window_width - 40, 460.0);
}

double dialog_top(double window_height) {
    return std::min(window_height * 0.16, 155.0);
}

}  // namespace unsubscribe

bool MailApp::unsubscribe_pending() const {
    return std::any_of(intents.begin(), intents.end(),
                       [](const auto& e) { return e.second.template is<Intent::Unsubscribe>(); });
}

bool MailApp::unsubscribe_allowed() const {
    return reader_shown && !composer && connected && !connection.switch_transition &&
           !connection.sign_in && !unsubscribe_pending() && !modal_open() && !unsubscribe_dialog;
}

const parvex_protocol::reader::MailMessage* MailApp::unsubscribe_candidate(
    const std::string& message_id) const {
    const auto* thread = conversation.open_thread();
    if (!thread || !selected || thread->id != *selected)
        return nullptr;
    for (const auto& m : thread->messages) {
        if (m.id == message_id)
            return m.list_unsubscribe && !m.list_unsubscribe->empty() ? &m : nullptr;
    }
    return nullptr;
}

std::optional<std::string> MailApp::unsubscribe_message_id() const {
    const auto* thread = conversation.open_thread();
    if (!thread || thread->messages.empty() || !reader_shown || composer || !connected ||
        unsubscribe_pending())
        return std::nullopt;
    const auto& last = thread->messages.back();
    if (!last.list_unsubscribe || last.list_unsubscribe->empty())
        return std::nullopt;
    return last.id;
}

void MailApp::start_unsubscribe_at(const std::string& message_id,
                                   std::optional<unsubscribe::Anchor> anchor, bool from_pointer) {
    if (!unsubscribe_allowed() || !unsubscribe_candidate(message_id))
        return;
    unsubscribe::Chooser chooser;
    chooser.message_id = message_id;
    chooser.anchor =
        anchor.value_or(unsubscribe::default_anchor(window_facts.width, window_facts.height));
    chooser.from_pointer = from_pointer;
    chooser.account_id = account_id;
    chooser.thread_id = selected;
    chooser.rows = unsubscribe::choices();
    unsubscribe_chooser = std::move(chooser);  // replaces a menu open before
    redraw();
}

void MailApp::request_unsubscribe(const std::string& message_id, const std::string& cleanup) {
    unsubscribe_chooser.reset();
    if (!unsubscribe_allowed() || !account_id || !unsubscribe_candidate(message_id))
        return;
    parvex_protocol::reads::UnsubscribeParams params;
    params.account_id = *account_id;
    params.thread_id = *selected;
    params.message_id = message_id;
    params.cleanup = cleanup;
    request("thread.unsubscribe", params,
            Intent::Unsubscribe{*account_id, *selected, message_id, reader_generation});
    redraw();
}

parvex_base::Result<void, std::string> MailApp::open_unsubscribe_dialog(
    const nlohmann::json& answer) {
    auto dialog = unsubscribe::dialog_from_answer(answer, account_id);
    if (!dialog.ok())
        return parvex_base::Err{std::move(dialog).error()};
    hide_html();
    ports_.platform.bring_forward();
    unsubscribe_dialog = std::move(dialog).value();
    std::vector<std::string> labels;
    for (const auto& t : unsubscribe_dialog->targets)
        labels.push_back(unsubscribe::target_label(t));
    ports_.platform.show_unsubscribe_dialog(unsubscribe_dialog->message, labels);
    redraw();
    return {};
}

void MailApp::press_unsubscribe_target(std::size_t index) {
    if (!unsubscribe_dialog || index >= unsubscribe_dialog->targets.size())
        return;
    // The window moved to another account: the buttons no longer act, the dialog stays.
    if (unsubscribe_dialog->account_id != account_id || connection.switch_transition)
        return;
    const unsubscribe::Target target = unsubscribe_dialog->targets[index];
    unsubscribe_dialog.reset();
    ports_.platform.close_unsubscribe_dialog();
    if (target.kind == "web") {
        if (target.url)
            ports_.platform.open_url(*target.url);
    } else {
        create_unsubscribe_draft(target.to.value_or(""), target.subject.value_or("Unsubscribe"),
                                 target.body.value_or(""));
    }
    redraw();
}

void MailApp::close_unsubscribe_dialog() {
    if (unsubscribe_dialog) {
        unsubscribe_dialog.reset();
        ports_.platform.close_unsubscribe_dialog();
        redraw();
    }
}

void MailApp::create_unsubscribe_draft(std::string to, std::string subject, std::string body) {
    if (composer || connection.switch_transition || !account_id) {
        notices.status = "Close the current draft before creating an unsubscribe message.";
        redraw();
        return;
    }
    const std::uint64_t number = ++draft_generation;
    parvex_protocol::drafts::DraftCreateParams params;
    params.account_id = *account_id;
    params.format = "html";
    Intent::UnsubscribeDraft intent;
    intent.to = std::move(to);
    intent.subject = std::move(subject);
    intent.text = std::move(body);
    intent.number = number;
    request("draft.create", params, std::move(intent));
}

}  // namespace parvex_client::app
