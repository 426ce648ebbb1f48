#include "parvex_client/model/draft.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace parvex_client::model {
namespace {

// Any JSON number, whole or fractional, as a double.
json::Status read_any_number(const nlohmann::json& v, double& out) {
    if (!v.is_number())
        return parvex_base::Err{json::make_error(
            json::ErrorKind::InvalidType,
            std::string("invalid type: ") + v.type_name() + ", expected a number")};
    out = v.get<double>();
    return {};
}

// A required number: its absence is checked after the other fields, so that an earlier missing
// field is named first, as the reader does.
auto number_field(double& out) {
    return [&out](const nlohmann::json* v) -> json::Status {
        if (v == nullptr)
            return {};
        if (v->is_null())
            return parvex_base::Err{json::make_error(json::ErrorKind::InvalidType,
                                                     "invalid type: null, expected a number")};
        return read_any_number(*v, out);
    };
}

auto optional_number_field(std::optional<double>& out) {
    return [&out](const nlohmann::json* v) -> json::Status {
        out.reset();
        if (v == nullptr || v->is_null())
            return {};
        double d = 0;
        auto st = read_any_number(*v, d);
        if (st.ok())
            out = d;
        return st;
    };
}

// The reader's "missing field `name`" for a number field that was left out.
json::Status required_number(const nlohmann::json& object, const char* key, double& out) {
    auto it = object.find(key);
    if (it == object.end())
        return parvex_base::Err{json::make_error(json::ErrorKind::MissingField,
                                                 std::string("missing field `") + key + "`")};
    if (it->is_null())
        return parvex_base::Err{json::at(
            json::make_error(json::ErrorKind::InvalidType, "invalid type: null, expected a number"),
            key)};
    auto st = read_any_number(*it, out);
    if (!st.ok())
        return parvex_base::Err{json::at(std::move(st).error(), key)};
    return {};
}

constexpr std::string_view kDraftKeys[] = {
    "id",          "to",       "subject", "body", "updatedAt", "from",      "cc",
    "bcc",         "threadId", "replyTo", "html", "format",    "signature", "signatureSpan",
    "attachments", "reminder"};

bool known_draft_key(const std::string& key) {
    for (auto k : kDraftKeys) {
        if (k == key)
            return true;
    }
    return false;
}

void write_number(json::Writer& w, double d) {
    if (std::isfinite(d) && d == std::floor(d) &&
        d >= static_cast<double>(std::numeric_limits<std::int64_t>::min()) &&
        d < static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        w.integer(static_cast<std::int64_t>(d));
    else if (std::isfinite(d))
        w.value(nlohmann::json(d));
    else
        w.null();
}

void write_attachments(json::Writer& w,
                       const std::vector<parvex_protocol::reader::MailAttachment>& list) {
    w.begin_array();
    for (const auto& a : list)
        parvex_protocol::reader::write_field_order(w, a);
    w.end_array();
}

bool same_extra(const ExtraMembers& a, const ExtraMembers& b) {
    if (a.size() != b.size())
        return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first)
            return false;
        const bool null_a = !ia->second, null_b = !ib->second;
        if (null_a || null_b) {
            if (null_a != null_b)
                return false;
            continue;
        }
        if (*ia->second != *ib->second)
            return false;
    }
    return true;
}

}  // namespace

Reminder Reminder::from(const parvex_protocol::snapshot::Reminder& wire) {
    Reminder r;
    r.at = static_cast<double>(wire.at);
    r.rule = std::string(parvex_protocol::snapshot::wire_name(wire.rule));
    r.baseline_message_id = wire.baseline_message_id;
    r.baseline_date = static_cast<double>(wire.baseline_date);
    return r;
}

std::int64_t Draft::version() const noexcept {
    if (!(updated_at == updated_at))
        return 0;
    if (updated_at >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    if (updated_at <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(updated_at);
}

bool operator==(const Draft& a, const Draft& b) {
    return a.id == b.id && a.to == b.to && a.subject == b.subject && a.body == b.body &&
           a.updated_at == b.updated_at && a.from == b.from && a.cc == b.cc && a.bcc == b.bcc &&
           a.thread_id == b.thread_id && a.reply_to == b.reply_to && a.html == b.html &&
           a.format == b.format && a.signature == b.signature &&
           a.signature_span == b.signature_span && a.attachments == b.attachments &&
           a.reminder == b.reminder && same_extra(a.extra, b.extra);
}

bool same_draft_content(const Draft& a, const Draft& b) {
    auto cleared = [](Draft d) {
        d.updated_at = 0;
        if (d.format && *d.format == "html") {
            d.body.clear();
            d.signature_span.reset();
        }
        return d;
    };
    return cleared(a) == cleared(b);
}

DraftRecovery draft_recovery(const Draft& known, const Draft& current, const Draft* saved) {
    if (saved == nullptr)
        return DraftRecovery::Diverged;
    if (same_draft_content(*saved, current))
        return DraftRecovery::SameAsCurrent;
    if (same_draft_content(*saved, known))
        return DraftRecovery::SameAsKnown;
    return DraftRecovery::Diverged;
}

json::Status read_json(const nlohmann::json& v, DraftSignatureSpan& out) {
    json::FieldReader r(v);
    r.required("start", out.start);
    r.required("length", out.length);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, Reminder& out) {
    if (!v.is_object())
        return parvex_base::Err{json::make_error(
            json::ErrorKind::InvalidType,
            std::string("invalid type: ") + v.type_name() + ", expected struct Reminder")};
    auto st = required_number(v, "at", out.at);
    if (!st.ok())
        return st;
    json::FieldReader r(v);
    r.skip("at");
    r.required("rule", out.rule);
    r.optional("baselineMessageId", out.baseline_message_id);
    r.custom("baselineDate", optional_number_field(out.baseline_date));
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, Draft& out) {
    if (!v.is_object())
        return parvex_base::Err{json::make_error(
            json::ErrorKind::InvalidType,
            std::string("invalid type: ") + v.type_name() + ", expected struct Draft")};
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("to", out.to);
    r.required("subject", out.subject);
    r.required("body", out.body);
    r.custom("updatedAt", number_field(out.updated_at));
    r.optional("from", out.from);
    r.optional("cc", out.cc);
    r.optional("bcc", out.bcc);
    r.optional("threadId", out.thread_id);
    r.optional("replyTo", out.reply_to);
    r.optional("html", out.html);
    r.optional("format", out.format);
    r.optional("signature", out.signature);
    r.optional("signatureSpan", out.signature_span);
    r.optional("attachments", out.attachments);
    r.optional("reminder", out.reminder);
    auto st = r.finish();
    if (!st.ok())
        return st;
    if (v.find("updatedAt") == v.end())
        return required_number(v, "updatedAt", out.updated_at);
    out.extra.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!known_draft_key(it.key()))
            out.extra.emplace(it.key(), std::make_shared<const nlohmann::json>(it.value()));
    }
    return {};
}

json::Status read_json(const nlohmann::json& v, DraftResult& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("draft", out.draft);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, DraftResumeResult& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.optional("draft", out.draft);
    return r.finish();
}

void write_json(json::Writer& w, const DraftSignatureSpan& span) {
    w.begin_object();
    json::field(w, "start", span.start);
    json::field(w, "length", span.length);
    w.end_object();
}

void write_json(json::Writer& w, const Reminder& reminder) {
    w.begin_object();
    w.key("at");
    write_number(w, reminder.at);
    json::field(w, "rule", reminder.rule);
    json::optional_field(w, "baselineMessageId", reminder.baseline_message_id);
    if (reminder.baseline_date) {
        w.key("baselineDate");
        write_number(w, *reminder.baseline_date);
    }
    w.end_object();
}

void write_json(json::Writer& w, const Draft& d) {
    w.begin_object();
    json::field(w, "id", d.id);
    json::field(w, "to", d.to);
    json::field(w, "subject", d.subject);
    json::field(w, "body", d.body);
    w.key("updatedAt");
    write_number(w, d.updated_at);
    json::optional_field(w, "from", d.from);
    json::optional_field(w, "cc", d.cc);
    json::optional_field(w, "bcc", d.bcc);
    json::optional_field(w, "threadId", d.thread_id);
    json::optional_field(w, "replyTo", d.reply_to);
    json::optional_field(w, "html", d.html);
    json::optional_field(w, "format", d.format);
    json::optional_field(w, "signature", d.signature);
    json::optional_field(w, "signatureSpan", d.signature_span);
    if (d.attachments) {
        w.key("attachments");
        write_attachments(w, *d.attachments);
    }
    json::optional_field(w, "reminder", d.reminder);
    for (const auto& [key, value] : d.extra) {
        w.key(key);
        if (value)
            w.value(*value);
        else
            w.null();
    }
    w.end_object();
}

}  // namespace parvex_client::model
