// Conversation and message paging: asking for the page before the oldest loaded message and for
// the rest of one message, merging every page into the open conversation without losing what is
// already shown, recognising stale pages, and remembering the shown conversation.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/reader.hpp"
#include "parvex_protocol/reads.hpp"

namespace parvex_client::app {
namespace {

using Applied = parvex_base::Result<void, std::string>;
using paging::PagingKind;
using parvex_protocol::reader::MailMessage;
using parvex_protocol::reader::MailThread;
using parvex_protocol::reader::ThreadResult;

constexpr std::int64_t kEarlierPageLimit = 100;

// Characters (Unicode scalar values) of UTF-8 text: every byte that does not continue one.
std::uint64_t scalar_count(std::string_view text) {
    return static_cast<std::uint64_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool same_attachment_ids(const MailMessage& a, const MailMessage& b) {
    const std::size_t n = std::min(a.attachments.size(), b.attachments.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a.attachments[i].id != b.attachments[i].id)
            return false;
    }
    return true;
}

const MailMessage* find_message(const MailThread& thread, const std::string& id) {
    for (const auto& m : thread.messages) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

}  // namespace

bool MailApp::page_pending(std::string_view page, std::string_view message_id) const {
    return std::any_of(intents.begin(), intents.end(), [&](const auto& entry) {
        const auto* p = entry.second.template get<Intent::Paging>();
        if (p == nullptr || p->request.generation != reader_generation)
            return false;
        if (p->request.kind == PagingKind::EarlierMessages)
            return page == "earlier";
        return p->request.kind == PagingKind::MessagePage && p->request.message_id == message_id &&
               p->request.page == page;
    });
}

void MailApp::load_earlier_messages() {
    if (!paging.has_earlier || page_pending("earlier", "") || !selected ||
        !paging.oldest_message_id || !account_id)
        return;
    paging::PagingRequest wanted;
    wanted.kind = PagingKind::EarlierMessages;
    wanted.generation = reader_generation;
    wanted.thread_id = *selected;
    parvex_protocol::reads::ThreadReadParams params;
    params.account_id = *account_id;
    params.thread_id = *selected;
    params.before_message_id = *paging.oldest_message_id;
    params.limit = kEarlierPageLimit;
    params.defer_documents = true;
    request("thread.read", params, Intent::Paging{std::move(wanted)});
}

void MailApp::load_message_page(std::string_view page, const std::string& message_id) {
    const auto* open = reader_shown ? conversation.open_thread() : nullptr;
    if (open == nullptr || page_pending(page, message_id) ||
        find_message(*open, message_id) == nullptr || !account_id)
        return;
    paging::PagingRequest wanted;
    wanted.kind = PagingKind::MessagePage;
    wanted.generation = reader_generation;
    wanted.thread_id = open->id;
    wanted.message_id = message_id;
    wanted.page = std::string(page);
    std::string method = "message." + std::string(page);
    if (page == "attachments") {
        request(std::move(method),
                parvex_protocol::reads::MessageAttachmentsParams{*account_id, open->id, message_id},
                Intent::Paging{std::move(wanted)});
    } else {
        request(std::move(method),
                parvex_protocol::message::MessageBodyParams{*account_id, open->id, message_id},
                Intent::Paging{std::move(wanted)});
    }
}

Applied MailApp::apply_earlier_messages(const paging::PagingRequest& request,
                                        const nlohmann::json& result) {
    if (!reader_shown || connection.sign_in_started() || connection.switch_transition ||
        request.thread_id != selected || request.generation != reader_generation)
        return {};
    auto page = decode<ThreadResult>(result);
    if (!page.ok())
        return parvex_base::Err{std::move(page).error()};
    if (page->thread.id != *request.thread_id)
        return parvex_base::Err{std::string("Conversation page did not match the request")};
    const auto cursor_before = paging.oldest_message_id;
    merge_thread_page(std::move(page).value(), true);
    hydrate_open_thread();
    if (reader.expansion && paging.has_earlier && paging.oldest_message_id == cursor_before) {
        // Asking again would fetch the same page for ever.
        reader.expansion.reset();
        report_error("Earlier messages did not advance. Try expanding again.");
    }
    return {};
}

Applied MailApp::apply_message_page(const paging::PagingRequest& request,
                                    const nlohmann::json& result) {
    if (request.thread_id != selected || request.generation != reader_generation ||
        !conversation.thread)
        return {};
    ThreadResult copy = *conversation.thread;
    auto message = std::find_if(copy.thread.messages.begin(), copy.thread.messages.end(),
                                [&](const MailMessage& m) { return m.id == request.message_id; });
    if (message == copy.thread.messages.end())
        return {};
    if (request.page == "body") {
        auto body = decode<parvex_protocol::message::MessageBody>(result);
        if (!body.ok())
            return parvex_base::Err{std::move(body).error()};
        if (body->thread_id != request.thread_id || body->message_id != request.message_id)
            return {};
        message->body = std::move(body->body);
        message->body_total = scalar_count(message->body);
        message->body_has_more = false;
    } else {
        auto answer = decode<parvex_protocol::reader::MessageAttachmentsResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (answer->thread_id != request.thread_id || answer->message_id != request.message_id)
            return {};
        message->attachments = std::move(answer->attachments);
        message->attachment_total = message->attachments.size();
        message->attachment_embedded_total = answer->embedded_total;
        message->attachments_has_more = false;
    }
    // The reader cache keeps the pages as the engine gave them; the rest comes again on demand.
    install_thread_bodies(copy.thread);
    conversation.thread = std::move(copy);
    return {};
}

void MailApp::merge_thread_page(ThreadResult page, bool earlier) {
    // 1-2: whose page, how fresh, and remote content of a linked conversation.
    if (page.account_id != account_id.value_or("") ||
        stale_thread_revision(page.thread.id, page.revision))
        return;
    if (link_thread && *link_thread == page.thread.id) {
        page.load_remote_images = false;
        for (auto& m : page.thread.messages) {
            m.load_remote_images = false;
            m.document.reset();
        }
    }
    // 3
    if (!earlier) {
        reader_revision = page.revision;
        paging.reader_draft = page.draft;
    }
    // 4: the merged revision and the metadata flags, which an older page cannot clear.
    const ThreadResult* shown = conversation.thread ? &*conversation.thread : nullptr;
    const bool shows_page = shown && shown->thread.id == page.thread.id;
    const bool same = shows_page && paging.reader_thread == page.thread.id;
    if (!same || page.revision > paging.merged_revision) {
        paging.merged_revision = page.revision;
    } else if (page.revision == paging.merged_revision) {
        if (shown->thread.metadata_unavailable.value_or(false))
            page.thread.metadata_unavailable = true;
        if (shown->thread.metadata_incomplete.value_or(false))
            page.thread.metadata_incomplete = true;
    } else {
        page.thread.metadata_unavailable = shown->thread.metadata_unavailable;
        page.thread.metadata_incomplete = shown->thread.metadata_incomplete;
    }
    // 5-6: the paging cursor.
    const bool shrank =
        same && !earlier &&
        page.total_messages <
            std::max<std::uint64_t>(paging.total_messages, shown->thread.messages.size());
    const bool partial = earlier || page.has_earlier;
    if (same && !shrank && partial) {
        if (earlier) {
            paging.has_earlier = page.has_earlier;
            paging.oldest_message_id = page.oldest_message_id;
        }
    } else {
        paging.reader_thread = page.thread.id;
        paging.has_earlier = page.has_earlier;
        paging.oldest_message_id = page.oldest_message_id;
    }
    paging.total_messages =
        std::max<std::uint64_t>(page.total_messages, page.thread.messages.size());

    if (shows_page) {
        // 7: what the user already loaded stays.
        for (auto& m : page.thread.messages) {
            if (const auto* before = find_message(shown->thread, m.id))
                carry_over_loaded(m, *before);
        }
        // 8: shown messages the page lacks, unless the page holds the whole conversation.
        if (!shrank && partial) {
            std::vector<MailMessage> kept;
            for (const auto& m : shown->thread.messages) {
                if (find_message(page.thread, m.id) == nullptr)
                    kept.push_back(m);
            }
            auto& own = page.thread.messages;
            if (earlier)
                own.insert(own.end(), kept.begin(), kept.end());
            else
                own.insert(own.begin(), kept.begin(), kept.end());
        }
    }
    // 9-10: documents rendered for these versions, and the bodies
    adopt_rendered_documents(page.thread);
    install_thread_bodies(page.thread);
    conversation.revision = paging.merged_revision;
    conversation.thread = std::move(page);
    remember_reader();
    next_frame_.push_back(
        [](MailApp& app, const WindowFacts&) { app.promote_quick_reply_conflict(); });
}

bool MailApp::merge_hydrated_earlier_page(ThreadResult page) {
    if (page.account_id != account_id.value_or("") ||
        stale_thread_revision(page.thread.id, page.revision))
        return false;
    if (link_thread && *link_thread == page.thread.id) {
        page.load_remote_images = false;
        for (auto& m : page.thread.messages) {
            m.load_remote_images = false;
            m.document.reset();
        }
    }
    if (!conversation.thread || conversation.thread->thread.id != page.thread.id)
        return false;
    ThreadResult merged = *conversation.thread;
    auto& shown = merged.thread;
    if (paging.reader_thread == page.thread.id && paging.merged_revision >= page.revision) {
        if (paging.merged_revision == page.revision) {
            if (page.thread.metadata_unavailable.value_or(false))
                shown.metadata_unavailable = true;
            if (page.thread.metadata_incomplete.value_or(false))
                shown.metadata_incomplete = true;
        }
    } else {
        paging.merged_revision = page.revision;
        shown.metadata_unavailable = page.thread.metadata_unavailable;
        shown.metadata_incomplete = page.thread.metadata_incomplete;
    }
    for (auto& m : shown.messages) {
        auto fresh = std::find_if(page.thread.messages.begin(), page.thread.messages.end(),
                                  [&](const MailMessage& p) { return p.id == m.id; });
        if (fresh == page.thread.messages.end())
            continue;
        carry_over_loaded(*fresh, m);
        m = std::move(*fresh);
    }
    adopt_rendered_documents(shown);
    install_thread_bodies(shown);
    conversation.revision = paging.merged_revision;
    conversation.thread = std::move(merged);
    remember_reader();
    return true;
}

void MailApp::carry_over_loaded(MailMessage& page, const MailMessage& shown) const {
    if (page.body_has_more && !shown.body_has_more && page.body_total == shown.body_total &&
        shown.body.starts_with(page.body)) {
        page.body = shown.body;
        page.body_has_more = false;
    }
    if (page.attachments_has_more && !shown.attachments_has_more &&
        page.attachment_total == shown.attachments.size() && same_attachment_ids(page, shown)) {
        page.attachments = shown.attachments;
        page.attachments_has_more = false;
    }
    if ((!page.document || explicit_image_choice(page.id)) && !page.content_key.empty() &&
        page.content_key == shown.content_key)
        page.document = shown.document;
}

bool MailApp::explicit_image_choice(const std::string& message_id) const {
    auto it = reader.image_choices.find(message_id);
    return it != reader.image_choices.end();
}

bool MailApp::stale_thread_revision(const std::string& thread_id, std::uint64_t revision) const {
    return paging.reader_thread == thread_id && revision < reader_revision;
}

void MailApp::remember_reader() {
    if (!account_id || !conversation.thread ||
        (link_thread && *link_thread == conversation.thread->thread.id))
        return;
    ThreadResult kept;
    kept.account_id = *account_id;
    kept.revision = reader_revision;
    kept.thread = conversation.thread->thread;
    // A document shown under the user's own remote-image choice is not the engine's default.
    for (auto& m : kept.thread.messages) {
        if (explicit_image_choice(m.id))
            m.document.reset();
    }
    kept.load_remote_images = conversation.thread->load_remote_images;
    kept.truncated = false;
    kept.total_messages = paging.total_messages;
    kept.has_earlier = paging.has_earlier;
    kept.oldest_message_id = paging.oldest_message_id;
    const bool remote = kept.load_remote_images;
    reader.cache.put(remote, std::move(kept));
}

void MailApp::set_reader_draft(const std::string& thread_id,
                               std::optional<parvex_protocol::snapshot::RowDraft> draft) {
    if (paging.reader_thread == thread_id)
        paging.reader_draft = std::move(draft);
}

void MailApp::clear_reader_draft_if(const std::string& draft_id) {
    if (paging.reader_draft && paging.reader_draft->id == draft_id)
        paging.reader_draft.reset();
}

}  // namespace parvex_client::app
