#include "parvex_protocol/reads.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::reads {

namespace {

constexpr std::string_view kReadsInvalid = kInvalidParamsMessage;
constexpr std::string_view kDocumentPlatformNames[] = {"ios"};
constexpr std::string_view kDownloadPurposeNames[] = {"preview"};

constexpr std::string_view kSnapshotParamKeys[] = {
    "accountId", "folder", "split",  "query",         "unreadOnly", "starredOnly",
    "attachmentsOnly",     "offset", "limit",         "includeDrafts"};
constexpr std::string_view kSelectionIdsParamKeys[] = {
    "accountId", "folder", "split",    "query",        "unreadOnly",   "starredOnly",
    "attachmentsOnly",     "fromId",   "fromPosition", "includeDrafts"};
constexpr std::string_view kThreadReadParamKeys[] = {
    "accountId",   "threadId",   "beforeMessageId", "limit",
    "deferDocuments", "cachedOnly", "fetchMissing",    "fetchAttachments"};
constexpr std::string_view kMessageAttachmentsParamKeys[] = {"accountId", "threadId",
                                                             "messageId"};
constexpr std::string_view kThreadDocumentParamKeys[] = {
    "accountId", "threadId", "messageId", "loadRemoteImages", "prefetch", "platform"};
constexpr std::string_view kAttachmentThumbnailParamKeys[] = {"accountId", "draftId", "threadId",
                                                              "messageId", "attachmentId"};
constexpr std::string_view kAttachmentDownloadParamKeys[] = {"accountId", "threadId", "messageId",
                                                             "attachmentId", "purpose"};
constexpr std::string_view kPrintParamKeys[] = {"accountId", "threadId"};
constexpr std::string_view kUnsubscribeParamKeys[] = {"accountId", "threadId", "messageId",
                                                      "cleanup"};
constexpr std::string_view kCalendarReplyParamKeys[] = {
    "accountId", "threadId", "messageId", "status", "uid", "sequence", "organizer"};

Checked reads_refused(std::string_view message = kReadsInvalid) {
    return parvex_base::Err{message};
}

bool reads_optional_bounded(const std::optional<std::string>& text, std::size_t max) {
    return !text || bounded(*text, max);
}

// The view keys that the snapshot, list-window and selection records share.
template <typename P>
void reads_view_keys(json::FieldReader& r, P& out) {
    r.optional("folder", out.folder);
    r.optional("split", out.split);
    r.optional("query", out.query);
    r.optional("unreadOnly", out.unread_only);
    r.optional("starredOnly", out.starred_only);
    r.optional("attachmentsOnly", out.attachments_only);
}

template <typename P>
void reads_write_view_keys(json::Writer& w, const P& p) {
    json::optional_field(w, "folder", p.folder);
    json::optional_field(w, "split", p.split);
    json::optional_field(w, "query", p.query);
    json::optional_field(w, "unreadOnly", p.unread_only);
    json::optional_field(w, "starredOnly", p.starred_only);
    json::optional_field(w, "attachmentsOnly", p.attachments_only);
}

}  // namespace

std::size_t char_count(std::string_view text) noexcept {
    std::size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

bool bounded(std::string_view text, std::size_t max) noexcept {
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return false;
    return text.size() <= max || char_count(text) <= max;
}

std::optional<std::int64_t> in_range(std::optional<std::int64_t> value, std::int64_t fallback,
                                     std::int64_t min, std::int64_t max) noexcept {
    const std::int64_t v = value.value_or(fallback);
    if (v < min || v > max)
        return std::nullopt;
    return v;
}

json::Status read_json(const nlohmann::json& v, DocumentPlatform& out) {
    return json::read_enum(v, out, kDocumentPlatformNames);
}
json::Status read_json(const nlohmann::json& v, DownloadPurpose& out) {
    return json::read_enum(v, out, kDownloadPurposeNames);
}
void write_json(json::Writer& w, DocumentPlatform value) {
    w.string(kDocumentPlatformNames[static_cast<std::size_t>(value)]);
}
void write_json(json::Writer& w, DownloadPurpose value) {
    w.string(kDownloadPurposeNames[static_cast<std::size_t>(value)]);
}

// ---- SnapshotParams, ListWindowParams, SelectionIdsParams ----

json::Status read_snapshot_params(const nlohmann::json* params, SnapshotParams& out) {
    if (params == nullptr || params->is_null()) {
        out = SnapshotParams{};
        return {};
    }
    return read_json(*params, out);
}

json::Status read_json(const nlohmann::json& v, SnapshotParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSnapshotParamKeys));
    json::FieldReader r(v);
    r.custom("accountId", [&out](const nlohmann::json* value) -> json::Status {
        out.account_id.reset();
        if (value == nullptr)
            return {};
        std::string id;
        PARVEX_TRY_VOID(json::read_json(*value, id));  // null is a wrong type here
        out.account_id = std::move(id);
        return {};
    });
    reads_view_keys(r, out);
    r.optional("offset", out.offset);
    r.optional("limit", out.limit);
    r.optional("includeDrafts", out.include_drafts);
    return r.finish();
}

void write_json(json::Writer& w, const SnapshotParams& p) {
    w.begin_object();
    json::optional_field(w, "accountId", p.account_id);
    reads_write_view_keys(w, p);
    json::optional_field(w, "offset", p.offset);
    json::optional_field(w, "limit", p.limit);
    json::optional_field(w, "includeDrafts", p.include_drafts);
    w.end_object();
}

Checked check(const SnapshotParams& p) {
    if (!in_range(p.offset, 0, 0, 100000) || !in_range(p.limit, 50, 1, 50))
        return reads_refused();
    return {};
}

json::Status read_json(const nlohmann::json& v, ListWindowParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSnapshotParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    reads_view_keys(r, out);
    r.optional("offset", out.offset);
    r.optional("limit", out.limit);
    r.optional("includeDrafts", out.include_drafts);
    return r.finish();
}

void write_json(json::Writer& w, const ListWindowParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    reads_write_view_keys(w, p);
    json::optional_field(w, "offset", p.offset);
    json::optional_field(w, "limit", p.limit);
    json::optional_field(w, "includeDrafts", p.include_drafts);
    w.end_object();
}

Checked check(const ListWindowParams& p) {
    if (!in_range(p.offset, 0, 0, 100000) || !in_range(p.limit, 50, 1, 50))
        return reads_refused();
    if (p.folder && (*p.folder == "Scheduled" || *p.folder == "Drafts"))
        return reads_refused();
    return {};
}

json::Status read_json(const nlohmann::json& v, SelectionIdsParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSelectionIdsParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    reads_view_keys(r, out);
    r.optional("fromId", out.from_id);
    r.optional("fromPosition", out.from_position);
    r.optional("includeDrafts", out.include_drafts);
    return r.finish();
}

void write_json(json::Writer& w, const SelectionIdsParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    reads_write_view_keys(w, p);
    json::optional_field(w, "fromId", p.from_id);
    json::optional_field(w, "fromPosition", p.from_position);
    json::optional_field(w, "includeDrafts", p.include_drafts);
    w.end_object();
}

Checked check(const SelectionIdsParams& p) {
    if (!reads_optional_bounded(p.from_id, 512))
        return reads_refused();
    if (p.from_position && !in_range(p.from_position, 0, 0, 100000))
        return reads_refused();
    if (p.from_id && p.from_position)
        return reads_refused();
    return {};
}

// ---- ThreadReadParams ----

json::Status read_json(const nlohmann::json& v, ThreadReadParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kThreadReadParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    r.optional("beforeMessageId", out.before_message_id);
    r.optional("limit", out.limit);
    r.optional("deferDocuments", out.defer_documents);
    r.optional("cachedOnly", out.cached_only);
    r.optional("fetchMissing", out.fetch_missing);
    r.optional("fetchAttachments", out.fetch_attachments);
    return r.finish();
}

void write_json(json::Writer& w, const ThreadReadParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    json::optional_field(w, "beforeMessageId", p.before_message_id);
    json::optional_field(w, "limit", p.limit);
    json::optional_field(w, "deferDocuments", p.defer_documents);
    json::optional_field(w, "cachedOnly", p.cached_only);
    json::optional_field(w, "fetchMissing", p.fetch_missing);
    json::optional_field(w, "fetchAttachments", p.fetch_attachments);
    w.end_object();
}

Checked check(const ThreadReadParams& p) {
    if (!in_range(p.limit, 100, 1, 100))
        return reads_refused();
    if (!bounded(p.thread_id, 512) || !reads_optional_bounded(p.before_message_id, 512))
        return reads_refused();
    if (p.cached_only.value_or(false) && !p.defer_documents.value_or(false))
        return reads_refused();
    return {};
}

// ---- MessageAttachmentsParams, ThreadDocumentParams ----

json::Status read_json(const nlohmann::json& v, MessageAttachmentsParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kMessageAttachmentsParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    return r.finish();
}

void write_json(json::Writer& w, const MessageAttachmentsParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    json::field(w, "messageId", p.message_id);
    w.end_object();
}

Checked check(const MessageAttachmentsParams& p) {
    if (!bounded(p.thread_id, 512) || !bounded(p.message_id, 512))
        return reads_refused();
    return {};
}

json::Status read_json(const nlohmann::json& v, ThreadDocumentParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kThreadDocumentParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    r.optional("loadRemoteImages", out.load_remote_images);
    r.optional("prefetch", out.prefetch);
    r.optional("platform", out.platform);
    return r.finish();
}

void write_json(json::Writer& w, const ThreadDocumentParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    json::field(w, "messageId", p.message_id);
    json::optional_field(w, "loadRemoteImages", p.load_remote_images);
    json::optional_field(w, "prefetch", p.prefetch);
    json::optional_field(w, "platform", p.platform);
    w.end_object();
}

Checked check(const ThreadDocumentParams& p) {
    if (!bounded(p.thread_id, 512) || !bounded(p.message_id, 512))
        return reads_refused();
    return {};
}

// ---- AttachmentThumbnailParams, AttachmentDownloadParams ----

json::Status read_json(const nlohmann::json& v, AttachmentThumbnailParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAttachmentThumbnailParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.optional("draftId", out.draft_id);
    r.optional("threadId", out.thread_id);
    r.optional("messageId", out.message_id);
    r.required("attachmentId", out.attachment_id);
    return r.finish();
}

void write_json(json::Writer& w, const AttachmentThumbnailParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::optional_field(w, "draftId", p.draft_id);
    json::optional_field(w, "threadId", p.thread_id);
    json::optional_field(w, "messageId", p.message_id);
    json::field(w, "attachmentId", p.attachment_id);
    w.end_object();
}

Checked check(const AttachmentThumbnailParams& p) {
    if (!reads_optional_bounded(p.draft_id, 1024) || !reads_optional_bounded(p.thread_id, 512) ||
        !reads_optional_bounded(p.message_id, 512) || !bounded(p.attachment_id, 1024))
        return reads_refused();
    if (p.draft_id) {
        if (p.thread_id || p.message_id)
            return reads_refused();
    } else if (!p.thread_id || !p.message_id) {
        return reads_refused();
    }
    return {};
}

json::Status read_json(const nlohmann::json& v, AttachmentDownloadParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAttachmentDownloadParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    r.required("attachmentId", out.attachment_id);
    r.optional("purpose", out.purpose);
    return r.finish();
}

void write_json(json::Writer& w, const AttachmentDownloadParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    json::field(w, "messageId", p.message_id);
    json::field(w, "attachmentId", p.attachment_id);
    json::optional_field(w, "purpose", p.purpose);
    w.end_object();
}

Checked check(const AttachmentDownloadParams& p) {
    if (!bounded(p.thread_id, 512) || !bounded(p.message_id, 512) ||
        !bounded(p.attachment_id, 1024))
        return reads_refused();
    return {};
}

// ---- PrintParams, UnsubscribeParams, CalendarReplyParams ----

json::Status read_json(const nlohmann::json& v, PrintParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kPrintParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    return r.finish();
}

void write_json(json::Writer& w, const PrintParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    w.end_object();
}

Checked check(const PrintParams& p) {
    if (!bounded(p.thread_id, 1024))
        return reads_refused();
    return {};
}

json::Status read_json(const nlohmann::json& v, UnsubscribeParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kUnsubscribeParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    r.optional("cleanup", out.cleanup);
    return r.finish();
}

void write_json(json::Writer& w, const UnsubscribeParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    json::field(w, "messageId", p.message_id);
    json::optional_field(w, "cleanup", p.cleanup);
    w.end_object();
}

Checked check(const UnsubscribeParams& p) {
    if (!bounded(p.thread_id, 1024) || !bounded(p.message_id, 1024))
        return reads_refused();
    if (p.cleanup && *p.cleanup != "none" && *p.cleanup != "trash" && *p.cleanup != "archive")
        return reads_refused(kChooseUnsubscribeAction);
    return {};
}

json::Status read_json(const nlohmann::json& v, CalendarReplyParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kCalendarReplyParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    r.custom("status", [&out](const nlohmann::json* value) -> json::Status {
        // Only the exact upper-case texts: the one-member object form is not taken here.
        if (value == nullptr)
            return parvex_base::Err{
                json::make_error(json::ErrorKind::MissingField, "missing field `status`")};
        if (!value->is_string())
            return parvex_base::Err{
                json::make_error(json::ErrorKind::InvalidType, "expected a string")};
        return reader::read_json(*value, out.status);
    });
    r.required("uid", out.uid);
    r.required("sequence", out.sequence);
    r.required("organizer", out.organizer);
    return r.finish();
}

void write_json(json::Writer& w, const CalendarReplyParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    json::field(w, "messageId", p.message_id);
    json::field(w, "status", p.status);
    json::field(w, "uid", p.uid);
    json::field(w, "sequence", p.sequence);
    json::field(w, "organizer", p.organizer);
    w.end_object();
}

}  // namespace parvex_protocol::reads
