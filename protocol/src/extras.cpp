#include "parvex_protocol/extras.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::extras {

namespace {
constexpr std::string_view kUnsubscribeStatusNames[] = {"fallback", "accepted", "unknown",
                                                        "failed"};
}  // namespace

std::string_view wire_name(UnsubscribeStatus status) noexcept {
    return kUnsubscribeStatusNames[static_cast<std::size_t>(status)];
}

json::Status read_json(const nlohmann::json& v, ParsedTime& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.optional("at", out.at);
    r.optional("label", out.label);
    return r.finish();
}

void write_json(json::Writer& w, const ParsedTime& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    nullable_field(w, "at", p.at);
    nullable_field(w, "label", p.label);
    json::field(w, "revision", p.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SchedulePreset& out) {
    json::FieldReader r(v);
    r.required("label", out.label);
    r.required("at", out.at);
    r.required("formatted", out.formatted);
    return r.finish();
}

void write_json(json::Writer& w, const SchedulePreset& p) {
    w.begin_object();
    json::field(w, "at", p.at);
    json::field(w, "formatted", p.formatted);
    json::field(w, "label", p.label);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SchedulePresets& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("presets", out.presets);
    return r.finish();
}

void write_json(json::Writer& w, const SchedulePresets& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "presets", p.presets);
    json::field(w, "revision", p.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, PrintText& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("text", out.text);
    return r.finish();
}

void write_json(json::Writer& w, const PrintText& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "revision", p.revision);
    json::field(w, "text", p.text);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, AttachmentThumbnail& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.optional("path", out.path);
    return r.finish();
}

void write_json(json::Writer& w, const AttachmentThumbnail& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    nullable_field(w, "path", p.path);
    json::field(w, "revision", p.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, DownloadedAttachment& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("path", out.path);
    return r.finish();
}

void write_json(json::Writer& w, const DownloadedAttachment& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "path", p.path);
    json::field(w, "revision", p.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, Confirmed& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("ok", out.ok);
    return r.finish();
}

void write_json(json::Writer& w, const Confirmed& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "ok", p.ok);
    json::field(w, "revision", p.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, UnsubscribeOption& out) {
    std::string kind;
    json::FieldReader k(v);
    k.required("kind", kind);
    PARVEX_TRY_VOID(k.finish());
    json::FieldReader r(v);
    if (kind == "mail") {
        MailUnsubscribe mail;
        r.required("to", mail.to);
        r.required("subject", mail.subject);
        r.required("body", mail.body);
        PARVEX_TRY_VOID(r.finish());
        out = std::move(mail);
        return {};
    }
    if (kind == "web") {
        WebUnsubscribe web;
        r.required("url", web.url);
        r.required("host", web.host);
        PARVEX_TRY_VOID(r.finish());
        out = std::move(web);
        return {};
    }
    return parvex_base::Err{json::make_error(
        json::ErrorKind::UnknownVariant,
        "unknown variant `" + kind + "`, expected one of `mail`, `web`")};
}

void write_json(json::Writer& w, const UnsubscribeOption& o) {
    w.begin_object();
    if (const auto* mail = std::get_if<MailUnsubscribe>(&o)) {
        json::field(w, "body", mail->body);
        json::field(w, "kind", "mail");
        json::field(w, "subject", mail->subject);
        json::field(w, "to", mail->to);
    } else {
        const auto& web = std::get<WebUnsubscribe>(o);
        json::field(w, "host", web.host);
        json::field(w, "kind", "web");
        json::field(w, "url", web.url);
    }
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, UnsubscribeStatus& out) {
    return json::read_enum(v, out, kUnsubscribeStatusNames);
}

void write_json(json::Writer& w, UnsubscribeStatus status) {
    w.string(wire_name(status));
}

json::Status read_json(const nlohmann::json& v, Unsubscribed& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    r.required("status", out.status);
    r.required("targets", out.targets);
    r.required("message", out.message);
    r.optional("undoId", out.undo_id);
    return r.finish();
}

void write_json(json::Writer& w, const Unsubscribed& u) {
    w.begin_object();
    json::field(w, "accountId", u.account_id);
    json::field(w, "message", u.message);
    json::field(w, "messageId", u.message_id);
    json::field(w, "revision", u.revision);
    json::field(w, "status", u.status);
    json::field(w, "targets", u.targets);
    json::field(w, "threadId", u.thread_id);
    nullable_field(w, "undoId", u.undo_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, ReaderDocument& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("threadId", out.thread_id);
    r.required("messageId", out.message_id);
    r.required("trackers", out.trackers);
    r.required("loadRemoteImages", out.load_remote_images);
    r.required("contentKey", out.content_key);
    r.optional("document", out.document);
    r.required("body", out.body);
    r.required("truncated", out.truncated);
    r.optional("appearance", out.appearance);
    return r.finish();
}

void write_json(json::Writer& w, const ReaderDocument& d) {
    w.begin_object();
    json::field(w, "accountId", d.account_id);
    if (d.document)
        json::optional_field(w, "appearance", d.appearance);
    json::field(w, "body", d.body);
    json::field(w, "contentKey", d.content_key);
    nullable_field(w, "document", d.document);
    json::field(w, "loadRemoteImages", d.load_remote_images);
    json::field(w, "messageId", d.message_id);
    json::field(w, "revision", d.revision);
    json::field(w, "threadId", d.thread_id);
    json::field(w, "trackers", d.trackers);
    json::field(w, "truncated", d.truncated);
    w.end_object();
}

}  // namespace parvex_protocol::extras
