#include "parvex_protocol/rows.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

json::Status read_json(const nlohmann::json& v, RowDraft& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("updatedAt", out.updated_at);
    r.required("recipients", out.recipients);
    r.required("preview", out.preview);
    return r.finish();
}

void write_json(json::Writer& w, const RowDraft& d) {
    w.begin_object();
    json::field(w, "id", d.id);
    json::field(w, "preview", d.preview);
    json::field(w, "recipients", d.recipients);
    json::field(w, "updatedAt", d.updated_at);
    w.end_object();
}

void write_field_order(json::Writer& w, const RowDraft& d) {
    w.begin_object();
    json::field(w, "id", d.id);
    json::field(w, "updatedAt", d.updated_at);
    json::field(w, "recipients", d.recipients);
    json::field(w, "preview", d.preview);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, ThreadRow& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.optional("draft", out.draft);
    r.required("draftOnly", out.draft_only);
    r.required("subject", out.subject);
    r.required("snippet", out.snippet);
    r.optional("excerpt", out.excerpt);
    r.required("highlights", out.highlights);
    r.required("from", out.from);
    r.required("email", out.email);
    r.required("date", out.date);
    r.required("messageCount", out.message_count);
    r.required("hasAttachments", out.has_attachments);
    r.required("unread", out.unread);
    r.required("starred", out.starred);
    r.required("important", out.important);
    r.required("labels", out.labels);
    r.required("activeLabels", out.active_labels);
    r.required("hasActiveMessages", out.has_active_messages);
    r.required("hasReceivedMessages", out.has_received_messages);
    r.optional("snoozedUntil", out.snoozed_until);
    r.optional("remindedAt", out.reminded_at);
    r.optional("reminder", out.reminder);
    r.required("muted", out.muted);
    r.required("metadataUnavailable", out.metadata_unavailable);
    r.required("metadataIncomplete", out.metadata_incomplete);
    return r.finish();
}

void write_json(json::Writer& w, const ThreadRow& t) {
    w.begin_object();
    json::field(w, "activeLabels", t.active_labels);
    json::field(w, "date", t.date);
    nullable_field(w, "draft", t.draft);
    json::field(w, "draftOnly", t.draft_only);
    json::field(w, "email", t.email);
    nullable_field(w, "excerpt", t.excerpt);
    json::field(w, "from", t.from);
    json::field(w, "hasActiveMessages", t.has_active_messages);
    json::field(w, "hasAttachments", t.has_attachments);
    json::field(w, "hasReceivedMessages", t.has_received_messages);
    json::field(w, "highlights", t.highlights);
    json::field(w, "id", t.id);
    json::field(w, "important", t.important);
    json::field(w, "labels", t.labels);
    json::field(w, "messageCount", t.message_count);
    json::field(w, "metadataIncomplete", t.metadata_incomplete);
    json::field(w, "metadataUnavailable", t.metadata_unavailable);
    json::field(w, "muted", t.muted);
    nullable_field(w, "remindedAt", t.reminded_at);
    nullable_field(w, "reminder", t.reminder);
    json::field(w, "snippet", t.snippet);
    nullable_field(w, "snoozedUntil", t.snoozed_until);
    json::field(w, "starred", t.starred);
    json::field(w, "subject", t.subject);
    json::field(w, "unread", t.unread);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, DraftRow& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("recipients", out.recipients);
    r.required("to", out.to);
    r.optional("cc", out.cc);
    r.required("body", out.body);
    r.required("subject", out.subject);
    r.required("updatedAt", out.updated_at);
    r.optional("scheduled", out.scheduled);
    return r.finish();
}

void write_json(json::Writer& w, const DraftRow& d) {
    w.begin_object();
    json::field(w, "body", d.body);
    json::optional_field(w, "cc", d.cc);
    json::field(w, "id", d.id);
    json::field(w, "recipients", d.recipients);
    nullable_field(w, "scheduled", d.scheduled);
    json::field(w, "subject", d.subject);
    json::field(w, "to", d.to);
    json::field(w, "updatedAt", d.updated_at);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot
