// Attachments through RPC: `attachment.download` (a saved copy in the downloads folder, or a
// preview file the engine owns), `attachment.thumbnail` (a PNG preview of a draft's or a
// message's image), `draft.attach` and `draft.removeAttachment`.
//
// The download and thumbnail handlers hold the connection's account lock only while they check
// the request and find the attachment, so a long download or render never holds up an account
// switch. File work runs on the blocking pool.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <parvex_core/documents/attachments.hpp>
#include <parvex_core/documents/previews.hpp>
#include <parvex_core/documents/thumbnails.hpp>
#include <parvex_protocol/drafts.hpp>
#include <parvex_protocol/file_names.hpp>
#include <parvex_protocol/reads.hpp>

#include "compose_common.hpp"
#include "compose_files.hpp"
#include "parvex_rpc/attachment_files.hpp"
#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/params.hpp"

namespace parvex_rpc::rpc::compose {

namespace {

namespace files = parvex_rpc::attachment_files;
using parvex_model::mail::Attachment;
using parvex_store::parts::Bytes;

constexpr std::size_t kAttachmentConversationIdLimit = 512;
constexpr std::size_t kAttachmentRequestIdLimit = 1024;
constexpr std::size_t kAttachPathLimit = 4096;
constexpr std::size_t kAttachPathCountLimit = 50;
// Fetched bytes up to this count are kept for offline use; fetched images above it get their
// thumbnail at once, so neither needs a second fetch.
constexpr std::size_t kDownloadKeepFetchedLimit = 8'388'608;
constexpr std::string_view kAttachmentMissingText = "Attachment not found.";
constexpr std::string_view kDownloadNoHomeText = "No home directory.";
constexpr std::string_view kDownloadInterruptedText = "Download was interrupted.";

RpcError attachment_missing_error() {
    return RpcError::user(std::string(kAttachmentMissingText), protocol::kNotFound);
}

// The attachment of a stored conversation's message, when the conversation, the message and
// the attachment are all stored.
std::optional<Attachment> stored_message_attachment(const std::optional<parvex_model::mail::Thread>& thread,
                                        const std::string& message_id,
                                        const std::string& attachment_id) {
    if (!thread)
        return std::nullopt;
    for (const auto& message : thread->messages) {
        if (message.id != message_id)
            continue;
        for (const auto& a : message.attachments) {
            if (a.id == attachment_id)
                return a;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The message's attachment after making sure the conversation's content is stored.
Task<RpcResult<Attachment>> loaded_message_attachment(MailRpc& rpc, std::string account_id,
                                               std::string thread_id, std::string message_id,
                                               std::string attachment_id) {
    auto loading = rpc.load_message(std::move(account_id), std::move(thread_id),
                                    std::move(message_id));
    auto message = co_await std::move(loading);
    if (!message.ok())
        co_return parvex_base::Err{std::move(message).error()};
    for (auto& a : message->attachments) {
        if (a.id == attachment_id)
            co_return std::move(a);
    }
    co_return parvex_base::Err{attachment_missing_error()};
}

// The stored attachment, else the one of the loaded message.
Task<RpcResult<Attachment>> locate_message_attachment(MailRpc& rpc, std::string account_id,
                                            std::string thread_id, std::string message_id,
                                            std::string attachment_id) {
    auto reading = rpc.engine().thread(account_id, thread_id);
    auto thread = co_await std::move(reading);
    if (!thread.ok())
        co_return parvex_base::Err{RpcError::from(thread.error())};
    if (auto found = stored_message_attachment(*thread, message_id, attachment_id))
        co_return std::move(*found);
    auto finding = loaded_message_attachment(rpc, std::move(account_id), std::move(thread_id),
                                      std::move(message_id), std::move(attachment_id));
    co_return co_await std::move(finding);
}

RpcResult<files::fs::path> download_folder() {
    auto dir = files::default_downloads_dir();
    if (!dir)
        return parvex_base::Err{RpcError::internal(std::string(kDownloadNoHomeText))};
    return std::move(*dir);
}

// Runs one file operation on the blocking pool; an I/O error answers -32603 with its text and a
// job that ended by an exception "Download was interrupted.".
template <typename F>
Task<RpcResult<files::fs::path>> run_download_file_job(MailRpc& rpc, F job) {
    auto& pool = rpc.engine().runtime().blocking();
    std::optional<files::IoResult<files::fs::path>> done;
    try {
        auto running = pool.run(std::move(job));
        done.emplace(co_await std::move(running));
    } catch (const std::exception&) {
        done.reset();
    }
    if (!done)
        co_return parvex_base::Err{RpcError::internal(std::string(kDownloadInterruptedText))};
    if (!done->ok())
        co_return parvex_base::Err{RpcError::internal(done->error().message())};
    co_return std::move(*done).value();
}

// The attachment's bytes for a download: the copy kept on this device when the stored
// attachment is within the limit, else read (kept here or fetched from Gmail); fetched bytes are
// kept for offline use when small and, for large images, rendered as the thumbnail at once.
struct DownloadSource {
    Attachment attachment;
    Bytes bytes;
};

Task<RpcResult<DownloadSource>> download_source_bytes(MailRpc& rpc, std::string account_id,
                                      std::string thread_id, std::string message_id,
                                      std::string attachment_id) {
    auto engine = rpc.engine_handle();
    auto reading = engine->thread(account_id, thread_id);
    auto thread = co_await std::move(reading);
    if (!thread.ok())
        co_return parvex_base::Err{RpcError::from(thread.error())};
    if (auto stored = stored_message_attachment(*thread, message_id, attachment_id);
        stored && stored->size <= parvex_core::attachments::kAttachmentLimit) {
        auto keeping = parvex_core::attachments::stored_attachment(engine, account_id, *stored);
        auto kept = co_await std::move(keeping);
        if (!kept.ok())
            co_return parvex_base::Err{RpcError::from(kept.error())};
        if (*kept && (*kept)->size() <= parvex_core::attachments::kAttachmentLimit)
            co_return DownloadSource{std::move(*stored), std::move(**kept)};
    }
    auto finding =
        loaded_message_attachment(rpc, account_id, std::move(thread_id), message_id, attachment_id);
    auto attachment = co_await std::move(finding);
    if (!attachment.ok())
        co_return parvex_base::Err{std::move(attachment).error()};
    if (auto session = engine->session(account_id); !session.ok())
        co_return parvex_base::Err{RpcError::from(session.error())};
    auto& services = engine->documents();
    auto opening = parvex_core::attachments::read_attachment(
        engine, services, account_id, *attachment,
        parvex_core::attachments::request_context(0, 0, 0));
    auto read = co_await std::move(opening);
    if (!read.ok())
        co_return parvex_base::Err{RpcError::from(read.error())};
    if (read->fetched && read->bytes.size() <= kDownloadKeepFetchedLimit) {
        std::vector<parvex_store::parts::KeptPart> parts;
        parts.emplace_back(*attachment, read->bytes);
        auto keeping =
            parvex_core::attachments::keep_parts(engine, account_id, message_id, std::move(parts));
        co_await std::move(keeping);
    } else if (read->fetched &&
               parvex_core::thumbnails::has_image_preview(attachment->name,
                                                          attachment->content_type)) {
        // Whatever the rendering answers is dropped: the download goes on.
        auto rendering = parvex_core::thumbnails::render_attachment_thumbnail_from_bytes(
            engine, services, account_id, *attachment, read->bytes);
        (void)co_await std::move(rendering);
    }
    co_return DownloadSource{std::move(attachment).value(), std::move(read->bytes)};
}

}  // namespace

Task<RpcResult<nlohmann::json>> attachment_download(MailRpc& rpc, nlohmann::json params) {
    using parvex_protocol::reads::AttachmentDownloadParams;
    using parvex_protocol::reads::DownloadPurpose;
    std::string account;
    AttachmentDownloadParams p;
    {
        // Only the checks hold the account lock.
        auto guard = co_await rpc.request_lock().shared();
        auto decoded = params::typed_params<AttachmentDownloadParams>(params);
        if (!decoded.ok())
            co_return parvex_base::Err{std::move(decoded).error()};
        p = std::move(decoded).value();
        if (auto same = rpc.same_account(p.account_id); !same.ok())
            co_return parvex_base::Err{std::move(same).error()};
        if (auto id = actions::checked(p.attachment_id, kAttachmentRequestIdLimit, true); !id.ok())
            co_return parvex_base::Err{std::move(id).error()};
        account = rpc.account_id();
        if (auto t = params::bounded(p.thread_id, kAttachmentConversationIdLimit); !t.ok())
            co_return parvex_base::Err{std::move(t).error()};
        if (auto m = params::bounded(p.message_id, kAttachmentConversationIdLimit); !m.ok())
            co_return parvex_base::Err{std::move(m).error()};
    }
    const bool preview = p.purpose == DownloadPurpose::Preview;

    std::optional<files::fs::path> preview_at;
    if (preview) {
        auto finding = locate_message_attachment(rpc, account, p.thread_id, p.message_id, p.attachment_id);
        auto attachment = co_await std::move(finding);
        if (!attachment.ok())
            co_return parvex_base::Err{std::move(attachment).error()};
        preview_at = files::preview_path(rpc.engine().data_dir(), account, *attachment);
        auto downloads = download_folder();
        if (!downloads.ok())
            co_return parvex_base::Err{std::move(downloads).error()};
        // A preview still exactly as written is answered without reading the bytes again.
        auto reuse = [at = *preview_at, dir = *downloads]() -> files::IoResult<files::fs::path> {
            auto kept = files::kept_preview(at, dir);
            if (!kept.ok())
                return parvex_base::Err{kept.error()};
            return *kept ? at : files::fs::path();
        };
        auto checking = run_download_file_job(rpc, std::move(reuse));
        auto reused = co_await std::move(checking);
        if (!reused.ok())
            co_return parvex_base::Err{std::move(reused).error()};
        if (!reused->empty())
            co_return nlohmann::json{{"accountId", account},
                                     {"revision", rpc.shared().revision()},
                                     {"path", files::path_text(*reused)}};
    }

    auto reading = download_source_bytes(rpc, account, p.thread_id, p.message_id, p.attachment_id);
    auto source = co_await std::move(reading);
    if (!source.ok())
        co_return parvex_base::Err{std::move(source).error()};
    auto downloads = download_folder();
    if (!downloads.ok())
        co_return parvex_base::Err{std::move(downloads).error()};

    RpcResult<files::fs::path> written = files::fs::path();
    if (preview) {
        auto write = [at = *preview_at, data = std::move(source->bytes), dir = *downloads]() {
            return files::write_preview(at, data, dir);
        };
        auto writing = run_download_file_job(rpc, std::move(write));
        written = co_await std::move(writing);
    } else {
        // The file name comes from the sender: only its safe form reaches the file system.
        auto write = [dir = *downloads,
                      name = parvex_protocol::names::safe_file_name(source->attachment.name),
                      data = std::move(source->bytes)]() {
            return files::save_download(dir, name, data);
        };
        auto writing = run_download_file_job(rpc, std::move(write));
        written = co_await std::move(writing);
    }
    if (!written.ok())
        co_return parvex_base::Err{std::move(written).error()};
    co_return nlohmann::json{{"accountId", account},
                             {"revision", rpc.shared().revision()},
                             {"path", files::path_text(*written)}};
}

Task<RpcResult<nlohmann::json>> attachment_thumbnail(MailRpc& rpc, nlohmann::json params) {
    using parvex_protocol::reads::AttachmentThumbnailParams;
    std::string account;
    std::optional<parvex_model::draft::DraftAttachment> draft_attachment;
    std::optional<Attachment> message_attachment_found;
    std::string thread_id;
    std::string message_id;
    std::string attachment_id;
    {
        auto guard = co_await rpc.request_lock().shared();
        auto decoded = params::typed_params<AttachmentThumbnailParams>(params);
        if (!decoded.ok())
            co_return parvex_base::Err{std::move(decoded).error()};
        AttachmentThumbnailParams p = std::move(decoded).value();
        if (p.draft_id) {
            auto gate = rpc.compose_params<AttachmentThumbnailParams>(params);
            auto admitted = co_await std::move(gate);
            if (!admitted.ok())
                co_return parvex_base::Err{std::move(admitted).error()};
        } else if (auto same = rpc.same_account(p.account_id); !same.ok()) {
            co_return parvex_base::Err{std::move(same).error()};
        }
        account = p.account_id;
        if (auto id = actions::checked(p.attachment_id, kAttachmentRequestIdLimit, true); !id.ok())
            co_return parvex_base::Err{std::move(id).error()};
        if (p.draft_id) {
            if (p.thread_id || p.message_id)
                co_return parvex_base::Err{RpcError::invalid()};
            if (auto id = actions::checked(*p.draft_id, kDraftIdLimit, true); !id.ok())
                co_return parvex_base::Err{std::move(id).error()};
            auto loading = draft_by_id(rpc, account, *p.draft_id);
            auto draft = co_await std::move(loading);
            if (!draft.ok())
                co_return parvex_base::Err{std::move(draft).error()};
            for (const auto& a : draft->attachments.value_or(
                     std::vector<parvex_model::draft::DraftAttachment>{})) {
                if (a.id == p.attachment_id) {
                    draft_attachment = a;
                    break;
                }
            }
            if (!draft_attachment)
                co_return parvex_base::Err{attachment_missing_error()};
        } else {
            if (!p.thread_id || !p.message_id)
                co_return parvex_base::Err{RpcError::invalid()};
            if (auto t = params::bounded(*p.thread_id, kAttachmentConversationIdLimit); !t.ok())
                co_return parvex_base::Err{std::move(t).error()};
            if (auto m = params::bounded(*p.message_id, kAttachmentConversationIdLimit); !m.ok())
                co_return parvex_base::Err{std::move(m).error()};
            thread_id = *p.thread_id;
            message_id = *p.message_id;
            attachment_id = p.attachment_id;
        }
    }
    // Finding a message's attachment may fetch its conversation: outside the account lock.
    if (!draft_attachment) {
        auto finding = locate_message_attachment(rpc, account, thread_id, message_id, attachment_id);
        auto found = co_await std::move(finding);
        if (!found.ok())
            co_return parvex_base::Err{std::move(found).error()};
        message_attachment_found = std::move(found).value();
    }

    auto engine = rpc.engine_handle();
    parvex_core::EngineResult<std::optional<std::string>> rendered = std::optional<std::string>{};
    if (draft_attachment) {
        auto rendering = parvex_core::thumbnails::draft_attachment_thumbnail(
            engine, engine->documents(), account, *draft_attachment);
        rendered = co_await std::move(rendering);
    } else {
        auto rendering = parvex_core::thumbnails::attachment_thumbnail(
            engine, engine->documents(), account, thread_id, *message_attachment_found);
        rendered = co_await std::move(rendering);
    }
    if (!rendered.ok())
        co_return parvex_base::Err{RpcError::from(rendered.error())};
    nlohmann::json answer{{"accountId", account}, {"revision", rpc.shared().revision()}};
    if (*rendered)
        answer["path"] = files::path_text(**rendered);
    else
        answer["path"] = nullptr;
    co_return answer;
}

Task<RpcResult<nlohmann::json>> draft_attach(MailRpc& rpc, nlohmann::json params) {
    using parvex_protocol::drafts::DraftAttachParams;
    auto gate = rpc.compose_params<DraftAttachParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const bool was_current = p->account_id == rpc.account_id();
    auto checking = versioned(rpc, p->account_id, p->draft_id, p->expected_updated_at);
    auto stored = co_await std::move(checking);
    if (!stored.ok())
        co_return parvex_base::Err{std::move(stored).error()};
    // Paths come from the client's file picker or a share: absolute, bounded, no NUL.
    if (!p->paths || p->paths->size() > kAttachPathCountLimit)
        co_return parvex_base::Err{RpcError::invalid()};
    for (const auto& path : *p->paths) {
        if (!params::bounded(path, kAttachPathLimit).ok() || !path.starts_with('/'))
            co_return parvex_base::Err{RpcError::invalid()};
    }
    auto engine = rpc.engine_handle();
    auto attaching = parvex_core::attachments::attach_files(
        engine, engine->documents(), p->account_id, p->draft_id, *p->paths,
        *p->expected_updated_at);
    auto attached = co_await std::move(attaching);
    if (!attached.ok())
        co_return parvex_base::Err{RpcError::from(attached.error())};
    engine->draft_edited(p->account_id, p->draft_id);
    // The files stay attached; the client learns that its view moved on.
    if (was_current && rpc.account_id() != p->account_id)
        co_return parvex_base::Err{
            RpcError::user(std::string(protocol::kAccountChangedText), protocol::kAccountChanged)};
    co_return nlohmann::json{{"accountId", p->account_id},
                             {"revision", rpc.shared().revision()},
                             {"draft", parvex_base::json::to_value(*attached)},
                             {"error", false},
                             {"notice", ""},
                             {"noticeDetails", nullptr}};
}

Task<RpcResult<nlohmann::json>> draft_remove_attachment(MailRpc& rpc, nlohmann::json params) {
    using parvex_protocol::drafts::DraftRemoveAttachmentParams;
    auto gate = rpc.compose_params<DraftRemoveAttachmentParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto checking = versioned(rpc, p->account_id, p->draft_id, p->expected_updated_at);
    auto stored = co_await std::move(checking);
    if (!stored.ok())
        co_return parvex_base::Err{std::move(stored).error()};
    if (!p->attachment_id || !params::bounded(*p->attachment_id, kAttachmentRequestIdLimit).ok())
        co_return parvex_base::Err{RpcError::invalid()};
    bool listed = false;
    for (const auto& a : stored->attachments.value_or(
             std::vector<parvex_model::draft::DraftAttachment>{}))
        listed = listed || a.id == *p->attachment_id;
    if (!listed)
        co_return parvex_base::Err{RpcError::invalid_params(std::string(kAttachmentMissingText))};
    auto engine = rpc.engine_handle();
    auto removing = parvex_core::attachments::remove_attachment(
        engine, engine->documents(), p->account_id, p->draft_id, *p->attachment_id,
        *p->expected_updated_at);
    auto removed = co_await std::move(removing);
    if (!removed.ok())
        co_return parvex_base::Err{RpcError::from(removed.error())};
    engine->draft_edited(p->account_id, p->draft_id);
    co_return nlohmann::json{{"accountId", p->account_id},
                             {"revision", rpc.shared().revision()},
                             {"draft", parvex_base::json::to_value(*removed)}};
}

}  // namespace parvex_rpc::rpc::compose
