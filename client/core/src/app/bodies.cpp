// Message bodies of the reader: installing them for the conversation about to be shown, their
// lifecycle and failures, and the documents, hydration pages and thumbnails the reader asks the
// engine for.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "json_values.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_diagnostics/log.hpp"
#include "parvex_protocol/reads.hpp"

namespace parvex_client::app {
namespace {

using parvex_protocol::reader::ContentState;
using parvex_protocol::reader::MailMessage;
using parvex_protocol::reader::MailThread;
using reader::BodyRef;
using reader::HtmlBody;
using reader::HtmlFailure;
using reader::ImageChoice;

constexpr parvex_diagnostics::Logger kBodiesLog{"parvex_client::app::mailbox::bodies"};

const MailMessage* message_in(const MailThread* thread, const std::string& id) {
    if (thread == nullptr)
        return nullptr;
    for (const auto& m : thread->messages) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

bool content_awaited(const MailMessage& m) {
    return m.content_state && (*m.content_state == ContentState::Deferred ||
                               *m.content_state == ContentState::Pending);
}

template <typename Map>
void keep_keys(Map& map, const std::set<std::string>& keep) {
    std::erase_if(map, [&](const auto& entry) { return !keep.contains(entry.first); });
}

void keep_members(std::set<std::string>& set, const std::set<std::string>& keep) {
    std::erase_if(set, [&](const std::string& k) { return !keep.contains(k); });
}

bool blank_selection(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

const std::string* answer_string(const nlohmann::json& v, const char* key) {
    if (!v.is_object())
        return nullptr;
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

// ---- installing bodies ----

void MailApp::install_thread_bodies(const MailThread& thread) {
    // 1
    const MailThread* open = conversation.open_thread();
    if (open == nullptr || open->id != thread.id) {
        clear_html();
        open = nullptr;
    }
    // 2-4
    std::set<std::string> ids;
    for (const auto& m : thread.messages)
        ids.insert(m.id);
    keep_members(reader.expanded, ids);
    keep_keys(reader.message_focus, ids);
    keep_keys(reader.message_inner_focus, ids);
    for (const auto& m : thread.messages) {
        if (!reader.message_focus.contains(m.id))
            reader.message_focus.emplace(m.id, FocusHandle::make());
        if (!reader.message_inner_focus.contains(m.id))
            reader.message_inner_focus.emplace(m.id, FocusHandle::make());
    }
    if (!thread.messages.empty())
        reader.expanded.insert(thread.messages.back().id);
    // 5
    if (reader.selection_message && !reader.expanded.contains(*reader.selection_message)) {
        reader.selection_message.reset();
        reader.selected_text.clear();
    }
    if (reader.html_selection && !reader.expanded.contains(*reader.html_selection))
        clear_html_selection_for(*reader.html_selection);
    // 6-7
    keep_members(reader.plain, ids);
    keep_keys(reader.image_choices, ids);
    keep_keys(reader.document_requests, ids);
    keep_keys(reader.html_failures, ids);
    keep_members(reader.fallbacks, ids);
    if (thread.metadata_unavailable.value_or(false) ||
        std::none_of(thread.messages.begin(), thread.messages.end(), content_awaited))
        hydration_failed = false;
    // 8: content changes
    std::set<std::string> changed;
    for (const auto& m : thread.messages) {
        const MailMessage* before = message_in(open, m.id);
        if (before == nullptr || before->content_key == m.content_key)
            continue;
        reader.document_requests.erase(m.id);
        reader.html_failures.erase(m.id);
        reader.fallbacks.erase(m.id);
        auto body = reader.bodies.find(m.id);
        if (!m.has_html || reader.image_choices.contains(m.id)) {
            remove_html_body(m.id);
            reader.image_choices.erase(m.id);
        } else if (body != reader.bodies.end() && !body->second->load.failed_now()) {
            reader.swaps[m.id] = std::nullopt;  // kept until the new document is swapped in
            changed.insert(m.id);
        } else {
            remove_html_body(m.id);
            reader.image_choices.erase(m.id);
        }
        const std::string prefix = m.id + ":";
        std::erase_if(reader.thumbnails,
                      [&](const auto& entry) { return entry.first.starts_with(prefix); });
    }
    // 9-10
    const auto prerender_list = reader::collapsed_html(thread, reader.expanded);
    const std::set<std::string> prerender(prerender_list.begin(), prerender_list.end());
    auto shown_or_prerendered = [&](const std::string& key) {
        return reader.expanded.contains(key) || prerender.contains(key);
    };
    std::erase_if(reader.bodies, [&](const auto& e) { return !shown_or_prerendered(e.first); });
    std::erase_if(reader.body_subscriptions,
                  [&](const auto& e) { return !shown_or_prerendered(e.first); });
    std::erase_if(reader.swaps, [&](const auto& e) { return !reader.bodies.contains(e.first); });
    // 11-12
    std::set<std::string> paragraph_keys;
    std::set<std::string> request_keys;
    for (const auto& m : thread.messages) {
        if (reader.expanded.contains(m.id)) {
            const auto count = reader::paragraphs(m.body).size();
            for (std::size_t k = 0; k < count; ++k)
                paragraph_keys.insert(reader::paragraph_key(m.id, k));
        }
        request_keys.insert(reader::document_request_key(m.id, m.content_key, false));
        if (prerender.contains(m.id))
            request_keys.insert(reader::document_request_key(m.id, m.content_key, true));
    }
    keep_keys(reader.text_selections, paragraph_keys);
    keep_members(reader.pending_documents, request_keys);
    // 13: expanded messages, oldest first
    for (const auto& m : thread.messages) {
        if (reader.expanded.contains(m.id))
            install_expanded_body(m, message_in(open, m.id), thread.id);
    }
    // 14: collapsed messages to prerender, newest first
    for (auto m = thread.messages.rbegin(); m != thread.messages.rend(); ++m) {
        if (prerender.contains(m->id))
            install_prerender_body(*m, thread.id, changed.contains(m->id));
    }
    // 15
    for (const auto& m : thread.messages) {
        if (!reader.expanded.contains(m.id))
            continue;
        for (const auto& a : m.attachments) {
            if (reader::has_image_preview(a))
                request_thumbnail(thread.id, m.id, a.id, reader::thumbnail_key(m.id, a.id));
        }
    }
}

namespace {

// Whether a message's document loads remote images: the user's choice, else the message's own.
bool remote_setting(const reader::ReaderState& state, const MailMessage& m) {
    if (auto choice = state.image_choices.find(m.id); choice != state.image_choices.end())
        return choice->second;
    return m.load_remote_images;
}

}  // namespace

void MailApp::install_expanded_body(const MailMessage& m, const MailMessage* previous,
                                    const std::string& thread_id) {
    // 1: selection handles of the paragraphs
    const auto parts = reader::paragraphs(m.body);
    const bool same_body = previous != nullptr && previous->body == m.body;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string key = reader::paragraph_key(m.id, k);
        if (same_body && reader.text_selections.contains(key))
            continue;
        reader.text_selections[key] =
            std::make_shared<reader::TextSelection>(reader::TextSelection{std::string(parts[k])});
    }
    // 2
    if (document_pending(m.id))
        return;
    const bool failed_over = reader.html_failures.contains(m.id) || reader.fallbacks.contains(m.id);
    // 3: a document to show
    if (m.document && !failed_over) {
        if (auto body = reader.bodies.find(m.id); body != reader.bodies.end()) {
            auto swap = reader.swaps.find(m.id);
            const bool awaited = swap != reader.swaps.end() && !swap->second;
            if (!awaited) {
                const bool new_document = previous != nullptr && previous->document != m.document &&
                                          !reader.image_choices.contains(m.id);
                if (!new_document)
                    return;  // an unchanged document is never reloaded
            }
            parvex_base::Result<void, std::string> given{};
            if (swap != reader.swaps.end()) {
                given = swap_in_document(m.id, *m.document, false);
            } else {
                const bool keep_height = reader.expanded.contains(m.id) &&
                                         !reader.plain.contains(m.id) && !m.content_state;
                given = body->second->set_document(*m.document, keep_height);
            }
            if (!given.ok())
                fail_html_body(m.id, HtmlFailure::failed(), given.error());
            return;
        }
        if (BodyRef warm = take_warm_body(thread_id, m)) {
            reader.html_failures.erase(m.id);
            reader.fallbacks.erase(m.id);
            attach_html_body(m.id, std::move(warm));
            return;
        }
        if (BodyRef standin = take_standin_body(thread_id, m)) {
            attach_html_body(m.id, std::move(standin));
            auto swapped = swap_in_document(m.id, *m.document, false);
            if (!swapped.ok())
                fail_html_body(m.id, HtmlFailure::failed(), swapped.error());
            return;
        }
        auto made = HtmlBody::create(ports_.bodies, *m.document);
        if (!made.ok()) {
            fail_html_body(m.id, HtmlFailure::failed(), made.error());
            return;
        }
        reader.html_failures.erase(m.id);
        reader.fallbacks.erase(m.id);
        install_html_body(m.id, std::move(made).value());
        return;
    }
    // 4: a document to ask for
    if (!m.has_html || failed_over)
        return;
    if (!reader.bodies.contains(m.id)) {
        if (BodyRef standin = take_standin_body(thread_id, m)) {
            attach_html_body(m.id, std::move(standin));
            reader.swaps[m.id] = std::nullopt;
        }
    }
    ImageChoice choice = ImageChoice::None;
    if (auto made = reader.image_choices.find(m.id); made != reader.image_choices.end())
        choice = reader::choice_of(made->second);
    request_document(thread_id, m, choice, false);
}

void MailApp::install_prerender_body(const MailMessage& m, const std::string& thread_id,
                                     bool changed) {
    const float width = reader_body_width();
    auto park_again = [&](const BodyRef& body) {
        body->park();
        body->prepare_hidden(width);
    };
    // 1
    if (auto found = reader.bodies.find(m.id); found != reader.bodies.end()) {
        BodyRef body = found->second;
        if (body->load.failed_now()) {
            remove_html_body(m.id);
        } else if (reader.swaps.contains(m.id)) {
            park_again(body);
            if (!changed)
                return;
        } else if (remote_setting(reader, m)) {
            reader.bodies.erase(m.id);
            reader.body_subscriptions.erase(m.id);
            reader.pending_documents.erase(reader::document_request_key(m.id, m.content_key, true));
        } else {
            park_again(body);
            if (!changed)
                return;
        }
    }
    // 2
    if (reader.html_failures.contains(m.id) || reader.fallbacks.contains(m.id) ||
        document_pending(m.id))
        return;
    // 3: a prefetch never loads remote images
    if (!m.document || m.load_remote_images || reader.image_choices.contains(m.id)) {
        request_document(thread_id, m, ImageChoice::None, true);
        return;
    }
    // 4
    if (auto swap = reader.swaps.find(m.id); swap != reader.swaps.end()) {
        if (!swap->second) {
            auto swapped = swap_in_document(m.id, *m.document, false);
            if (!swapped.ok())
                kBodiesLog.warn("html_prefetch_swap_failed",
                                {{"message_id", m.id}, {"error", swapped.error()}});
        }
        return;
    }
    // 5
    if (BodyRef warm = take_warm_body(thread_id, m)) {
        attach_html_body(m.id, std::move(warm));
        return;
    }
    // 6
    auto made = HtmlBody::create(ports_.bodies, *m.document);
    if (!made.ok()) {
        kBodiesLog.warn("html_prefetch_create_failed",
                        {{"message_id", m.id}, {"error", made.error()}});
        return;
    }
    BodyRef body = std::move(made).value();
    body->prepare_hidden(width);
    attach_html_body(m.id, std::move(body));
}

bool MailApp::prerender_target(const std::string& message_key) const {
    const MailThread* open = conversation.open_thread();
    if (!reader_shown || open == nullptr)
        return false;
    const auto targets = reader::collapsed_html(*open, reader.expanded);
    return std::find(targets.begin(), targets.end(), message_key) != targets.end();
}

// ---- lifecycle and failures ----

void MailApp::attach_html_body(const std::string& message_key, BodyRef body) {
    std::vector<reader::Subscription> subscriptions;
    // 1: the quote listener
    const std::string account = account_id.value_or("");
    const bool had_account = account_id.has_value();
    const HtmlBody* raw = body.get();
    subscriptions.push_back(
        body->on_quote([this, message_key, account, had_account, raw](const std::string& text) {
            if (had_account != account_id.has_value() || account_id.value_or("") != account)
                return;
            quote_from_body(message_key, account, raw, text);
        }));
    // 2-3: the observer
    if (!blank_selection(body->selection))
        reader.html_selection = message_key;
    auto seen = std::make_shared<std::string>(body->selection);
    std::weak_ptr<HtmlBody> weak = body;
    subscriptions.push_back(body->observe([this, message_key, seen, weak] {
        auto b = weak.lock();
        if (!b)
            return;
        if (b->selection != *seen) {
            *seen = b->selection;
            if (!blank_selection(*seen)) {
                auto before = std::exchange(reader.html_selection, message_key);
                if (before && *before != message_key) {
                    if (auto other = reader.bodies.find(*before); other != reader.bodies.end())
                        other->second->clear_selection();
                }
            } else if (reader.html_selection == message_key) {
                reader.html_selection.reset();
            }
        }
        redraw();
    }));
    // 4-5
    body->bind_scroll(reader.scroll);
    reader.body_subscriptions[message_key] = std::move(subscriptions);
    reader.bodies[message_key] = std::move(body);
}

void MailApp::quote_from_body(const std::string& message_key, const std::string& account,
                              const HtmlBody* body, const std::string& text) {
    (void)account;
    auto shown = reader.bodies.find(message_key);
    if (shown == reader.bodies.end() || shown->second.get() != body ||
        connection.switch_transition || connection.sign_in_started() || reader.dialog_open ||
        !reader.expanded.contains(message_key) ||
        message_in(conversation.open_thread(), message_key) == nullptr)
        return;
    reader.quote_requests.emplace_back(message_key, text);
    redraw();
}

void MailApp::install_html_body(const std::string& message_key, BodyRef body) {
    body->watch();
    body->start_timeout();
    attach_html_body(message_key, std::move(body));
}

void MailApp::remove_html_body(const std::string& message_key) {
    if (auto body = reader.bodies.find(message_key); body != reader.bodies.end()) {
        BodyRef held = std::move(body->second);
        reader.bodies.erase(body);
        held->set_visible(false);
    }
    reader.body_subscriptions.erase(message_key);
    reader.swaps.erase(message_key);
}

void MailApp::fail_html_body(const std::string& message_key, HtmlFailure failure,
                             const std::string& error) {
    kBodiesLog.warn("html_body_load_failed", {{"message_id", message_key}, {"error", error}});
    remove_html_body(message_key);
    reader.fallbacks.erase(message_key);
    reader.html_failures[message_key] = failure;
    redraw();
}

void MailApp::fallback_html_body(const std::string& message_key) {
    remove_html_body(message_key);
    reader.html_failures.erase(message_key);
    reader.fallbacks.insert(message_key);
    redraw();
}

void MailApp::retry_html_body(const std::string& message_key) {
    MailMessage* m = conversation.message(message_key);
    const MailThread* open = conversation.open_thread();
    if (m == nullptr || open == nullptr)
        return;
    const auto failure = reader.html_failures.find(message_key);
    const bool has_failure = failure != reader.html_failures.end();
    const bool rebuild =
        m->document && (!has_failure || failure->second.kind == HtmlFailure::Kind::Failed);
    if (!rebuild) {
        // Ask the engine again.
        if (!connected || !account_id || connection.switch_transition ||
            connection.sign_in_started() || document_pending(message_key))
            return;
        const std::optional<HtmlFailure> was =
            has_failure ? std::optional<HtmlFailure>(failure->second) : std::nullopt;
        reader.html_failures.erase(message_key);
        reader.fallbacks.erase(message_key);
        m->document.reset();
        remove_html_body(message_key);
        reader.pending_documents.erase(reader::document_request_key(m->id, m->content_key, false));
        ImageChoice choice = ImageChoice::None;
        if (was && was->kind == HtmlFailure::Kind::Interrupted && was->choice != ImageChoice::None)
            choice = was->choice;
        else if (auto made = reader.image_choices.find(message_key);
                 made != reader.image_choices.end())
            choice = reader::choice_of(made->second);
        request_document(open->id, *m, choice, false);
        redraw();
        return;
    }
    reader.html_failures.erase(message_key);
    reader.fallbacks.erase(message_key);
    if (auto body = reader.bodies.find(message_key); body != reader.bodies.end()) {
        auto given = body->second->set_document(*m->document, false);
        if (!given.ok())
            fail_html_body(message_key, HtmlFailure::failed(), given.error());
    } else {
        remove_html_body(message_key);
        auto made = HtmlBody::create(ports_.bodies, *m->document);
        if (made.ok())
            install_html_body(message_key, std::move(made).value());
        else
            fail_html_body(message_key, HtmlFailure::failed(), made.error());
    }
    redraw();
}

void MailApp::preserve_interrupted_document_choices() {
    std::vector<std::pair<std::string, ImageChoice>> cut;
    for (const auto& [id, intent] : intents) {
        const auto* doc = intent.get<Intent::Document>();
        if (doc == nullptr || doc->prefetch || doc->reader_generation != reader_generation)
            continue;
        auto latest = reader.document_requests.find(doc->message_key);
        if (latest == reader.document_requests.end() || latest->second != doc->number)
            continue;
        cut.emplace_back(doc->message_key, doc->choice);
    }
    for (const auto& [key, choice] : cut) {
        if (choice != ImageChoice::None) {
            if (auto* m = conversation.message(key))
                m->document.reset();  // it belongs to the other image setting
        }
        remove_html_body(key);
        reader.fallbacks.erase(key);
        reader.html_failures[key] = HtmlFailure::interrupted(choice);
    }
}

void MailApp::clear_html_selection_for(const std::string& message_key) {
    if (auto body = reader.bodies.find(message_key); body != reader.bodies.end())
        body->second->clear_selection();
    if (reader.html_selection == message_key)
        reader.html_selection.reset();
}

// ---- documents ----

void MailApp::request_document(const std::string& thread_id, const MailMessage& message,
                               ImageChoice choice, bool prefetch) {
    const std::string key = reader::document_request_key(message.id, message.content_key, prefetch);
    if (choice == ImageChoice::None && !reader.pending_documents.insert(key).second)
        return;  // the same request is under way or answered
    const std::uint64_t number = ++reader.document_counter;
    reader.document_requests[message.id] = number;
    const bool hold = link_thread && *link_thread == thread_id;
    Intent::Document intent{
        message.id, message.content_key, reader_generation, number, choice, prefetch, false};
    if (!account_id)
        return;
    request("thread.document",
            reader::document_params(*account_id, thread_id, message.id, choice, prefetch, hold),
            std::move(intent));
}

void MailApp::request_message_document(const std::string& thread_id, const MailMessage& message,
                                       ImageChoice choice) {
    if (choice != ImageChoice::None) {
        reader.html_failures.erase(message.id);
        reader.fallbacks.erase(message.id);
    }
    request_document(thread_id, message, choice, false);
}

bool MailApp::document_pending(const std::string& message_key) const {
    auto latest = reader.document_requests.find(message_key);
    if (latest == reader.document_requests.end())
        return false;
    return std::any_of(intents.begin(), intents.end(), [&](const auto& entry) {
        const auto* doc = entry.second.template get<Intent::Document>();
        return doc != nullptr && doc->message_key == message_key && !doc->prefetch &&
               doc->reader_generation == reader_generation && doc->number == latest->second;
    });
}

bool MailApp::has_explicit_image_state(const std::string& message_key,
                                       const std::string& content_key) const {
    if (reader.image_choices.contains(message_key))
        return true;
    if (auto latest = reader.document_requests.find(message_key);
        latest != reader.document_requests.end()) {
        for (const auto& [id, intent] : intents) {
            const auto* doc = intent.get<Intent::Document>();
            if (doc != nullptr && doc->message_key == message_key &&
                doc->content_key == content_key && !doc->prefetch &&
                doc->reader_generation == reader_generation && doc->number == latest->second)
                return true;
        }
    }
    auto failure = reader.html_failures.find(message_key);
    return failure != reader.html_failures.end() && failure->second.explicit_image_state();
}

void MailApp::apply_document_answer(const Intent::Document& intent, const nlohmann::json& result) {
    const std::string& key = intent.message_key;
    MailMessage* message = conversation.message(key);
    const std::string* answer_account = answer_string(result, "accountId");
    const std::string* content_key = answer_string(result, "contentKey");
    auto latest = reader.document_requests.find(key);
    const bool valid = intent.reader_generation == reader_generation && reader_shown &&
                       latest != reader.document_requests.end() &&
                       latest->second == intent.number && answer_account && account_id &&
                       *answer_account == *account_id && content_key &&
                       *content_key == intent.content_key && message != nullptr &&
                       message->content_key == intent.content_key;
    if (!valid)
        return;
    const bool expanded = reader.expanded.contains(key);
    if (!expanded && intent.prefetch && !prerender_target(key)) {
        reader.pending_documents.erase(reader::document_request_key(key, intent.content_key, true));
        return;
    }
    const std::string* document = answer_string(result, "document");
    const auto trackers = whole_member(result, "trackers");
    if (document == nullptr) {
        if (!intent.prefetch) {
            message->document.reset();
            message->trackers = trackers.value_or(0);
            fallback_html_body(key);
        }
        return;
    }
    if (!intent.prefetch) {
        reader.html_failures.erase(key);
        reader.fallbacks.erase(key);
        if (auto flag = reader::choice_flag(intent.choice))
            reader.image_choices[key] = *flag;
        message->document = *document;
        message->trackers = trackers.value_or(0);
    }
    auto fail = [&](const std::string& error) {
        if (!intent.prefetch) {
            fail_html_body(key, HtmlFailure::failed(), error);
            return;
        }
        kBodiesLog.warn(reader.bodies.contains(key) ? "html_prefetch_swap_failed"
                                                    : "html_prefetch_create_failed",
                        {{"message_id", key}, {"error", error}});
    };
    if (reader.swaps.contains(key)) {
        auto swapped = swap_in_document(key, *document, intent.prefetch);
        if (!swapped.ok())
            fail(swapped.error());
    } else if (auto body = reader.bodies.find(key); body != reader.bodies.end()) {
        const bool keep_height = expanded && !reader.plain.contains(key) && !message->content_state;
        auto given = body->second->set_document(*document, keep_height);
        if (!given.ok())
            fail(given.error());
    } else if (expanded && !intent.prefetch) {
        auto made = HtmlBody::create(ports_.bodies, *document);
        if (made.ok())
            install_html_body(key, std::move(made).value());
        else
            fail(made.error());
    } else if (intent.prefetch) {
        auto made = HtmlBody::create(ports_.bodies, *document);
        if (!made.ok()) {
            fail(made.error());
        } else {
            BodyRef hidden = std::move(made).value();
            hidden->prepare_hidden(reader_body_width());
            attach_html_body(key, std::move(hidden));
            reader.swaps[key] = std::nullopt;  // the message's own document follows on expanding
        }
    }
    if (!intent.prefetch)
        remember_reader();
}

void MailApp::document_request_failed(const Intent::Document& intent, const std::string& error) {
    auto latest = reader.document_requests.find(intent.message_key);
    if (latest == reader.document_requests.end() || latest->second != intent.number)
        return;
    reader.pending_documents.erase(
        reader::document_request_key(intent.message_key, intent.content_key, intent.prefetch));
    if (intent.choice != ImageChoice::None || reader.expanded.contains(intent.message_key)) {
        fail_html_body(intent.message_key, HtmlFailure::interrupted(intent.choice), error);
    } else {
        kBodiesLog.warn("html_body_load_failed",
                        {{"message_id", intent.message_key}, {"error", error}});
        remove_html_body(intent.message_key);
    }
}

// ---- hydration and thumbnails ----

bool MailApp::hydration_pending() const {
    return std::any_of(intents.begin(), intents.end(), [&](const auto& entry) {
        const auto* h = entry.second.template get<Intent::Hydrate>();
        return h != nullptr && h->reader_generation == reader_generation && selected &&
               h->thread_id == *selected;
    });
}

void MailApp::retry_open_thread_hydration() {
    if (!connected || !account_id || connection.switch_transition || connection.sign_in_started() ||
        hydration_pending())
        return;
    const MailThread* open = conversation.open_thread();
    if (open != nullptr && open->metadata_unavailable.value_or(false))
        return;
    hydration_failed = false;
    hydrate_open_thread();
    redraw();
}

void MailApp::request_thumbnail(const std::string& thread_id, const std::string& message_id,
                                const std::string& attachment_id, const std::string& key) {
    if (reader.thumbnails.contains(key))
        return;
    const bool pending = std::any_of(intents.begin(), intents.end(), [&](const auto& entry) {
        const auto* t = entry.second.template get<Intent::Thumbnail>();
        return t != nullptr && t->attachment_key == key &&
               t->reader_generation == reader_generation;
    });
    if (pending || !account_id)
        return;
    parvex_protocol::reads::AttachmentThumbnailParams params;
    params.account_id = *account_id;
    params.thread_id = thread_id;
    params.message_id = message_id;
    params.attachment_id = attachment_id;
    (void)dispatch_request("attachment.thumbnail", params,
                           Intent::Thumbnail{key, reader_generation});
}

void MailApp::reload_downloaded_thumbnail(const std::string& account, const std::string& key) {
    if (!account_id || *account_id != account)
        return;
    const auto colon = key.find(':');
    if (colon == std::string::npos)
        return;
    const std::string message_id = key.substr(0, colon);
    const std::string attachment_id = key.substr(colon + 1);
    const MailThread* open = conversation.open_thread();
    const MailMessage* m = message_in(open, message_id);
    if (m == nullptr)
        return;
    auto attachment = std::find_if(m->attachments.begin(), m->attachments.end(),
                                   [&](const auto& a) { return a.id == attachment_id; });
    if (attachment == m->attachments.end() || !reader::has_image_preview(*attachment))
        return;
    const bool pending = std::any_of(intents.begin(), intents.end(), [&](const auto& entry) {
        const auto* t = entry.second.template get<Intent::Thumbnail>();
        return t != nullptr && t->attachment_key == key &&
               t->reader_generation == reader_generation;
    });
    if (pending)
        reader.thumbnail_reloads.insert(key);
    else
        request_thumbnail(open->id, message_id, attachment_id, key);
}

}  // namespace parvex_client::app
