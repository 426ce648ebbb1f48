// `thread.read`: one conversation with a page of its messages, newest first within the answer's
// budgets, its newest local draft, its sends in flight, and whether earlier messages remain. The
// slow work (content refresh, attachments ahead, invitations) is left to background tasks.
#include <algorithm>

#include <parvex_core/documents/remote_images.hpp>
#include <parvex_core/sending/delivery.hpp>
#include <parvex_core/sending/reminders.hpp>
#include <parvex_protocol/reader.hpp>
#include <parvex_protocol/reads.hpp>
#include <parvex_protocol/wire.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/scheduled.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"
#include "parvex_rpc/wire.hpp"
#include "reader_page.hpp"
#include "reader_work.hpp"

namespace parvex_rpc::rpc::queries {

namespace {

namespace rd = parvex_protocol::reader;

constexpr std::size_t kReadOutgoingLimit = 5;
constexpr std::size_t kReadOutgoingBodyChars = 32'768;
constexpr std::size_t kReadOutgoingNames = 50;

rd::OutgoingMessage read_outgoing(const parvex_core::delivery::Outgoing& o) {
    rd::OutgoingMessage out;
    out.draft_id = o.draft_id;
    out.state = o.sending ? rd::OutgoingState::Sending : rd::OutgoingState::Held;
    out.undo_until = o.undo_until;
    out.from = o.from;
    out.email = o.email;
    out.to = o.to;
    out.cc = o.cc;
    out.subject = o.subject;
    out.body = parvex_protocol::first_chars(o.body, kReadOutgoingBodyChars);
    out.attachments.assign(o.attachments.begin(),
                           o.attachments.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                       o.attachments.size(), kReadOutgoingNames)));
    out.date = o.date;
    return out;
}

// The conversation's newest local draft: by `threadId`, else by `sourceThreadId`; among equal
// times the later one in the list.
Task<RpcResult<std::optional<parvex_protocol::snapshot::RowDraft>>> read_newest_draft(
    MailRpc& rpc, std::string account, std::string thread_id) {
    auto drafts_job = [account](parvex_store::Connection& db)
        -> parvex_store::StoreResult<std::vector<parvex_model::draft::Draft>> {
        PARVEX_TRY(scheduled, parvex_store::scheduled::read_scheduled(db, account));
        PARVEX_TRY(drafts, parvex_store::drafts::read_drafts(db, account));
        return available_drafts_in(drafts, scheduled);
    };
    auto drafts_reading = parvex_store::co_read(rpc.engine().store(), std::move(drafts_job));
    auto drafts = co_await std::move(drafts_reading);
    if (!drafts.ok())
        co_return parvex_base::Err{
            RpcError::from(parvex_core::EngineError(std::move(drafts).error()))};
    const parvex_model::draft::Draft* newest = nullptr;
    for (const auto& d : *drafts) {
        const auto& key = d.thread_id ? d.thread_id : d.source_thread_id;
        if (key && *key == thread_id && (newest == nullptr || d.updated_at >= newest->updated_at))
            newest = &d;
    }
    if (newest == nullptr)
        co_return std::optional<parvex_protocol::snapshot::RowDraft>{};
    co_return std::optional<parvex_protocol::snapshot::RowDraft>(draft_summary(*newest));
}

}  // namespace

Task<RpcResult<nlohmann::json>> thread_read(MailRpc& rpc, nlohmann::json params) {
    // 1-5. Parameters.
    auto gate = rpc.account_params<parvex_protocol::reads::ThreadReadParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto b = params::bounded(p->thread_id, 512); !b.ok())
        co_return parvex_base::Err{std::move(b).error()};
    const bool defer = p->defer_documents.value_or(false);
    const bool cached_only = p->cached_only.value_or(false);
    const bool fetch_missing = p->fetch_missing.value_or(false);
    if (cached_only && !defer)
        co_return parvex_base::Err{RpcError::invalid()};
    if (p->before_message_id) {
        if (auto b = params::bounded(*p->before_message_id, 512); !b.ok())
            co_return parvex_base::Err{std::move(b).error()};
    }
    auto limit = actions::within(p->limit, 100, 1, 100);
    if (!limit.ok())
        co_return parvex_base::Err{RpcError::invalid()};
    // 6. Everything below works on the connection's account.
    const std::string account = rpc.account_id();
    auto& engine = rpc.engine();

    // 7. Fetching needs a connected Gmail account.
    if (fetch_missing) {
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
    // 8. Missing contents first, unless the documents wait.
    if (!defer) {
        auto ensuring = engine.ensure_thread_content(account, p->thread_id, true);
        auto ensured = co_await std::move(ensuring);
        if (!ensured.ok())
            co_return parvex_base::Err{RpcError::from(ensured.error())};
    }
    // 9. Labels to hide, and the revision before the conversation is read.
    auto labels_reading = rpc.read_labels();
    auto labels = co_await std::move(labels_reading);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    const auto hidden = rpc.hidden_labels(*labels);
    auto revision = rpc.shared().revision();

    // 10. The conversation with its sends in flight, fetched from Gmail when asked.
    auto loading = parvex_core::delivery::thread_with_outgoing(engine, account, p->thread_id);
    auto loaded = co_await std::move(loading);
    if (!loaded.ok())
        co_return parvex_base::Err{RpcError::from(loaded.error())};
    auto stored = std::move(loaded).value();
    if (!stored && fetch_missing) {
        auto fetching = engine.fetch_missing_thread(account, p->thread_id);
        auto fetched = co_await std::move(fetching);
        if (!fetched.ok())
            co_return parvex_base::Err{RpcError::from(fetched.error())};
        if (*fetched) {
            revision = rpc.shared().bump();
            auto again = parvex_core::delivery::thread_with_outgoing(engine, account, p->thread_id);
            auto reloaded = co_await std::move(again);
            if (!reloaded.ok())
                co_return parvex_base::Err{RpcError::from(reloaded.error())};
            stored = std::move(reloaded).value();
        }
    }
    if (!stored)
        co_return parvex_base::Err{RpcError::user("Conversation not found.", protocol::kNotFound)};
    auto& [thread, outgoing] = *stored;
    // 11. Hidden labels off.
    if (!hidden.empty()) {
        if (auto stripped = parvex_model::labels::without_labels(thread, hidden))
            thread = std::move(*stripped);
    }
    // 12. The remote-images preference.
    auto remote_reading = parvex_core::documents::load_remote_images(rpc.engine_handle());
    auto remote = co_await std::move(remote_reading);
    if (!remote.ok())
        co_return parvex_base::Err{RpcError::from(remote.error())};
    // 13. Content refresh and attachments ahead, in the background.
    const bool prefetch =
        p->fetch_attachments.has_value() && !p->before_message_id && !fetch_missing && !cached_only;
    if (!cached_only)
        reader_work::start_content(rpc, account, p->thread_id, defer, prefetch);

    // 14. The page.
    const auto& messages = thread.messages;
    std::size_t end = messages.size();
    if (p->before_message_id) {
        auto it = std::find_if(messages.begin(), messages.end(),
                               [&](const auto& m) { return m.id == *p->before_message_id; });
        if (it == messages.end())
            co_return parvex_base::Err{
                RpcError::user("Message page cursor no longer exists. Refresh the conversation.",
                               protocol::kNotFound)};
        end = static_cast<std::size_t>(it - messages.begin());
    }
    const auto page_size = static_cast<std::size_t>(*limit);
    const std::size_t start = end > page_size ? end - page_size : 0;
    // 15. The skeleton.
    rd::ThreadResult out;
    out.account_id = account;
    out.revision = revision;
    out.load_remote_images = *remote;
    out.total_messages = messages.size();
    out.thread = wire::thread(thread);
    out.thread.messages.clear();
    // 16. Own addresses and the account's address, for the reply targets.
    reader_page::PageRequest request;
    request.account_id = account;
    request.thread_id = thread.id;
    request.defer_documents = defer;
    if (!account.empty()) {
        auto owning = parvex_core::reminders::own_addresses_from(engine, account, true);
        auto own = co_await std::move(owning);
        if (!own.ok())
            co_return parvex_base::Err{RpcError::from(own.error())};
        request.own_addresses = std::move(own).value();
    }
    auto session = engine.session(account);
    if (!session.ok())
        co_return parvex_base::Err{RpcError::from(session.error())};
    request.account_address = (*session)->email;
    // 17. The draft.
    auto drafting = read_newest_draft(rpc, account, thread.id);
    auto draft = co_await std::move(drafting);
    if (!draft.ok())
        co_return parvex_base::Err{std::move(draft).error()};
    out.draft = std::move(draft).value();
    // 18. Sends in flight, on the newest page only.
    if (end == messages.size()) {
        const std::size_t first =
            outgoing.size() > kReadOutgoingLimit ? outgoing.size() - kReadOutgoingLimit : 0;
        for (std::size_t i = first; i < outgoing.size(); ++i)
            out.outgoing.push_back(read_outgoing(outgoing[i]));
    }
    // 19. The messages within the budgets.
    request.base_bytes = params::json_bytes(out);
    auto building = reader_page::build(rpc, request, messages, start, end);
    auto page = co_await std::move(building);
    if (!page.ok())
        co_return parvex_base::Err{std::move(page).error()};
    if (!cached_only)
        reader_work::start_invites(rpc, account, std::move(page->invites));
    // 20. The answer.
    out.thread.messages = std::move(page->messages);
    out.has_earlier = page->oldest > 0;
    out.truncated = page->cut || out.has_earlier;
    if (!out.thread.messages.empty())
        out.oldest_message_id = out.thread.messages.front().id;
    co_return params::answer_value(out);
}

}  // namespace parvex_rpc::rpc::queries
