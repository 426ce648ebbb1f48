#include "parvex_protocol/drafts.hpp"

#include <algorithm>

namespace parvex_protocol::drafts {

namespace {

constexpr std::string_view kDraftsInvalid = kInvalidParamsMessage;

constexpr std::string_view kDraftCreateParamKeys[] = {"accountId", "threadId", "messageId",
                                                      "mode",      "quote",    "mailto",
                                                      "draftId",   "format"};
constexpr std::string_view kDraftGetParamKeys[] = {"accountId", "draftId", "format"};
constexpr std::string_view kDraftSaveParamKeys[] = {"accountId", "draft", "expectedUpdatedAt"};
constexpr std::string_view kDraftIdParamKeys[] = {"accountId", "draftId"};
constexpr std::string_view kDraftVersionParamKeys[] = {"accountId", "draftId",
                                                       "expectedUpdatedAt"};
constexpr std::string_view kDraftAttachParamKeys[] = {"accountId", "draftId", "expectedUpdatedAt",
                                                      "paths"};
constexpr std::string_view kDraftRemoveAttachmentParamKeys[] = {
    "accountId", "draftId", "expectedUpdatedAt", "attachmentId"};
constexpr std::string_view kDeliveryScheduleParamKeys[] = {"accountId", "draftId",
                                                           "expectedUpdatedAt", "at"};
constexpr std::string_view kDeliveryUndoParamKeys[] = {"accountId", "draftId", "noticeId"};
constexpr std::string_view kDemoNextDeliveryParamKeys[] = {"accountId", "unconfirmed"};
constexpr std::string_view kComposerSuggestParamKeys[] = {"accountId", "value",
                                                          "otherRecipients"};
constexpr std::string_view kScheduleParseParamKeys[] = {"accountId", "text"};

Checked drafts_refused(std::string_view message = kDraftsInvalid) {
    return parvex_base::Err{message};
}

// At most `max` characters and no NUL; the empty text passes.
bool drafts_within(std::string_view text, std::size_t max) {
    return text.find('\0') == std::string_view::npos &&
           (text.size() <= max || reads::char_count(text) <= max);
}

bool drafts_is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_uuid_text(std::string_view text) noexcept {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !drafts_is_hex(text[i]))
            return false;
    }
    return true;
}

// ---- DraftCreateParams, DraftGetParams ----

json::Status read_json(const nlohmann::json& v, DraftCreateParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDraftCreateParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.custom("threadId", maybe_null_reader(out.thread_id));
    r.custom("messageId", maybe_null_reader(out.message_id));
    r.custom("mode", maybe_null_reader(out.mode));
    r.optional("quote", out.quote);
    r.custom("mailto", maybe_null_reader(out.mailto));
    r.optional("draftId", out.draft_id);
    r.optional("format", out.format);
    return r.finish();
}

void write_json(json::Writer& w, const DraftCreateParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    maybe_null_field(w, "threadId", p.thread_id);
    maybe_null_field(w, "messageId", p.message_id);
    maybe_null_field(w, "mode", p.mode);
    json::optional_field(w, "quote", p.quote);
    maybe_null_field(w, "mailto", p.mailto);
    json::optional_field(w, "draftId", p.draft_id);
    json::optional_field(w, "format", p.format);
    w.end_object();
}

Checked check(const DraftCreateParams& p) {
    if (p.draft_id && (!reads::bounded(*p.draft_id, 36) || !is_uuid_text(*p.draft_id)))
        return drafts_refused();
    if (p.format && *p.format != "html")
        return drafts_refused();
    return {};
}

json::Status read_json(const nlohmann::json& v, DraftGetParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDraftGetParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("draftId", out.draft_id);
    r.optional("format", out.format);
    return r.finish();
}

void write_json(json::Writer& w, const DraftGetParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "draftId", p.draft_id);
    json::optional_field(w, "format", p.format);
    w.end_object();
}

Checked check(const DraftGetParams& p) {
    if (!reads::bounded(p.draft_id, 1024))
        return drafts_refused();
    if (p.format && *p.format != "html")
        return drafts_refused();
    return {};
}

// ---- DraftSaveParams ----

json::Status read_json(const nlohmann::json& v, DraftSaveParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDraftSaveParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("draft", out.draft);
    r.optional("expectedUpdatedAt", out.expected_updated_at);
    return r.finish();
}

void write_json(json::Writer& w, const DraftSaveParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "draft", p.draft);
    json::optional_field(w, "expectedUpdatedAt", p.expected_updated_at);
    w.end_object();
}

Checked check(const DraftSaveParams& p) {
    if (!p.draft.is_object())
        return drafts_refused();
    for (auto it = p.draft.begin(); it != p.draft.end(); ++it) {
        if (std::find(std::begin(kDraftKeys), std::end(kDraftKeys), it.key()) ==
            std::end(kDraftKeys))
            return drafts_refused();
    }
    if (json::dump(p.draft).size() > kDraftByteLimit)
        return drafts_refused(kDraftTooLarge);
    return {};
}

// ---- DraftIdParams, DraftVersionParams ----

json::Status read_json(const nlohmann::json& v, DraftIdParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDraftIdParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("draftId", out.draft_id);
    return r.finish();
}

void write_json(json::Writer& w, const DraftIdParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "draftId", p.draft_id);
    w.end_object();
}

Checked check(const DraftIdParams& p) {
    if (!reads::bounded(p.draft_id, 1024))
        return drafts_refused();
    return {};
}

json::Status read_json(const nlohmann::json& v, DraftVersionParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDraftVersionParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("draftId", out.draft_id);
    r.optional("expectedUpdatedAt", out.expected_updated_at);
    return r.finish();
}

void write_json(json::Writer& w, const DraftVersionParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "draftId", p.draft_id);
    json::optional_field(w, "expectedUpdatedAt", p.expected_updated_at);
    w.end_object();
}

Checked check(const DraftVersionParams& p) {
    if (!reads::bounded(p.draft_id, 1024))
        return drafts_refused();
    return {};
}

// ---- DraftAttachParams, DraftRemoveAttachmentParams ----

json::Status read_json(const nlohmann::json& v, DraftAttachParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDraftAttachParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("draftId", out.draft_id);
    r.optional("expectedUpdatedAt", out.expected_updated_at);
    r.optional("paths", out.paths);
    return r.finish();
}

void write_json(json::Writer& w, const DraftAttachParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "draftId", p.draft_id);
    json::optional_field(w, "expectedUpdatedAt", p.expected_updated_at);
    json::optional_field(w, "paths", p.paths);
    w.end_object();
}

Checked check(const DraftAttachParams& p) {
    if (!reads::bounded(p.draft_id, 1024))
        return drafts_refused();
    if (p.expected_updated_at && *p.expected_updated_at < 0)
        return drafts_refused();
    if (p.paths) {
        if (p.paths->size() > 50)
            return drafts_refused();
        for (const auto& path : *p.paths) {
            if (!reads::bounded(path, 4096))
                return drafts_refused();
        }
    }
    return {};
}

json::Status read_json(const nlohmann::json& v, DraftRemoveAttachmentParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDraftRemoveAttachmentParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("draftId", out.draft_id);
    r.optional("expectedUpdatedAt", out.expected_updated_at);
    r.optional("attachmentId", out.attachment_id);
    return r.finish();
}

void write_json(json::Writer& w, const DraftRemoveAttachmentParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "draftId", p.draft_id);
    json::optional_field(w, "expectedUpdatedAt", p.expected_updated_at);
    json::optional_field(w, "attachmentId", p.attachment_id);
    w.end_object();
}

Checked check(const DraftRemoveAttachmentParams& p) {
    if (!reads::bounded(p.draft_id, 1024))
        return drafts_refused();
    if (p.attachment_id && !reads::bounded(*p.attachment_id, 1024))
        return drafts_refused();
    return {};
}

// ---- DeliveryScheduleParams, DeliveryUndoParams, DemoNextDeliveryParams ----

json::Status read_json(const nlohmann::json& v, DeliveryScheduleParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDeliveryScheduleParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("draftId", out.draft_id);
    r.optional("expectedUpdatedAt", out.expected_updated_at);
    r.optional("at", out.at);
    return r.finish();
}

void write_json(json::Writer& w, const DeliveryScheduleParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "draftId", p.draft_id);
    json::optional_field(w, "expectedUpdatedAt", p.expected_updated_at);
    json::optional_field(w, "at", p.at);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, DeliveryUndoParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDeliveryUndoParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("draftId", out.draft_id);
    r.optional("noticeId", out.notice_id);
    return r.finish();
}

void write_json(json::Writer& w, const DeliveryUndoParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "draftId", p.draft_id);
    json::optional_field(w, "noticeId", p.notice_id);
    w.end_object();
}

Checked check(const DeliveryUndoParams& p) {
    if (!reads::bounded(p.draft_id, 1024))
        return drafts_refused();
    if (p.notice_id && !reads::bounded(*p.notice_id, 64))
        return drafts_refused();
    return {};
}

json::Status read_json(const nlohmann::json& v, DemoNextDeliveryParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kDemoNextDeliveryParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("unconfirmed", out.unconfirmed);
    return r.finish();
}

void write_json(json::Writer& w, const DemoNextDeliveryParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "unconfirmed", p.unconfirmed);
    w.end_object();
}

// ---- ComposerSuggestParams, ScheduleParseParams ----

json::Status read_json(const nlohmann::json& v, ComposerSuggestParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kComposerSuggestParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("value", out.value);
    r.required("otherRecipients", out.other_recipients);
    return r.finish();
}

void write_json(json::Writer& w, const ComposerSuggestParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "value", p.value);
    json::field(w, "otherRecipients", p.other_recipients);
    w.end_object();
}

Checked check(const ComposerSuggestParams& p) {
    if (!drafts_within(p.value, 16384))
        return drafts_refused();
    for (const auto& other : p.other_recipients) {
        if (!drafts_within(other, 16384))
            return drafts_refused();
    }
    return {};
}

json::Status read_json(const nlohmann::json& v, ScheduleParseParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kScheduleParseParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("text", out.text);
    return r.finish();
}

void write_json(json::Writer& w, const ScheduleParseParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "text", p.text);
    w.end_object();
}

Checked check(const ScheduleParseParams& p) {
    if (!drafts_within(p.text, 512))
        return drafts_refused();
    return {};
}

}  // namespace parvex_protocol::drafts
