#include "parvex_model/draft.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "parvex_model/unicode_text.hpp"

namespace parvex_model::draft {

namespace json = parvex_base::json;

namespace {

constexpr std::array<std::string_view, 2> kFormatNames = {"markdown", "html"};

// A value that is neither an object nor an array is named by the record it should have been.
json::Status name_record(json::Status st, const nlohmann::json& v, std::string_view record) {
    if (st.ok() || v.is_object() || v.is_array())
        return st;
    json::Error e = std::move(st).error();
    constexpr std::string_view kObject = "an object";
    if (e.path.empty() && std::string_view(e.message).ends_with(kObject)) {
        e.message.replace(e.message.size() - kObject.size(), kObject.size(), record);
    }
    return parvex_base::Err{std::move(e)};
}

}  // namespace

KeptJson::KeptJson() = default;
KeptJson::KeptJson(const nlohmann::json& value) : value_(std::make_unique<nlohmann::json>(value)) {}
KeptJson::KeptJson(const KeptJson& other)
    : value_(other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr) {}
KeptJson::KeptJson(KeptJson&& other) noexcept = default;
KeptJson& KeptJson::operator=(const KeptJson& other) {
    if (this != &other) {
        value_ = other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr;
    }
    return *this;
}
KeptJson& KeptJson::operator=(KeptJson&& other) noexcept = default;
KeptJson::~KeptJson() = default;

const nlohmann::json& KeptJson::value() const noexcept {
    static const nlohmann::json kNull;
    return value_ ? *value_ : kNull;
}

bool operator==(const KeptJson& a, const KeptJson& b) {
    return a.value() == b.value();
}

std::string_view wire_name(DraftFormat format) noexcept {
    return kFormatNames[static_cast<std::size_t>(format)];
}

bool Draft::has_content() const {
    if (!unicode_text::trim(body).empty())
        return true;
    return attachments && !attachments->empty();
}

parvex_base::Result<void, ModelError> Draft::check_savable() const {
    if (id.empty() || (format == DraftFormat::Html && !html)) {
        return parvex_base::Err{ModelError(ModelError::Kind::InvalidDraft)};
    }
    return {};
}

json::Status read_json(const nlohmann::json& v, KeptJson& out) {
    // Checked before the (recursive) copy, and well inside the reader's own limit so that a
    // stored draft stays readable also when it travels inside a larger value.
    if (json::nested_deeper_than(v, kMaxKeptDepth)) {
        return parvex_base::Err{json::make_error(
            json::ErrorKind::TooDeep,
            "nested more than " + std::to_string(kMaxKeptDepth) + " levels deep")};
    }
    out = KeptJson(v);
    return {};
}

json::Status read_json(const nlohmann::json& v, DraftFormat& out) {
    return json::read_enum(v, out, kFormatNames);
}

json::Status read_json(const nlohmann::json& v, DraftAttachment& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("name", out.name);
    r.required("size", out.size);
    r.required("contentType", out.content_type);
    return name_record(r.finish(), v, "struct DraftAttachment");
}

json::Status read_json(const nlohmann::json& v, Draft& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.optional("from", out.from);
    r.defaulted("to", out.to);
    r.optional("cc", out.cc);
    r.optional("bcc", out.bcc);
    r.defaulted("subject", out.subject);
    r.defaulted("body", out.body);
    r.optional("threadId", out.thread_id);
    r.optional("sourceThreadId", out.source_thread_id);
    r.optional("replyTo", out.reply_to);
    r.required("updatedAt", out.updated_at);
    r.optional("html", out.html);
    r.optional("format", out.format);
    r.optional("signature", out.signature);
    r.optional("signatureSpan", out.signature_span);
    r.optional("attachments", out.attachments);
    r.optional("reminder", out.reminder);
    r.optional("calendarReply", out.calendar_reply);
    return name_record(r.finish(), v, "struct Draft");
}

void write_json(json::Writer& w, const KeptJson& value) {
    w.value(value.value());
}

void write_json(json::Writer& w, DraftFormat format) {
    w.string(wire_name(format));
}

void write_json(json::Writer& w, const DraftAttachment& a) {
    w.begin_object();
    json::field(w, "id", a.id);
    json::field(w, "name", a.name);
    json::field(w, "size", a.size);
    json::field(w, "contentType", a.content_type);
    w.end_object();
}

void write_json(json::Writer& w, const Draft& d) {
    w.begin_object();
    json::field(w, "id", d.id);
    json::optional_field(w, "from", d.from);
    json::field(w, "to", d.to);
    json::optional_field(w, "cc", d.cc);
    json::optional_field(w, "bcc", d.bcc);
    json::field(w, "subject", d.subject);
    json::field(w, "body", d.body);
    json::optional_field(w, "threadId", d.thread_id);
    json::optional_field(w, "sourceThreadId", d.source_thread_id);
    json::optional_field(w, "replyTo", d.reply_to);
    json::field(w, "updatedAt", d.updated_at);
    json::optional_field(w, "html", d.html);
    json::optional_field(w, "format", d.format);
    json::optional_field(w, "signature", d.signature);
    json::optional_field(w, "signatureSpan", d.signature_span);
    json::optional_field(w, "attachments", d.attachments);
    json::optional_field(w, "reminder", d.reminder);
    json::optional_field(w, "calendarReply", d.calendar_reply);
    w.end_object();
}

json::JsonResult<Draft> read_draft_text(std::string_view text) {
    return json::read_text<Draft>(text, json::Duplicates::Refuse);
}

json::JsonResult<Draft> read_draft(const nlohmann::json& value) {
    return json::read<Draft>(value);
}

json::JsonResult<DraftAttachment> read_draft_attachment_text(std::string_view text) {
    return json::read_text<DraftAttachment>(text, json::Duplicates::Refuse);
}

std::string draft_text(const Draft& draft) {
    return json::to_text(draft);
}

nlohmann::json draft_value(const Draft& draft) {
    return json::to_value(draft);
}

std::string draft_attachment_text(const DraftAttachment& attachment) {
    return json::to_text(attachment);
}

}  // namespace parvex_model::draft
