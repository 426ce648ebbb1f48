// Warm-up of neighbouring conversations (reads ahead into the reader cache, newest bodies
// rendered off screen), and handing bodies over: warm and stand-in bodies, swapping a new
// document in without a blank flash, retiring the replaced body, parking the bodies of the
// conversation the reader leaves.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/reads.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using parvex_protocol::reader::MailMessage;
using parvex_protocol::reader::ThreadResult;
using reader::BodyRef;
using reader::HtmlBody;

constexpr std::chrono::milliseconds kHoverDelay{150};
constexpr std::chrono::milliseconds kWarmupDelay{20};
constexpr std::chrono::milliseconds kRetireGrace{250};
constexpr std::chrono::milliseconds kRetireCheck{16};
constexpr int kRetireChecks = 60;
constexpr std::size_t kNeighbours = 3;
constexpr std::size_t kWarmReadsInFlight = 3;

std::string warm_document_key(const MailMessage& m) {
    return m.id + ":" + m.content_key;
}

bool warm_answer_string(const nlohmann::json& v, const char* key, std::string& out) {
    if (!v.is_object())
        return false;
    auto it = v.find(key);
    if (it == v.end() || !it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

bool handed_over(const BodyRef& body) {
    return body && !body->load.failed_now();
}

}  // namespace

// ---- warm-up ----

void MailApp::hover_warmup(const std::string& thread_id) {
    reader_after(kHoverDelay, [thread_id](MailApp& app) {
        if (app.reader_shown || app.list.hovered != thread_id ||
            app.reader.warmup.hovered == thread_id)
            return;
        app.reader.warmup.hovered = thread_id;
        app.schedule_reader_warmup();
    });
}

void MailApp::schedule_reader_warmup() {
    if (reader.warmup.scheduled)
        return;
    reader.warmup.scheduled = true;
    reader_after(kWarmupDelay, [](MailApp& app) { app.prepare_neighbors(); });
}

void MailApp::prepare_neighbors() {
    auto& warmup = reader.warmup;
    // 1-2
    warmup.scheduled = false;
    warmup.anchor = selected;
    if (!connected || connection.switch_transition || connection.sign_in_started())
        return;
    // 3: another list view starts afresh (parked bodies stay)
    const SnapshotScope scope = list_scope();
    if (!warmup.scope || *warmup.scope != scope) {
        warmup.rendered.retain_neighbors({});
        warmup.scope = scope;
        warmup.neighbors.clear();
        warmup.requested.clear();
        warmup.documents.clear();
    }
    // 4: the rows of the list now shown
    if (!snapshot || !shown_scope || !same_triage_view(*shown_scope))
        return;
    std::vector<std::string> rows;
    for (const auto& row : rows_shown()) {
        if (!row.draft_only)
            rows.push_back(row.id);
    }
    auto position = [&](const std::optional<std::string>& id) -> std::optional<std::size_t> {
        if (!id)
            return std::nullopt;
        auto it = std::find(rows.begin(), rows.end(), *id);
        if (it == rows.end())
            return std::nullopt;
        return static_cast<std::size_t>(it - rows.begin());
    };
    // 5-6
    std::vector<std::size_t> candidates;
    const auto i = position(selected);
    if (reader_shown) {
        if (i) {
            candidates.push_back(*i + 1);
            if (*i > 0)
                candidates.push_back(*i - 1);
            candidates.push_back(*i + 2);
        }
    } else {
        if (auto hovered = position(warmup.hovered))
            candidates.push_back(*hovered);
        if (i) {
            candidates.push_back(*i);
            candidates.push_back(*i + 1);
            if (*i > 0)
                candidates.push_back(*i - 1);
        }
    }
    std::vector<std::string> neighbors;
    for (std::size_t c : candidates) {
        if (c >= rows.size() ||
            std::find(neighbors.begin(), neighbors.end(), rows[c]) != neighbors.end())
            continue;
        neighbors.push_back(rows[c]);
        if (neighbors.size() == kNeighbours)
            break;
    }
    // 7
    warmup.neighbors = neighbors;
    std::erase_if(warmup.requested, [&](const std::string& id) {
        return std::find(neighbors.begin(), neighbors.end(), id) == neighbors.end();
    });
    warmup.rendered.retain_neighbors(neighbors);
    // 8
    if (!account_id)
        return;
    const bool flag = snapshot->settings.load_remote_images;
    // 9: reads
    for (const auto& n : neighbors) {
        const auto in_flight = std::count_if(intents.begin(), intents.end(), [](const auto& e) {
            const auto* w = e.second.template get<Intent::Warm>();
            return w != nullptr && !w->message_id;
        });
        if (static_cast<std::size_t>(in_flight) >= kWarmReadsInFlight)
            break;
        if (!warmup.requested.insert(n).second)
            continue;
        if (reader.cache.contains(flag, *account_id, n))
            continue;
        parvex_protocol::reads::ThreadReadParams params;
        params.account_id = *account_id;
        params.thread_id = n;
        params.defer_documents = true;
        params.cached_only = true;
        request("thread.read", params, Intent::Warm{scope, n, std::nullopt, std::nullopt});
    }
    warm_up_bodies(*account_id, flag);
}

void MailApp::warm_up_bodies(const std::string& account, bool flag) {
    auto& warmup = reader.warmup;
    // 10: only while the reader's own documents and other warm documents are not in flight
    const bool busy = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* doc = e.second.template get<Intent::Document>();
        const auto* warm = e.second.template get<Intent::Warm>();
        return (doc != nullptr && doc->reader_generation == reader_generation) ||
               (warm != nullptr && warm->message_id);
    });
    if (busy)
        return;
    std::set<std::string> wanted;
    for (const auto& n : warmup.neighbors) {
        auto read = reader.cache.get(account, n, flag);
        if (read && !read->thread.messages.empty())
            wanted.insert(warm_document_key(read->thread.messages.back()));
    }
    std::erase_if(warmup.documents, [&](const std::string& k) { return !wanted.contains(k); });
    const std::vector<std::string> neighbors = warmup.neighbors;
    for (const auto& n : neighbors) {
        auto read = reader.cache.get(account, n, flag);
        if (!read || read->thread.messages.empty())
            continue;
        const MailMessage& m = read->thread.messages.back();
        if (!m.document || m.load_remote_images) {
            if (!m.has_html || !warmup.documents.insert(warm_document_key(m)).second)
                continue;
            (void)account_request("thread.document",
                                  Intent::Warm{*warmup.scope, n, m.id, m.content_key},
                                  account_parts::NeighbourDocument{n, m.id});
            return;  // one document request per pass
        }
        warm_body(n, m, *m.document);
    }
}

parvex_base::Result<void, std::string> MailApp::apply_warm_response(const Intent::Warm& intent,
                                                                    const nlohmann::json& result) {
    // 1
    auto& warmup = reader.warmup;
    std::string answered;
    const bool has_account = warm_answer_string(result, "accountId", answered);
    const bool same_account = has_account ? (account_id && *account_id == answered) : !account_id;
    if (intent.scope != list_scope() || connection.switch_transition ||
        std::find(warmup.neighbors.begin(), warmup.neighbors.end(), intent.thread_id) ==
            warmup.neighbors.end() ||
        !same_account)
        return {};
    const bool flag = snapshot && snapshot->settings.load_remote_images;
    // 2: a document
    if (intent.message_id) {
        std::string content_key;
        std::string document;
        if (!warm_answer_string(result, "contentKey", content_key) ||
            content_key != intent.content_key.value_or("") || !account_id ||
            !warm_answer_string(result, "document", document))
            return {};
        if (auto read = reader.cache.get(*account_id, intent.thread_id, flag)) {
            for (auto& m : read->thread.messages) {
                if (m.id != *intent.message_id || m.content_key != content_key)
                    continue;
                warm_body(intent.thread_id, m, document);
                if (!m.load_remote_images) {
                    m.document = document;
                    reader.cache.put(false, std::move(*read));
                }
                break;
            }
        }
        schedule_reader_warmup();
        return {};
    }
    // 3: a read
    auto read = decode<ThreadResult>(result);
    if (!read.ok())
        return parvex_base::Err{std::move(read).error()};
    if (read->thread.id == intent.thread_id) {
        const bool remote = read->load_remote_images;
        reader.cache.put_prefetched(remote, std::move(read).value());
    }
    schedule_reader_warmup();
    return {};
}

void MailApp::warm_body(const std::string& thread_id, const MailMessage& message,
                        const std::string& document) {
    if (!account_id || message.content_key.empty())
        return;
    reader::RenderedKey key{*account_id,         thread_id, message.id,
                            message.content_key, document,  false};
    if (reader.warmup.rendered.holds(key))
        return;
    auto made = HtmlBody::create(ports_.bodies, document);
    if (!made.ok())
        return;
    BodyRef body = std::move(made).value();
    body->prepare_hidden(reader_body_width());
    reader.warmup.rendered.put({std::move(key), std::move(body), false}, "");
}

// ---- hand-over ----

BodyRef MailApp::take_warm_body(const std::string& thread_id, const MailMessage& message) {
    if (reader.image_choices.contains(message.id) || !account_id || !message.document)
        return nullptr;
    auto body =
        reader.warmup.rendered.take({*account_id, thread_id, message.id, message.content_key,
                                     *message.document, message.load_remote_images});
    if (!body || !handed_over(*body))
        return nullptr;  // a failed body is released here
    return std::move(*body);
}

BodyRef MailApp::take_standin_body(const std::string& thread_id, const MailMessage& message) {
    if (!message.load_remote_images || reader.image_choices.contains(message.id) || !account_id)
        return nullptr;
    auto document = reader.warmup.rendered.document(*account_id, thread_id, message.id,
                                                    message.content_key, false);
    if (!document)
        return nullptr;
    auto body = reader.warmup.rendered.take(
        {*account_id, thread_id, message.id, message.content_key, *document, false});
    if (!body || !handed_over(*body))
        return nullptr;
    return std::move(*body);
}

parvex_base::Result<void, std::string> MailApp::swap_in_document(const std::string& message_key,
                                                                 const std::string& document,
                                                                 bool prefetch) {
    auto made = HtmlBody::create(ports_.bodies, document);
    if (!made.ok())
        return parvex_base::Err{std::move(made).error()};
    BodyRef next = std::move(made).value();
    next->prepare_hidden(reader_body_width());
    std::weak_ptr<HtmlBody> weak = next;
    reader::Subscription observation = next->observe([this, message_key, prefetch, weak] {
        auto body = weak.lock();
        auto swap = reader.swaps.find(message_key);
        if (!body || swap == reader.swaps.end() || !swap->second || swap->second->body != body)
            return;  // a later swap took over
        if (body->load.loading_now())
            return;
        if (body->load.ready_now()) {
            if (prefetch)
                swap->second.reset();
            else
                reader.swaps.erase(swap);
            auto shown = reader.bodies.find(message_key);
            if (shown != reader.bodies.end() && reader.expanded.contains(message_key) &&
                !reader.plain.contains(message_key)) {
                BodyRef old = shown->second;
                body->keep_beneath(old);
                retire_html_body(old, body);
            }
            attach_html_body(message_key, body);
            redraw();
            return;
        }
        // Failed
        if (prefetch) {
            swap->second.reset();  // the failed body goes; the shown one stays
            return;
        }
        reader.swaps.erase(swap);
        if (auto shown = reader.bodies.find(message_key); shown != reader.bodies.end())
            shown->second->set_visible(false);
        attach_html_body(message_key, body);
        redraw();
    });
    reader.swaps[message_key] = reader::Swap{std::move(next), std::move(observation)};
    return {};
}

void MailApp::retire_html_body(BodyRef old_body, std::weak_ptr<HtmlBody> new_body) {
    reader.retired_bodies.push_back(old_body);
    auto successor = new_body.lock();
    const bool grace = successor && !ports_.bodies.adaptive(successor->native_id());
    successor.reset();
    // Checks every 16 ms (at most 60 times) whether the successor shows opaque.
    auto finish = [old = std::weak_ptr<HtmlBody>(old_body)](MailApp& app) {
        auto body = old.lock();
        if (!body)
            return;
        std::erase(app.reader.retired_bodies, body);
        body->set_visible(false);
        app.redraw();
    };
    auto check = std::make_shared<std::function<void(MailApp&, int)>>();
    *check = [new_body, finish, weak_check = std::weak_ptr(check)](MailApp& app, int left) {
        auto successor_now = new_body.lock();
        if (!successor_now || app.ports_.bodies.opaque(successor_now->native_id()) || left <= 0) {
            finish(app);
            return;
        }
        auto again = weak_check.lock();
        if (!again) {
            finish(app);
            return;
        }
        app.reader_after(kRetireCheck, [again, left](MailApp& a) { (*again)(a, left - 1); });
    };
    reader_after(grace ? kRetireGrace : std::chrono::milliseconds(0),
                 [check](MailApp& app) { (*check)(app, kRetireChecks); });
}

void MailApp::park_reader_bodies(const std::optional<std::string>& next) {
    const auto* open = conversation.open_thread();
    if (!account_id || open == nullptr)
        return;
    const std::string thread_id = open->id;
    const auto messages = open->messages;
    for (const auto& m : messages) {
        if (!reader.expanded.contains(m.id) || reader.image_choices.contains(m.id) ||
            reader.swaps.contains(m.id) || !m.document)
            continue;
        auto found = reader.bodies.find(m.id);
        if (found == reader.bodies.end())
            continue;
        BodyRef body = std::move(found->second);
        reader.bodies.erase(found);
        reader.body_subscriptions.erase(m.id);
        body->park();
        if (!handed_over(body))
            continue;  // a failed body is released
        reader.warmup.rendered.put(
            {{*account_id, thread_id, m.id, m.content_key, *m.document, m.load_remote_images},
             std::move(body),
             true},
            next.value_or(""));
    }
}

}  // namespace parvex_client::app
