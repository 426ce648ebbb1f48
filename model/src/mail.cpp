#include "parvex_model/mail.hpp"

#include <algorithm>
#include <array>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "parvex_model/unicode_text.hpp"

namespace parvex_model {

std::string account_id_for(std::string_view address) {
    return "gmail:" + unicode_text::lowercase(unicode_text::trim(address));
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace parvex_model

namespace parvex_model::mail {

namespace json = parvex_base::json;
using json::FieldReader;
using json::Status;
using json::Writer;

namespace {

constexpr std::array<std::string_view, 3> kContentStates{"deferred", "pending", "oversized"};
constexpr std::array<std::string_view, 2> kReminderRules{"always", "if-no-reply"};

bool contains(const LabelIds& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

bool spam_or_trash(const LabelIds& list) {
    return contains(list, "SPAM") || contains(list, "TRASH");
}

// has_label over any list of messages that carry an optional own label list.
template <typename Messages>
bool has_label_in(const Messages& messages, const LabelIds& thread_labels, std::string_view label) {
    for (const auto& m : messages) {
        const LabelIds& eff = m.labels ? *m.labels : thread_labels;
        if (eff.empty() || spam_or_trash(eff))
            continue;
        if (contains(eff, label))
            return true;
    }
    return false;
}

template <typename Messages>
bool has_received_in(const Messages& messages, const LabelIds& thread_labels) {
    for (const auto& m : messages) {
        const LabelIds& eff = m.labels ? *m.labels : thread_labels;
        if (eff.empty())
            return true;
        if (spam_or_trash(eff))
            continue;
        if (!contains(eff, "SENT") && !contains(eff, "DRAFT"))
            return true;
    }
    return false;
}

}  // namespace

std::string_view wire_name(ContentState s) noexcept {
    return kContentStates[static_cast<std::size_t>(s)];
}

std::optional<ContentState> parse_content_state(std::string_view text) noexcept {
    for (std::size_t i = 0; i < kContentStates.size(); ++i)
        if (kContentStates[i] == text)
            return static_cast<ContentState>(i);
    return std::nullopt;
}

std::string_view wire_name(ReminderRule r) noexcept {
    return kReminderRules[static_cast<std::size_t>(r)];
}

// ---------------------------------------------------------------------------------------------
// Thread questions

parvex_base::Result<void, ModelError> Thread::validate() const {
    if (id.empty() || messages.empty())
        return parvex_base::Err{ModelError(ModelError::Kind::InvalidThread)};
    for (const auto& m : messages) {
        bool ok = !m.id.empty();
        if (m.content_version && (*m.content_version < 1 || *m.content_version > 3))
            ok = false;
        for (const auto& a : m.attachments)
            if (a.id.empty() || a.message_id.empty())
                ok = false;
        if (!ok)
            return parvex_base::Err{ModelError(ModelError::Kind::InvalidMessage)};
    }
    return {};
}

LabelIds Thread::active_labels() const {
    LabelIds out;
    for (const auto& m : messages) {
        const LabelIds& eff = m.effective_labels(labels);
        if (eff.empty() || spam_or_trash(eff))
            continue;
        for (const auto& l : eff)
            if (!contains(out, l))
                out.push_back(l);
    }
    return out;
}

bool Thread::has_label(std::string_view label) const {
    return has_label_in(messages, labels, label);
}

bool Thread::has_received_message() const {
    return has_received_in(messages, labels);
}

bool ListFact::has_label(std::string_view label) const {
    return has_label_in(messages, labels, label);
}

bool ListFact::has_received_message() const {
    return has_received_in(messages, labels);
}

// ---------------------------------------------------------------------------------------------
// Merge

Thread merge_remote_thread(Thread fetched, const Thread* stored) {
    if (fetched.metadata_unavailable.value_or(false) && stored != nullptr) {
        Thread result = *stored;
        result.metadata_unavailable = true;
        return result;
    }
    Thread result = std::move(fetched);  // Gmail's fields and messages stay as fetched
    if (stored != nullptr) {
        result.snoozed_until = stored->snoozed_until;
        result.reminded_at = stored->reminded_at;
        result.muted = stored->muted;
        result.reminder = stored->reminder;
    } else {
        result.snoozed_until.reset();
        result.reminded_at.reset();
        result.muted.reset();
        result.reminder.reset();
    }
    if (result.body_hydrated != false)
        return result;

    bool any_pending = false;
    for (auto& m : result.messages) {
        if (stored != nullptr) {
            auto it = std::find_if(stored->messages.begin(), stored->messages.end(),
                                   [&](const Message& s) { return s.id == m.id; });
            if (it != stored->messages.end() && it->content_state != ContentState::Pending) {
                m.body = it->body;
                m.html = it->html;
                m.attachments = it->attachments;
                m.content_state = it->content_state;
            }
        }
        if (m.content_state == ContentState::Pending)
            any_pending = true;
    }
    result.body_hydrated = !any_pending;
    return result;
}

// ---------------------------------------------------------------------------------------------
// JSON

Status read_json(const nlohmann::json& v, Attachment& out) {
    FieldReader r(v);
    r.required("id", out.id)
        .required("messageId", out.message_id)
        .required("name", out.name)
        .required("size", out.size)
        .optional("localId", out.local_id)
        .optional("contentType", out.content_type)
        .optional("contentId", out.content_id)
        .optional("inlineData", out.inline_data)
        .defaulted("embedded", out.embedded)
        .optional("disposition", out.disposition)
        .optional("partId", out.part_id);
    return r.finish();
}

void write_json(Writer& w, const Attachment& a) {
    w.begin_object();
    json::field(w, "id", a.id);
    json::field(w, "messageId", a.message_id);
    json::field(w, "name", a.name);
    json::field(w, "size", a.size);
    json::optional_field(w, "localId", a.local_id);
    json::optional_field(w, "contentType", a.content_type);
    json::optional_field(w, "contentId", a.content_id);
    json::optional_field(w, "inlineData", a.inline_data);
    if (a.embedded)
        json::field(w, "embedded", true);
    json::optional_field(w, "disposition", a.disposition);
    json::optional_field(w, "partId", a.part_id);
    w.end_object();
}

Status read_json(const nlohmann::json& v, ContentState& out) {
    return json::read_enum(v, out, kContentStates);
}

void write_json(Writer& w, ContentState s) {
    w.string(wire_name(s));
}

Status read_json(const nlohmann::json& v, Message& out) {
    FieldReader r(v);
    r.required("id", out.id)
        .required("from", out.from)
        .required("email", out.email)
        .optional("imageSender", out.image_sender)
        .required("to", out.to)
        .optional("cc", out.cc)
        .optional("replyAddresses", out.reply_addresses)
        .optional("listUnsubscribe", out.list_unsubscribe)
        .optional("listUnsubscribePost", out.list_unsubscribe_post)
        .optional("listId", out.list_id)
        .optional("listPost", out.list_post)
        .optional("labels", out.labels)
        .optional("historyId", out.history_id)
        .required("date", out.date)
        .required("body", out.body)
        .optional("html", out.html)
        .optional("contentVersion", out.content_version)
        .optional("contentState", out.content_state)
        .optional("messageId", out.message_id)
        .defaulted("attachments", out.attachments);
    return r.finish();
}

void write_json(Writer& w, const Message& m) {
    w.begin_object();
    json::field(w, "id", m.id);
    json::field(w, "from", m.from);
    json::field(w, "email", m.email);
    json::optional_field(w, "imageSender", m.image_sender);
    json::field(w, "to", m.to);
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
    json::optional_field(w, "html", m.html);
    json::optional_field(w, "contentVersion", m.content_version);
    json::optional_field(w, "contentState", m.content_state);
    json::optional_field(w, "messageId", m.message_id);
    json::field(w, "attachments", m.attachments);
    w.end_object();
}

Status read_json(const nlohmann::json& v, ReminderRule& out) {
    return json::read_enum(v, out, kReminderRules);
}

void write_json(Writer& w, ReminderRule r) {
    w.string(wire_name(r));
}

Status read_json(const nlohmann::json& v, Reminder& out) {
    FieldReader r(v);
    r.required("at", out.at)
        .required("rule", out.rule)
        .optional("baselineMessageId", out.baseline_message_id)
        .required("baselineDate", out.baseline_date);
    return r.finish();
}

void write_json(Writer& w, const Reminder& r) {
    w.begin_object();
    json::field(w, "at", r.at);
    json::field(w, "rule", r.rule);
    json::optional_field(w, "baselineMessageId", r.baseline_message_id);
    json::field(w, "baselineDate", r.baseline_date);
    w.end_object();
}

Status read_json(const nlohmann::json& v, Thread& out) {
    FieldReader r(v);
    r.required("id", out.id)
        .required("subject", out.subject)
        .optional("bodyHydrated", out.body_hydrated)
        .optional("metadataUnavailable", out.metadata_unavailable)
        .optional("metadataIncomplete", out.metadata_incomplete)
        .required("snippet", out.snippet)
        .required("labels", out.labels)
        .required("messages", out.messages)
        .optional("snoozedUntil", out.snoozed_until)
        .optional("remindedAt", out.reminded_at)
        .optional("muted", out.muted)
        .optional("reminder", out.reminder);
    return r.finish();
}

void write_json(Writer& w, const Thread& t) {
    w.begin_object();
    json::field(w, "id", t.id);
    json::field(w, "subject", t.subject);
    json::optional_field(w, "bodyHydrated", t.body_hydrated);
    json::optional_field(w, "metadataUnavailable", t.metadata_unavailable);
    json::optional_field(w, "metadataIncomplete", t.metadata_incomplete);
    json::field(w, "snippet", t.snippet);
    json::field(w, "labels", t.labels);
    json::field(w, "messages", t.messages);
    json::optional_field(w, "snoozedUntil", t.snoozed_until);
    json::optional_field(w, "remindedAt", t.reminded_at);
    json::optional_field(w, "muted", t.muted);
    json::optional_field(w, "reminder", t.reminder);
    w.end_object();
}

}  // namespace parvex_model::mail
