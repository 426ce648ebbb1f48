// The reader's methods of the first dispatcher: a message's whole body, its whole attachment
// list, and its rendered reader document with what the client needs to show it.
#include <parvex_core/documents/message_document.hpp>
#include <parvex_core/documents/remote_images.hpp>
#include <parvex_protocol/reads.hpp>
#include <parvex_protocol/wire.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/wire.hpp"

namespace parvex_rpc::rpc {

namespace {

constexpr std::size_t kReaderBodyChars = 131072;
constexpr std::size_t kReaderHtmlChars = 2'000'000;
constexpr std::uint64_t kReaderDocumentBytes = 1'048'576;
constexpr std::string_view kMessageNotFound = "Message not found.";

std::string reader_appearance(const parvex_core::documents::RenderedDocument& document) {
    using parvex_core::documents::DocumentAppearance;
    if (document.appearance)
        return *document.appearance == DocumentAppearance::Light ? "light" : "adaptive";
    return document.page.find("data-parvex-appearance=\"adaptive\"") != std::string::npos
               ? "adaptive"
               : "light";
}

template <typename T>
RpcResult<void> reader_checked(const T& p) {
    if (auto c = parvex_protocol::reads::check(p); !c.ok())
        return parvex_base::Err{RpcError::invalid_params(std::string(c.error()))};
    return {};
}

}  // namespace

Task<RpcResult<parvex_model::mail::Message>> MailRpc::load_message(std::string account,
                                                                   std::string thread_id,
                                                                   std::string message_id) {
    auto ensuring = engine_->ensure_thread_content(account, thread_id, true);
    auto ensured = co_await std::move(ensuring);
    if (!ensured.ok())
        co_return parvex_base::Err{RpcError::from(ensured.error())};
    auto reading = engine_->thread(account, thread_id);
    auto thread = co_await std::move(reading);
    if (!thread.ok())
        co_return parvex_base::Err{RpcError::from(thread.error())};
    if (*thread) {
        for (auto& message : (*thread)->messages) {
            if (message.id == message_id)
                co_return std::move(message);
        }
    }
    co_return parvex_base::Err{RpcError::user(std::string(kMessageNotFound), protocol::kNotFound)};
}

Task<RpcResult<parvex_protocol::message::MessageBody>> MailRpc::message_body(
    const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::reads::MessageAttachmentsParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string id = account_id();
    if (auto c = reader_checked(*p); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    auto loading = load_message(id, p->thread_id, p->message_id);
    auto message = co_await std::move(loading);
    if (!message.ok())
        co_return parvex_base::Err{std::move(message).error()};
    co_return parvex_protocol::message::MessageBody{id, shared_->revision(), p->thread_id,
                                                    p->message_id, std::move(message->body)};
}

Task<RpcResult<parvex_protocol::reader::MessageAttachmentsResult>> MailRpc::message_attachments(
    const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::reads::MessageAttachmentsParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string id = account_id();
    if (auto c = reader_checked(*p); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    auto loading = load_message(id, p->thread_id, p->message_id);
    auto message = co_await std::move(loading);
    if (!message.ok())
        co_return parvex_base::Err{std::move(message).error()};
    parvex_protocol::reader::MessageAttachmentsResult out;
    out.account_id = id;
    out.revision = shared_->revision();
    out.thread_id = p->thread_id;
    out.message_id = p->message_id;
    for (const auto& a : message->attachments) {
        out.attachments.push_back(wire::attachment(a));
        if (a.embedded)
            ++out.embedded_total;
    }
    co_return out;
}

Task<RpcResult<parvex_protocol::extras::ReaderDocument>> MailRpc::thread_document(
    const nlohmann::json& params) {
    using parvex_protocol::reads::ThreadDocumentParams;
    // Only the parameter checks hold the request lock, so an account switch waits for them
    // alone.
    std::string id;
    ThreadDocumentParams p;
    {
        auto guard = co_await request_lock_.shared();
        auto decoded = co_await account_params<ThreadDocumentParams>(params);
        if (!decoded.ok())
            co_return parvex_base::Err{std::move(decoded).error()};
        id = account_id();
        if (auto c = reader_checked(*decoded); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
        p = std::move(decoded).value();
    }
    const bool prefetch = p.prefetch.value_or(false);
    auto ensuring = engine_->ensure_thread_content(id, p.thread_id, !prefetch);
    auto ensured = co_await std::move(ensuring);
    if (!ensured.ok())
        co_return parvex_base::Err{RpcError::from(ensured.error())};
    auto reading = engine_->thread(id, p.thread_id);
    auto thread = co_await std::move(reading);
    if (!thread.ok())
        co_return parvex_base::Err{RpcError::from(thread.error())};
    std::optional<parvex_model::mail::Message> found;
    if (*thread) {
        for (auto& message : (*thread)->messages) {
            if (message.id == p.message_id) {
                found = std::move(message);
                break;
            }
        }
    }
    if (!found)
        co_return parvex_base::Err{
            RpcError::user(std::string(kMessageNotFound), protocol::kNotFound)};
    const auto& message = *found;

    auto deciding =
        parvex_core::documents::message_remote_images(engine_, id, message, std::nullopt);
    auto decision = co_await std::move(deciding);
    if (!decision.ok())
        co_return parvex_base::Err{RpcError::from(decision.error())};
    const bool remote = prefetch ? false : p.load_remote_images.value_or(*decision);

    parvex_protocol::extras::ReaderDocument out;
    out.account_id = id;
    out.thread_id = p.thread_id;
    out.message_id = p.message_id;
    out.load_remote_images = remote;
    out.body = parvex_protocol::first_chars(message.body, kReaderBodyChars);
    out.truncated = out.body.size() < message.body.size();

    auto& services = engine_->documents();
    if (message.html) {
        if (params::char_count(*message.html) > kReaderHtmlChars) {
            out.truncated = true;
        } else {
            const auto variant = p.platform ? parvex_mime::html::DocumentVariant::Ios
                                            : parvex_mime::html::DocumentVariant::Mac;
            auto rendering = parvex_core::documents::reader_document(
                engine_, services, id, message, variant, remote, !prefetch);
            auto rendered = co_await std::move(rendering);
            if (!rendered.ok())
                co_return parvex_base::Err{RpcError::from(rendered.error())};
            if (!*rendered) {
                out.truncated = true;
            } else if (params::string_bytes((*rendered)->page) > kReaderDocumentBytes) {
                out.truncated = true;
            } else {
                out.appearance = reader_appearance(**rendered);
                out.document = std::move((*rendered)->page);
            }
        }
    }
    out.revision = shared_->revision();
    auto counting = parvex_core::documents::message_trackers(engine_, services, id, message);
    auto trackers = co_await std::move(counting);
    if (!trackers.ok())
        co_return parvex_base::Err{RpcError::from(trackers.error())};
    out.trackers = *trackers;
    out.content_key = message.id + ":" + std::to_string(message.content_version.value_or(0)) + ":" +
                      (*decision ? "true" : "false");
    co_return out;
}

}  // namespace parvex_rpc::rpc
