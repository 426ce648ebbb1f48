// Answers that feed the reader: the conversation, its bodies, documents, thumbnails, and the
// reader actions that end in a native step.
#include <nlohmann/json.hpp>

#include "app_log.hpp"
#include "json_values.hpp"
#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {
namespace {

using Applied = parvex_base::Result<void, std::string>;
using parvex_protocol::reader::ContentState;
using parvex_protocol::reader::MailMessage;
using parvex_protocol::reader::ThreadResult;

const std::string* reader_string_key(const nlohmann::json& v, const char* key) {
    if (!v.is_object())
        return nullptr;
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> optional_string_key(const nlohmann::json& v, const char* key) {
    const std::string* s = reader_string_key(v, key);
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

bool body_missing(const MailMessage& m) {
    return m.content_state && (*m.content_state == ContentState::Deferred ||
                               *m.content_state == ContentState::Pending);
}

bool any_body_missing(const parvex_protocol::reader::MailThread& t) {
    for (const auto& m : t.messages) {
        if (body_missing(m))
            return true;
    }
    return false;
}

}  // namespace

Applied MailApp::apply_reader_answer(Intent& intent, const nlohmann::json& result,
                                     bool& follow_ups) {
    if (auto* thread = intent.get<Intent::Thread>()) {
        if (selected != thread->thread_id || reader_generation != thread->reader_generation) {
            follow_ups = false;
            return {};
        }
        auto page = decode<ThreadResult>(result);
        if (!page.ok())
            return parvex_base::Err{std::move(page).error()};
        if (account_id != page->account_id || page->thread.id != thread->thread_id)
            return {};  // another account or conversation: discarded
        if (page->revision < max_revision) {
            refresh_reader();  // older than what is shown: ask again
            follow_ups = false;
            return {};
        }
        max_revision = page->revision;
        const std::uint64_t generation = reader_generation;
        const std::string id = thread->thread_id;
        merge_thread_page(std::move(page).value(), false);
        hydrate_open_thread();
        if (automation.ready_pending && generation == reader_generation && selected == id) {
            automation.ready_pending = false;
            ports_.platform.automation_ready(std::nullopt);
        }
        if (generation == reader_generation)
            complete_qa_read(generation, id);
        schedule_reader_warmup();
        next_frame_.push_back([](MailApp& app, const WindowFacts& facts) {
            if (!facts.has_focus)
                app.ports_.window.focus(app.focus.main);
        });
        return {};
    }

    if (auto* hydrate = intent.get<Intent::Hydrate>()) {
        if (hydrate->reader_generation != reader_generation || !reader_shown ||
            selected != hydrate->thread_id) {
            follow_ups = false;
            return {};
        }
        auto page = decode<ThreadResult>(result);
        if (!page.ok())
            return parvex_base::Err{std::move(page).error()};
        if (account_id != page->account_id || page->thread.id != hydrate->thread_id)
            return {};
        if (stale_thread_revision(hydrate->thread_id, page->revision)) {
            const auto* open = conversation.open_thread();
            if (open && !open->body_hydrated.value_or(false) && any_body_missing(*open))
                hydrate_open_thread();
            follow_ups = false;
            return {};
        }
        max_revision = std::max(max_revision, page->revision);
        if (hydrate->before_message_id) {
            if (!merge_hydrated_earlier_page(std::move(page).value())) {
                follow_ups = false;
                return {};
            }
        } else {
            merge_thread_page(std::move(page).value(), false);
        }
        // Settle the hydration mark: set only when the asked-for body is still missing.
        const auto* open = conversation.open_thread();
        const MailMessage* asked = nullptr;
        if (open) {
            for (const auto& m : open->messages) {
                if (m.id == hydrate->message_id)
                    asked = &m;
            }
        }
        if (!open || open->body_hydrated.value_or(false) || !asked || !body_missing(*asked)) {
            hydration_failed = false;
            if (open && !open->body_hydrated.value_or(false) && any_body_missing(*open))
                hydrate_open_thread();
        } else {
            kAppLog.warn("thread_body_hydration_incomplete_after_hydrate",
                         {{"category", "app"}, {"thread_id", hydrate->thread_id}});
            hydration_failed = true;
        }
        schedule_reader_warmup();
        return {};
    }

    if (auto* doc = intent.get<Intent::Document>()) {
        apply_document_answer(*doc, result);
        schedule_reader_warmup();
        return {};
    }

    if (auto* thumb = intent.get<Intent::Thumbnail>()) {
        if (thumb->reader_generation != reader_generation) {
            follow_ups = false;
            return {};
        }
        if (const std::string* path = reader_string_key(result, "path")) {
            reader.thumbnail_reloads.erase(thumb->attachment_key);
            reader.thumbnails[thumb->attachment_key] = *path;
            context.redraw();
        } else if (reader.thumbnail_reloads.erase(thumb->attachment_key) > 0 && account_id) {
            reload_downloaded_thumbnail(*account_id, thumb->attachment_key);
        }
        return {};
    }

    if (auto* unsub = intent.get<Intent::Unsubscribe>()) {
        const std::string* message_id = reader_string_key(result, "messageId");
        const bool current =
            account_id == unsub->account_id && reader_shown && selected == unsub->thread_id &&
            reader_generation == unsub->reader_generation && message_id && !modal_open() &&
            !unsubscribe_dialog && *message_id == unsub->message_id;
        if (!current)
            return {};  // dropped; the follow-up steps still run
        if (auto handled = handle_native_response("unsubscribe", result); !handled.ok())
            return handled;
        return {};
    }

    if (auto* download = intent.get<Intent::Download>()) {
        const std::string* answered = reader_string_key(result, "accountId");
        if (answered && *answered == download->account_id)
            reload_downloaded_thumbnail(download->account_id, download->attachment_key);
        if (auto handled = handle_native_response(download->action, result); !handled.ok())
            return handled;
        return {};
    }

    if (auto* share = intent.get<Intent::DownloadShare>()) {
        const auto answered = optional_string_key(result, "accountId");
        if (answered == share->account_id)
            reload_downloaded_thumbnail(share->account_id, share->attachment_key);
        if (answered != account_id || connection.switch_transition || !reader_shown ||
            selected != share->thread_id || reader_generation != share->reader_generation)
            return {};
        const std::string* path = reader_string_key(result, "path");
        if (path == nullptr)
            return parvex_base::Err{std::string("Download returned no file")};
        ports_.platform.share_file(*path, share->anchor);
        return {};
    }

    if (auto* batch = intent.get<Intent::DownloadBatch>()) {
        std::optional<std::string> path;
        const std::string* answered = reader_string_key(result, "accountId");
        if (answered && *answered == batch->account_id) {
            path = optional_string_key(result, "path");
            if (path)
                reload_downloaded_thumbnail(batch->account_id, batch->attachment_key);
        }
        return finish_download_batch(batch->batch_id, batch->account_id, std::move(path));
    }
    return {};
}

}  // namespace parvex_client::app
