// The reader's body bookkeeping: documents of the old session, warm-up, installing and failing
// bodies, thumbnails and download batches.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app_log.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/reads.hpp"

namespace parvex_client::app {

void MailApp::preserve_interrupted_document_choices() {
    for (const auto& [id, intent] : intents) {
        const auto* doc = intent.get<Intent::Document>();
        if (doc == nullptr || doc->prefetch)
            continue;
        if (auto* message = conversation.message(doc->message_key))
            message->document.reset();
        remove_html_body(doc->message_key);
        reader.fallbacks.erase(doc->message_key);
        auto choice = doc->choice;
        if (choice == reader::ImageChoice::None) {
            if (auto made = reader.image_choices.find(doc->message_key);
                made != reader.image_choices.end())
                choice = made->second;
        }
        reader.failures[doc->message_key] = reader::interrupted_with(choice);
    }
}

void MailApp::schedule_reader_warmup() {
    // The warm-up of neighbouring conversations runs from a timer of the toolkit layer; here it
    // is only marked as due.
    if (!reader.warmup.scheduled && selected)
        reader.warmup.scheduled = true;
}

parvex_base::Result<void, std::string> MailApp::apply_warm_response(const Intent::Warm& intent,
                                                                    const nlohmann::json& result) {
    if (intent.scope != list_scope() || !account_id)
        return {};
    auto answered = result.find("accountId");
    if (answered == result.end() || !answered->is_string() || *answered != *account_id)
        return {};
    reader.warmup.warmed.insert(intent.thread_id);
    return {};
}

parvex_base::Result<void, std::string> MailApp::swap_in_document(const std::string& message_key,
                                                                 const std::string& document,
                                                                 bool prefetch) {
    auto body = reader.bodies.find(message_key);
    if (body == reader.bodies.end())
        return parvex_base::Err{std::string("No body for this message.")};
    auto loaded = ports_.bodies.set_document(body->second.view, document, true);
    if (!loaded.ok())
        return loaded;
    if (!prefetch) {
        reader.prefetched.erase(message_key);
        body->second.visible = true;
    }
    return {};
}

void MailApp::fallback_html_body(const std::string& message_key) {
    remove_html_body(message_key);
    reader.fallbacks.insert(message_key);
    reader.pending_fallbacks.erase(message_key);
}

void MailApp::install_html_body(const std::string& message_key, reader::HtmlBody body) {
    if (auto old = reader.bodies.find(message_key); old != reader.bodies.end())
        ports_.bodies.remove(old->second.view);
    reader.bodies[message_key] = std::move(body);
}

bool MailApp::prerender_target(const std::string& message_key) const {
    const auto* open = conversation.open_thread();
    if (!open || reader.expanded.contains(message_key))
        return false;
    return std::any_of(open->messages.begin(), open->messages.end(),
                       [&](const auto& m) { return m.id == message_key && m.has_html; });
}

double MailApp::reader_body_width() const {
    return 640;
}

void MailApp::remove_html_body(const std::string& message_key) {
    auto body = reader.bodies.find(message_key);
    if (body == reader.bodies.end())
        return;
    ports_.bodies.remove(body->second.view);
    reader.bodies.erase(body);
    reader.prefetched.erase(message_key);
}

void MailApp::fail_html_body(const std::string& message_key, reader::HtmlFailure failure,
                             const std::string& error) {
    kAppLog.warn("html_body_failed", {{"category", "app"}, {"error", error}});
    remove_html_body(message_key);
    reader.failures[message_key] = failure;
    reader.fallbacks.insert(message_key);
}

void MailApp::reload_downloaded_thumbnail(const std::string& account, const std::string& key) {
    if (!account_id || *account_id != account || reader.pending_thumbnails.contains(key))
        return;
    // An attachment key is "message id/attachment id".
    const auto slash = key.find('/');
    if (slash == std::string::npos)
        return;
    parvex_protocol::reads::AttachmentThumbnailParams params;
    params.account_id = account;
    params.message_id = key.substr(0, slash);
    params.attachment_id = key.substr(slash + 1);
    if (selected)
        params.thread_id = *selected;
    reader.pending_thumbnails.insert(key);
    request("attachment.thumbnail", params, Intent::Thumbnail{key, reader_generation});
}

parvex_base::Result<void, std::string> MailApp::finish_download_batch(
    std::uint64_t batch, const std::string& account, std::optional<std::string> path) {
    (void)batch;
    if (!path || !account_id || *account_id != account)
        return {};
    if (auto refusal = ports_.platform.native_response(
            "download", nlohmann::json{{"accountId", account}, {"path", *path}}))
        return parvex_base::Err{std::move(*refusal)};
    return {};
}

}  // namespace parvex_client::app
