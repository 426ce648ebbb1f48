// `thread.read`: one conversation with a page of its messages, newest first within the answer's
// byte budget, its newest local draft, and whether earlier messages remain.
#include <parvex_core/documents/remote_images.hpp>
#include <parvex_protocol/reads.hpp>
#include <parvex_protocol/reader.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/scheduled.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"
#include "parvex_rpc/wire.hpp"

namespace parvex_rpc::rpc::queries {

namespace {

namespace rd = parvex_protocol::reader;

// The answer stays well under the 4 MiB answer limit; one message body at most this much.
constexpr std::uint64_t kPageBudget = 3'500'000;
constexpr std::size_t kBodyBudget = 1'000'000;
constexpr std::size_t kAttachmentsPerMessage = 100;

std::size_t read_cut_point(const std::string& text, std::size_t max) {
    if (text.size() <= max)
        return text.size();
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

rd::MailMessage read_message(const parvex_model::mail::Message& m, bool load_remote_images) {
    rd::MailMessage out;
    out.id = m.id;
    out.from = m.from;
    out.email = m.email;
    out.image_sender = m.image_sender;
    out.to = m.to;
    out.cc = m.cc;
    out.reply_addresses = m.reply_addresses;
    out.list_unsubscribe = m.list_unsubscribe;
    out.list_unsubscribe_post = m.list_unsubscribe_post;
    out.list_id = m.list_id;
    out.list_post = m.list_post;
    if (m.labels)
        out.labels = std::vector<std::string>(m.labels->begin(), m.labels->end());
    out.history_id = m.history_id;
    out.date = m.date;
    const auto cut = read_cut_point(m.body, kBodyBudget);
    out.body = m.body.substr(0, cut);
    out.body_total = m.body.size();
    out.body_has_more = cut < m.body.size();
    out.content_version = m.content_version;
    if (m.content_state)
        out.content_state = static_cast<rd::ContentState>(*m.content_state);
    out.message_id = m.message_id;
    out.has_html = m.html.has_value();
    out.content_key = m.id + ":" + std::to_string(m.content_version.value_or(0));
    out.load_remote_images = load_remote_images;
    for (const auto& a : m.attachments) {
        if (a.embedded)
            ++out.attachment_embedded_total;
        if (out.attachments.size() < kAttachmentsPerMessage)
            out.attachments.push_back(wire::attachment(a));
    }
    out.attachment_total = m.attachments.size();
    out.attachments_has_more = m.attachments.size() > out.attachments.size();
    out.reply.to = m.reply_addresses.value_or(m.email);
    out.reply.people.push_back(rd::ReplyPerson{m.from, m.email});
    return out;
}

}  // namespace

Task<RpcResult<nlohmann::json>> thread_read(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::reads::ThreadReadParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto b = params::bounded(p->thread_id, 512); !b.ok())
        co_return parvex_base::Err{std::move(b).error()};
    const bool defer = p->defer_documents.value_or(false);
    if (p->cached_only.value_or(false) && !defer)
        co_return parvex_base::Err{RpcError::invalid()};
    if (p->before_message_id) {
        if (auto b = params::bounded(*p->before_message_id, 512); !b.ok())
            co_return parvex_base::Err{std::move(b).error()};
    }
    auto limit = actions::within(p->limit, 100, 1, 100);
    if (!limit.ok())
        co_return parvex_base::Err{RpcError::invalid()};
    const std::string account = rpc.account_id();
    auto& engine = rpc.engine();

    if (p->fetch_missing.value_or(false)) {
        auto current_reading = rpc.read_current();
        auto current = co_await std::move(current_reading);
        if (!current.ok())
            co_return parvex_base::Err{std::move(current).error()};
        if (current->mode == "gmail") {
            auto session = engine.session(account);
            if (!session.ok() || !(*session)->connected())
                co_return parvex_base::Err{RpcError::user(
                    "Sign in to " + current->email + " in Parvex to open this conversation.",
                    protocol::kUnavailable)};
        }
    }
    if (!defer && !account.empty()) {
        auto ensuring = engine.ensure_thread_content(account, p->thread_id, true);
        auto ensured = co_await std::move(ensuring);
        if (!ensured.ok())
            co_return parvex_base::Err{RpcError::from(ensured.error())};
    }
    auto labels_reading = rpc.read_labels();
    auto labels = co_await std::move(labels_reading);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    const auto hidden = rpc.hidden_labels(*labels);
    auto revision = rpc.shared().revision();

    std::optional<parvex_model::mail::Thread> stored;
    if (!account.empty()) {
        auto loading = engine.thread(account, p->thread_id);
        auto loaded = co_await std::move(loading);
        if (!loaded.ok())
            co_return parvex_base::Err{RpcError::from(loaded.error())};
        stored = std::move(loaded).value();
        if (!stored && p->fetch_missing.value_or(false)) {
            auto fetching = engine.fetch_missing_thread(account, p->thread_id);
            auto fetched = co_await std::move(fetching);
            if (!fetched.ok())
                co_return parvex_base::Err{RpcError::from(fetched.error())};
            if (*fetched) {
                revision = rpc.shared().bump();
                stored = std::move(*fetched);
            }
        }
    }
    if (!stored)
        co_return parvex_base::Err{RpcError::user("Conversation not found.", protocol::kNotFound)};
    if (!hidden.empty()) {
        if (auto stripped = parvex_model::labels::without_labels(*stored, hidden))
            stored = std::move(*stripped);
    }
    auto remote_reading = parvex_core::documents::load_remote_images(rpc.engine_handle());
    auto remote = co_await std::move(remote_reading);
    if (!remote.ok())
        co_return parvex_base::Err{RpcError::from(remote.error())};

    // The page: the messages before the cursor, at most `limit`, newest first within the budget.
    const auto& messages = stored->messages;
    std::size_t end = messages.size();
    if (p->before_message_id) {
        auto it = std::find_if(messages.begin(), messages.end(),
                               [&](const auto& m) { return m.id == *p->before_message_id; });
        if (it == messages.end())
            co_return parvex_base::Err{RpcError::user(
                "Message page cursor no longer exists. Refresh the conversation.",
                protocol::kNotFound)};
        end = static_cast<std::size_t>(it - messages.begin());
    }
    const std::size_t start = end > static_cast<std::size_t>(*limit) ? end - static_cast<std::size_t>(*limit) : 0;
    rd::ThreadResult out;
    out.thread = wire::thread(*stored);
    out.thread.messages.clear();
    std::vector<rd::MailMessage> page;
    std::uint64_t used = params::json_bytes(out.thread);
    bool cut = false;
    std::size_t oldest = end;
    for (std::size_t i = end; i > start; --i) {
        auto message = read_message(messages[i - 1], *remote);
        const auto bytes = params::json_bytes(message);
        if (used + bytes > kPageBudget && !page.empty()) {
            cut = true;
            break;
        }
        if (used + bytes > kPageBudget)
            co_return parvex_base::Err{RpcError::user(
                "Message metadata exceeds the RPC response limit.", protocol::kTooLarge)};
        used += bytes;
        page.push_back(std::move(message));
        oldest = i - 1;
    }
    std::reverse(page.begin(), page.end());
    out.thread.messages = std::move(page);

    // The conversation's newest local draft.
    auto drafts_job = [account](parvex_store::Connection& db)
        -> parvex_store::StoreResult<std::vector<parvex_model::draft::Draft>> {
        PARVEX_TRY(scheduled, parvex_store::scheduled::read_scheduled(db, account));
        PARVEX_TRY(drafts, parvex_store::drafts::read_drafts(db, account));
        return available_drafts_in(drafts, scheduled);
    };
    auto drafts_reading = parvex_store::co_read(engine.store(), std::move(drafts_job));
    auto drafts = co_await std::move(drafts_reading);
    if (!drafts.ok())
        co_return parvex_base::Err{RpcError::from(parvex_core::EngineError(std::move(drafts).error()))};
    const parvex_model::draft::Draft* newest = nullptr;
    for (const auto& d : *drafts) {
        const auto& key = d.thread_id ? d.thread_id : d.source_thread_id;
        if (key && *key == stored->id && (newest == nullptr || d.updated_at >= newest->updated_at))
            newest = &d;
    }
    if (newest != nullptr)
        out.draft = draft_summary(*newest);

    out.account_id = account;
    out.revision = revision;
    out.load_remote_images = *remote;
    out.total_messages = messages.size();
    out.has_earlier = oldest > 0;
    out.truncated = cut || out.has_earlier;
    if (!out.thread.messages.empty())
        out.oldest_message_id = out.thread.messages.front().id;
    co_return parvex_base::json::to_value(out);
}

}  // namespace parvex_rpc::rpc::queries
