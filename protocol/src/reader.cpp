#include "parvex_protocol/reader.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::reader {

namespace {

constexpr std::string_view kContentStateNames[] = {"deferred", "pending", "oversized"};
constexpr std::string_view kOutgoingStateNames[] = {"held", "sending"};
constexpr std::string_view kInviteMethodNames[] = {"REQUEST", "CANCEL"};
constexpr std::string_view kInviteReplyNames[] = {"ACCEPTED", "TENTATIVE", "DECLINED"};

// Writes a list field of records in the client's field order.
template <typename T>
void reader_field_order_list(json::Writer& w, std::string_view key, const std::vector<T>& list) {
    w.key(key);
    w.begin_array();
    for (const auto& e : list)
        write_field_order(w, e);
    w.end_array();
}

}  // namespace

std::string_view wire_name(ContentState value) noexcept {
    return kContentStateNames[static_cast<std::size_t>(value)];
}
std::string_view wire_name(OutgoingState value) noexcept {
    return kOutgoingStateNames[static_cast<std::size_t>(value)];
}
std::string_view wire_name(InviteMethod value) noexcept {
    return kInviteMethodNames[static_cast<std::size_t>(value)];
}
std::string_view wire_name(InviteReply value) noexcept {
    return kInviteReplyNames[static_cast<std::size_t>(value)];
}

std::optional<InviteReply> known(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    for (std::size_t i = 0; i < std::size(kInviteReplyNames); ++i) {
        if (upper == kInviteReplyNames[i])
            return static_cast<InviteReply>(i);
    }
    return std::nullopt;
}

json::Status known_reply(const nlohmann::json* value, std::optional<InviteReply>& out) {
    out.reset();
    if (value == nullptr || value->is_null())
        return {};
    if (!value->is_string())
        return parvex_base::Err{json::make_error(
            json::ErrorKind::InvalidType,
            std::string("invalid type: ") + value->type_name() + ", expected a string")};
    out = known(value->get_ref<const std::string&>());
    return {};
}

// ---- enumerations ----

json::Status read_json(const nlohmann::json& v, ContentState& out) {
    return json::read_enum(v, out, kContentStateNames);
}
json::Status read_json(const nlohmann::json& v, OutgoingState& out) {
    return json::read_enum(v, out, kOutgoingStateNames);
}
json::Status read_json(const nlohmann::json& v, InviteMethod& out) {
    return json::read_enum(v, out, kInviteMethodNames);
}
json::Status read_json(const nlohmann::json& v, InviteReply& out) {
    return json::read_enum(v, out, kInviteReplyNames);
}
void write_json(json::Writer& w, ContentState value) {
    w.string(wire_name(value));
}
void write_json(json::Writer& w, OutgoingState value) {
    w.string(wire_name(value));
}
void write_json(json::Writer& w, InviteMethod value) {
    w.string(wire_name(value));
}
void write_json(json::Writer& w, InviteReply value) {
    w.string(wire_name(value));
}

// ---- ReplyPerson, ReplyTargets ----

json::Status read_json(const nlohmann::json& v, ReplyPerson& out) {
    json::FieldReader r(v);
    r.required("name", out.name);
    r.required("email", out.email);
    return r.finish();
}

void write_json(json::Writer& w, const ReplyPerson& p) {
    w.begin_object();
    json::field(w, "email", p.email);
    json::field(w, "name", p.name);
    w.end_object();
}

void write_field_order(json::Writer& w, const ReplyPerson& p) {
    w.begin_object();
    json::field(w, "name", p.name);
    json::field(w, "email", p.email);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, ReplyTargets& out) {
    json::FieldReader r(v);
    r.required("to", out.to);
    r.optional("cc", out.cc);
    r.required("people", out.people);
    return r.finish();
}

void write_json(json::Writer& w, const ReplyTargets& t) {
    w.begin_object();
    json::optional_field(w, "cc", t.cc);
    json::field(w, "people", t.people);
    json::field(w, "to", t.to);
    w.end_object();
}

void write_field_order(json::Writer& w, const ReplyTargets& t) {
    w.begin_object();
    json::field(w, "to", t.to);
    json::optional_field(w, "cc", t.cc);
    reader_field_order_list(w, "people", t.people);
    w.end_object();
}

// ---- MailAttachment ----

json::Status read_json(const nlohmann::json& v, MailAttachment& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.optional("messageId", out.message_id);
    r.required("name", out.name);
    r.required("size", out.size);
    r.optional("localId", out.local_id);
    r.optional("contentType", out.content_type);
    r.optional("contentId", out.content_id);
    r.defaulted("embedded", out.embedded);
    r.optional("disposition", out.disposition);
    r.optional("partId", out.part_id);
    return r.finish();
}

void write_json(json::Writer& w, const MailAttachment& a) {
    w.begin_object();
    json::optional_field(w, "contentId", a.content_id);
    json::optional_field(w, "contentType", a.content_type);
    json::optional_field(w, "disposition", a.disposition);
    if (a.embedded)
        json::field(w, "embedded", true);
    json::field(w, "id", a.id);
    json::optional_field(w, "localId", a.local_id);
    json::optional_field(w, "messageId", a.message_id);
    json::field(w, "name", a.name);
    json::optional_field(w, "partId", a.part_id);
    json::field(w, "size", a.size);
    w.end_object();
}

void write_field_order(json::Writer& w, const MailAttachment& a) {
    w.begin_object();
    json::field(w, "id", a.id);
    json::optional_field(w, "messageId", a.message_id);
    json::field(w, "name", a.name);
    json::field(w, "size", a.size);
    json::optional_field(w, "localId", a.local_id);
    json::optional_field(w, "contentType", a.content_type);
    json::optional_field(w, "contentId", a.content_id);
    if (a.embedded)
        json::field(w, "embedded", true);
    json::optional_field(w, "disposition", a.disposition);
    json::optional_field(w, "partId", a.part_id);
    w.end_object();
}

// ---- InviteOrganizer, CalendarInvite ----

json::Status read_json(const nlohmann::json& v, InviteOrganizer& out) {
    json::FieldReader r(v);
    r.required("email", out.email);
    r.optional("name", out.name);
    return r.finish();
}

void write_json(json::Writer& w, const InviteOrganizer& o) {
    w.begin_object();
    json::field(w, "email", o.email);
    json::optional_field(w, "name", o.name);
    w.end_object();
}

void write_field_order(json::Writer& w, const InviteOrganizer& o) {
    write_json(w, o);  // field order and byte order agree
}

json::Status read_json(const nlohmann::json& v, CalendarInvite& out) {
    json::FieldReader r(v);
    r.required("method", out.method);
    r.required("uid", out.uid);
    r.required("sequence", out.sequence);
    r.required("summary", out.summary);
    r.optional("location", out.location);
    r.required("start", out.start);
    r.required("end", out.end);
    r.required("allDay", out.all_day);
    r.optional("startDate", out.start_date);
    r.optional("endDate", out.end_date);
    r.required("organizer", out.organizer);
    r.required("attendeeCount", out.attendee_count);
    r.custom("myStatus", [&out](const nlohmann::json* value) {
        return known_reply(value, out.my_status);
    });
    r.required("isAttendee", out.is_attendee);
    r.required("replyPending", out.reply_pending);
    r.defaulted("replyDraftExists", out.reply_draft_exists);
    return r.finish();
}

void write_json(json::Writer& w, const CalendarInvite& c) {
    w.begin_object();
    json::field(w, "allDay", c.all_day);
    json::field(w, "attendeeCount", c.attendee_count);
    json::field(w, "end", c.end);
    json::optional_field(w, "endDate", c.end_date);
    json::field(w, "isAttendee", c.is_attendee);
    json::optional_field(w, "location", c.location);
    json::field(w, "method", c.method);
    json::optional_field(w, "myStatus", c.my_status);
    json::field(w, "organizer", c.organizer);
    json::field(w, "replyDraftExists", c.reply_draft_exists);
    json::field(w, "replyPending", c.reply_pending);
    json::field(w, "sequence", c.sequence);
    json::field(w, "start", c.start);
    json::optional_field(w, "startDate", c.start_date);
    json::field(w, "summary", c.summary);
    json::field(w, "uid", c.uid);
    w.end_object();
}

void write_field_order(json::Writer& w, const CalendarInvite& c) {
    w.begin_object();
    json::field(w, "method", c.method);
    json::field(w, "uid", c.uid);
    json::field(w, "sequence", c.sequence);
    json::field(w, "summary", c.summary);
    json::optional_field(w, "location", c.location);
    json::field(w, "start", c.start);
    json::field(w, "end", c.end);
    json::field(w, "allDay", c.all_day);
    json::optional_field(w, "startDate", c.start_date);
    json::optional_field(w, "endDate", c.end_date);
    w.key("organizer");
    write_field_order(w, c.organizer);
    json::field(w, "attendeeCount", c.attendee_count);
    json::optional_field(w, "myStatus", c.my_status);
    json::field(w, "isAttendee", c.is_attendee);
    json::field(w, "replyPending", c.reply_pending);
    json::field(w, "replyDraftExists", c.reply_draft_exists);
    w.end_object();
}

// ---- MailMessage ----

json::Status read_json(const nlohmann::json& v, MailMessage& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("from", out.from);
    r.required("email", out.email);
    r.optional("imageSender", out.image_sender);
    r.required("to", out.to);
    r.defaulted("toPeople", out.to_people);
    r.optional("cc", out.cc);
    r.optional("replyAddresses", out.reply_addresses);
    r.optional("listUnsubscribe", out.list_unsubscribe);
    r.optional("listUnsubscribePost", out.list_unsubscribe_post);
    r.optional("listId", out.list_id);
    r.optional("listPost", out.list_post);
    r.optional("labels", out.labels);
    r.optional("historyId", out.history_id);
    r.required("date", out.date);
    r.required("body", out.body);
    r.required("bodyTotal", out.body_total);
    r.required("bodyHasMore", out.body_has_more);
    r.optional("contentVersion", out.content_version);
    r.optional("contentState", out.content_state);
    r.optional("messageId", out.message_id);
    r.required("hasHtml", out.has_html);
    r.optional("document", out.document);
    r.required("contentKey", out.content_key);
    r.required("loadRemoteImages", out.load_remote_images);
    r.required("trackers", out.trackers);
    r.optional("avatarPng", out.avatar_png);
    r.optional("invite", out.invite);
    r.required("attachments", out.attachments);
    r.required("attachmentTotal", out.attachment_total);
    r.required("attachmentEmbeddedTotal", out.attachment_embedded_total);
    r.required("attachmentsHasMore", out.attachments_has_more);
    r.required("reply", out.reply);
    r.optional("replyAll", out.reply_all);
    return r.finish();
}

void write_json(json::Writer& w, const MailMessage& m) {
    w.begin_object();
    json::field(w, "attachmentEmbeddedTotal", m.attachment_embedded_total);
    json::field(w, "attachmentTotal", m.attachment_total);
    json::field(w, "attachments", m.attachments);
    json::field(w, "attachmentsHasMore", m.attachments_has_more);
    json::optional_field(w, "avatarPng", m.avatar_png);
    json::field(w, "body", m.body);
    json::field(w, "bodyHasMore", m.body_has_more);
    json::field(w, "bodyTotal", m.body_total);
    json::optional_field(w, "cc", m.cc);
    json::field(w, "contentKey", m.content_key);
    json::optional_field(w, "contentState", m.content_state);
    json::optional_field(w, "contentVersion", m.content_version);
    json::field(w, "date", m.date);
    json::optional_field(w, "document", m.document);
    json::field(w, "email", m.email);
    json::field(w, "from", m.from);
    json::field(w, "hasHtml", m.has_html);
    json::optional_field(w, "historyId", m.history_id);
    json::field(w, "id", m.id);
    json::optional_field(w, "imageSender", m.image_sender);
    json::optional_field(w, "invite", m.invite);
    json::optional_field(w, "labels", m.labels);
    json::optional_field(w, "listId", m.list_id);
    json::optional_field(w, "listPost", m.list_post);
    json::optional_field(w, "listUnsubscribe", m.list_unsubscribe);
    json::optional_field(w, "listUnsubscribePost", m.list_unsubscribe_post);
    json::field(w, "loadRemoteImages", m.load_remote_images);
    json::optional_field(w, "messageId", m.message_id);
    json::field(w, "reply", m.reply);
    json::optional_field(w, "replyAddresses", m.reply_addresses);
    json::optional_field(w, "replyAll", m.reply_all);
    json::field(w, "to", m.to);
    if (!m.to_people.empty())
        json::field(w, "toPeople", m.to_people);
    json::field(w, "trackers", m.trackers);
    w.end_object();
}

void write_field_order(json::Writer& w, const MailMessage& m) {
    w.begin_object();
    json::field(w, "id", m.id);
    json::field(w, "from", m.from);
    json::field(w, "email", m.email);
    json::optional_field(w, "imageSender", m.image_sender);
    json::field(w, "to", m.to);
    if (!m.to_people.empty())
        reader_field_order_list(w, "toPeople", m.to_people);
    json::optional_field(w, "cc", m.cc);
    json::optional_field(w, "replyAddresses", m.reply_addresses);
    json::optional_field(w, "listUnsubscribe", m.list_unsubscribe);
    json::optional_field(w, "listUnsubscribePost", m.list_unsubscribe_post);
    json::optional_field(w, "listId", m.list_id);
    json::optional_field(w, "listPost", m.list_post);
    json::optional_field(w, "labels", m.labels);
    json::optional_field(w, "historyId", m.history_id);
    json::field(w, "date", m.date);
    json::field(w, "body", m.body);
    json::field(w, "bodyTotal", m.body_total);
    json::field(w, "bodyHasMore", m.body_has_more);
    json::optional_field(w, "contentVersion", m.content_version);
    json::optional_field(w, "contentState", m.content_state);
    json::optional_field(w, "messageId", m.message_id);
    json::field(w, "hasHtml", m.has_html);
    json::optional_field(w, "document", m.document);
    json::field(w, "contentKey", m.content_key);
    json::field(w, "loadRemoteImages", m.load_remote_images);
    json::field(w, "trackers", m.trackers);
    json::optional_field(w, "avatarPng", m.avatar_png);
    if (m.invite) {
        w.key("invite");
        write_field_order(w, *m.invite);
    }
    reader_field_order_list(w, "attachments", m.attachments);
    json::field(w, "attachmentTotal", m.attachment_total);
    json::field(w, "attachmentEmbeddedTotal", m.attachment_embedded_total);
    json::field(w, "attachmentsHasMore", m.attachments_has_more);
    w.key("reply");
    write_field_order(w, m.reply);
    if (m.reply_all) {
        w.key("replyAll");
        write_field_order(w, *m.reply_all);
    }
    w.end_object();
}

// ---- MailThread ----

json::Status read_json(const nlohmann::json& v, MailThread& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("subject", out.subject);
    r.optional("bodyHydrated", out.body_hydrated);
    r.optional("metadataUnavailable", out.metadata_unavailable);
    r.optional("metadataIncomplete", out.metadata_incomplete);
    r.required("snippet", out.snippet);
    r.required("labels", out.labels);
    r.optional("activeLabels", out.active_labels);
    r.optional("hasActiveMessages", out.has_active_messages);
    r.required("messages", out.messages);
    r.optional("snoozedUntil", out.snoozed_until);
    r.optional("remindedAt", out.reminded_at);
    r.optional("muted", out.muted);
    r.optional("reminder", out.reminder);
    return r.finish();
}

void write_json(json::Writer& w, const MailThread& t) {
    w.begin_object();
    json::optional_field(w, "activeLabels", t.active_labels);
    json::optional_field(w, "bodyHydrated", t.body_hydrated);
    json::optional_field(w, "hasActiveMessages", t.has_active_messages);
    json::field(w, "id", t.id);
    json::field(w, "labels", t.labels);
    json::field(w, "messages", t.messages);
    json::optional_field(w, "metadataIncomplete", t.metadata_incomplete);
    json::optional_field(w, "metadataUnavailable", t.metadata_unavailable);
    json::optional_field(w, "muted", t.muted);
    json::optional_field(w, "remindedAt", t.reminded_at);
    json::optional_field(w, "reminder", t.reminder);
    json::field(w, "snippet", t.snippet);
    json::optional_field(w, "snoozedUntil", t.snoozed_until);
    json::field(w, "subject", t.subject);
    w.end_object();
}

void write_field_order(json::Writer& w, const MailThread& t) {
    w.begin_object();
    json::field(w, "id", t.id);
    json::field(w, "subject", t.subject);
    json::optional_field(w, "bodyHydrated", t.body_hydrated);
    json::optional_field(w, "metadataUnavailable", t.metadata_unavailable);
    json::optional_field(w, "metadataIncomplete", t.metadata_incomplete);
    json::field(w, "snippet", t.snippet);
    json::field(w, "labels", t.labels);
    json::optional_field(w, "activeLabels", t.active_labels);
    json::optional_field(w, "hasActiveMessages", t.has_active_messages);
    reader_field_order_list(w, "messages", t.messages);
    json::optional_field(w, "snoozedUntil", t.snoozed_until);
    json::optional_field(w, "remindedAt", t.reminded_at);
    json::optional_field(w, "muted", t.muted);
    if (t.reminder) {
        w.key("reminder");
        snapshot::write_field_order(w, *t.reminder);
    }
    w.end_object();
}

// ---- OutgoingMessage ----

json::Status read_json(const nlohmann::json& v, OutgoingMessage& out) {
    json::FieldReader r(v);
    r.required("draftId", out.draft_id);
    r.required("state", out.state);
    r.optional("undoUntil", out.undo_until);
    r.required("from", out.from);
    r.required("email", out.email);
    r.required("to", out.to);
    r.optional("cc", out.cc);
    r.required("subject", out.subject);
    r.required("body", out.body);
    r.required("attachments", out.attachments);
    r.required("date", out.date);
    return r.finish();
}

void write_json(json::Writer& w, const OutgoingMessage& o) {
    w.begin_object();
    json::field(w, "attachments", o.attachments);
    json::field(w, "body", o.body);
    json::optional_field(w, "cc", o.cc);
    json::field(w, "date", o.date);
    json::field(w, "draftId", o.draft_id);
    json::field(w, "email", o.email);
    json::field(w, "from", o.from);
    json::field(w, "state", o.state);
    json::field(w, "subject", o.subject);
    json::field(w, "to", o.to);
    json::optional_field(w, "undoUntil", o.undo_until);
    w.end_object();
}

void write_field_order(json::Writer& w, const OutgoingMessage& o) {
    w.begin_object();
    json::field(w, "draftId", o.draft_id);
    json::field(w, "state", o.state);
    json::optional_field(w, "undoUntil", o.undo_until);
    json::field(w, "from", o.from);
    json::field(w, "email", o.email);
    json::field(w, "to", o.to);
    json::optional_field(w, "cc", o.cc);
    json::field(w, "subject", o.subject);
    json::field(w, "body", o.body);
    json::field(w, "attachments", o.attachments);
    json::field(w, "date", o.date);
    w.end_object();
}

// ---- ThreadResult ----

json::Status read_json(const nlohmann::json& v, ThreadResult& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("thread", out.thread);
    r.optional("draft", out.draft);
    r.required("loadRemoteImages", out.load_remote_images);
    r.required("truncated", out.truncated);
    r.required("totalMessages", out.total_messages);
    r.required("hasEarlier", out.has_earlier);
    r.optional("oldestMessageId", out.oldest_message_id);
    r.required("outgoing", out.outgoing);
    return r.finish();
}

void write_json(json::Writer& w, const ThreadResult& t) {
    w.begin_object();
    json::field(w, "accountId", t.account_id);
    nullable_field(w, "draft", t.draft);
    json::field(w, "hasEarlier", t.has_earlier);
    json::field(w, "loadRemoteImages", t.load_remote_images);
    nullable_field(w, "oldestMessageId", t.oldest_message_id);
    json::field(w, "outgoing", t.outgoing);
    json::field(w, "revision", t.revision);
    json::field(w, "thread", t.thread);
    json::field(w, "totalMessages", t.total_messages);
    json::field(w, "truncated", t.truncated);
    w.end_object();
}

void write_field_order(json::Writer& w, const ThreadResult& t) {
    w.begin_object();
    json::field(w, "accountId", t.account_id);
    json::field(w, "revision", t.revision);
    w.key("thread");
    write_field_order(w, t.thread);
    w.key("draft");
    if (t.draft)
        snapshot::write_field_order(w, *t.draft);
    else
        w.null();
    json::field(w, "loadRemoteImages", t.load_remote_images);
    json::field(w, "truncated", t.truncated);
    json::field(w, "totalMessages", t.total_messages);
    json::field(w, "hasEarlier", t.has_earlier);
    nullable_field(w, "oldestMessageId", t.oldest_message_id);
    reader_field_order_list(w, "outgoing", t.outgoing);
    w.end_object();
}

// ---- MessageAttachmentsResult ----

json::Status read_json(const nlohmann::json& v, MessageAttachmentsResult& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    r.required("attachments", out.attachments);
    r.required("embeddedTotal", out.embedded_total);
    return r.finish();
}

void write_json(json::Writer& w, const MessageAttachmentsResult& m) {
    w.begin_object();
    json::field(w, "accountId", m.account_id);
    json::field(w, "attachments", m.attachments);
    json::field(w, "embeddedTotal", m.embedded_total);
    json::field(w, "messageId", m.message_id);
    json::field(w, "revision", m.revision);
    json::field(w, "threadId", m.thread_id);
    w.end_object();
}

}  // namespace parvex_protocol::reader

namespace parvex_protocol::message {

json::Status read_json(const nlohmann::json& v, MessageBody& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    r.required("body", out.body);
    return r.finish();
}

void write_json(json::Writer& w, const MessageBody& b) {
    w.begin_object();
    json::field(w, "accountId", b.account_id);
    json::field(w, "body", b.body);
    json::field(w, "messageId", b.message_id);
    json::field(w, "revision", b.revision);
    json::field(w, "threadId", b.thread_id);
    w.end_object();
}

namespace {
constexpr std::string_view kMessageBodyParamKeys[] = {"accountId", "threadId", "messageId"};
}  // namespace

json::Status read_json(const nlohmann::json& v, MessageBodyParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kMessageBodyParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    return r.finish();
}

void write_json(json::Writer& w, const MessageBodyParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    json::field(w, "messageId", p.message_id);
    w.end_object();
}

}  // namespace parvex_protocol::message
