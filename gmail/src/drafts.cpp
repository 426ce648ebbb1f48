#include "parvex_gmail/drafts.hpp"

#include "parvex_gmail/mailbox.hpp"
#include "parvex_gmail/sync.hpp"

#include <parvex_mime/base64.hpp>
#include <parvex_mime/composer.hpp>
#include <parvex_mime/gmail.hpp>
#include <parvex_mime/recipients.hpp>
#include <parvex_model/unicode_text.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_gmail::drafts {

namespace json = parvex_base::json;
using parvex_mime::gmail::GmailMessage;
using parvex_mime::gmail::Header;

std::optional<std::string> decode_base64url(std::string_view text) {
    std::string_view stripped = text;
    while (!stripped.empty() && stripped.back() == '=')
        stripped.remove_suffix(1);
    if (stripped.empty())
        return std::string();
    if (auto url = parvex_mime::base64::decode_url(stripped))
        return url;
    return parvex_mime::base64::decode(text);
}

GmailError invalid(std::string message) {
    return GmailError::with_message(GmailErrorKind::Invalid, std::move(message));
}

json::Status read_json(const nlohmann::json& v, SendIdentity& out) {
    json::FieldReader r(v);
    r.required("email", out.email)
        .required("name", out.name)
        .required("isPrimary", out.is_primary)
        .required("isDefault", out.is_default);
    return r.finish();
}

void write_json(json::Writer& w, const SendIdentity& s) {
    w.begin_object();
    json::field(w, "email", s.email);
    json::field(w, "name", s.name);
    json::field(w, "isPrimary", s.is_primary);
    json::field(w, "isDefault", s.is_default);
    w.end_object();
}

namespace {

// ---- Gmail's answers ----

struct RawDraft {
    std::optional<std::string> id;
    std::optional<GmailMessage> message;
};

struct MessageRef {
    std::optional<std::string> id;
};
struct DraftSummary {
    std::optional<std::string> id;
    std::optional<MessageRef> message;
};
struct DraftPage {
    std::vector<DraftSummary> drafts;
    std::optional<std::string> next_page_token;
};

struct SendAsEntry {
    std::optional<std::string> send_as_email;
    std::optional<std::string> display_name;
    std::optional<std::string> verification_status;
    bool is_primary = false;
    bool is_default = false;
};
struct SendAsList {
    std::vector<SendAsEntry> send_as;
};

struct AttachmentData {
    std::optional<std::string> data;
};

json::Status read_json(const nlohmann::json& v, MessageRef& out) {
    json::FieldReader r(v);
    r.optional("id", out.id);
    return r.finish();
}
json::Status read_json(const nlohmann::json& v, DraftSummary& out) {
    json::FieldReader r(v);
    r.optional("id", out.id).optional("message", out.message);
    return r.finish();
}
json::Status read_json(const nlohmann::json& v, DraftPage& out) {
    json::FieldReader r(v);
    r.defaulted("drafts", out.drafts).optional("nextPageToken", out.next_page_token);
    return r.finish();
}
json::Status read_json(const nlohmann::json& v, SendAsEntry& out) {
    json::FieldReader r(v);
    r.optional("sendAsEmail", out.send_as_email)
        .optional("displayName", out.display_name)
        .optional("verificationStatus", out.verification_status)
        .defaulted("isPrimary", out.is_primary)
        .defaulted("isDefault", out.is_default);
    return r.finish();
}
json::Status read_json(const nlohmann::json& v, SendAsList& out) {
    json::FieldReader r(v);
    r.defaulted("sendAs", out.send_as);
    return r.finish();
}
json::Status read_json(const nlohmann::json& v, AttachmentData& out) {
    json::FieldReader r(v);
    r.optional("data", out.data);
    return r.finish();
}

template <typename T>
std::optional<T> strict_answer(std::string_view text) {
    auto r = json::read_text<T>(text, json::Duplicates::Refuse);
    if (!r.ok())
        return std::nullopt;
    return std::move(r).value();
}

// ---- a draft into the engine's Draft ----

std::string header_value(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers) {
        if (h.name.size() == name.size() &&
            std::equal(h.name.begin(), h.name.end(), name.begin(), [](char a, char b) {
                auto lower = [](char c) {
                    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
                };
                return lower(a) == lower(b);
            })) {
            return h.value;
        }
    }
    return {};
}

std::optional<std::string> non_empty(std::string text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

parvex_model::draft::Draft draft_from(const std::string& draft_id, const GmailMessage& raw,
                                      parvex_model::mail::Message converted) {
    const auto& headers = raw.payload->headers;
    parvex_model::draft::Draft d;
    d.id = "gmail-draft:" + draft_id;
    auto from = parvex_mime::recipients::parse_recipients_lenient(
        parvex_mime::gmail::decode_header(header_value(headers, "From")));
    if (!from.empty())
        d.from = from.front().address;
    d.to = std::move(converted.to);
    d.cc = std::move(converted.cc);
    d.bcc = non_empty(parvex_mime::gmail::recipient_header(header_value(headers, "Bcc")));
    d.subject = parvex_mime::gmail::decode_header(header_value(headers, "Subject"));
    d.body = converted.body == "(No text content)" ? std::string() : std::move(converted.body);
    const std::string in_reply_to = header_value(headers, "In-Reply-To");
    if (!in_reply_to.empty())
        d.thread_id = raw.thread_id;
    d.reply_to = non_empty(parvex_mime::gmail::decode_header(in_reply_to));
    d.html = std::move(converted.html);
    d.updated_at = converted.date;
    if (d.html && !parvex_model::unicode_text::is_blank(*d.html) &&
        parvex_mime::composer::is_composer_html(*d.html)) {
        auto reduced = parvex_mime::composer::reduce_html(*d.html);
        d = parvex_mime::composer::with_composer_html(std::move(d), std::move(reduced.html));
        d.format = parvex_model::draft::DraftFormat::Html;
    }
    return d;
}

std::string identity_email(std::string_view address) {
    return parvex_model::unicode_text::lowercase(parvex_model::unicode_text::trim(address));
}

}  // namespace
}  // namespace parvex_gmail::drafts

namespace parvex_gmail::client {

using parvex_base::Err;
namespace drafts_ns = parvex_gmail::drafts;

template <>
struct Answer<drafts_ns::RawDraft> {
    static std::optional<drafts_ns::RawDraft> decode(std::string_view text) {
        auto value = parvex_base::json::parse(text, parvex_base::json::Duplicates::Refuse);
        if (!value.ok() || !value->is_object())
            return std::nullopt;
        drafts_ns::RawDraft out;
        if (auto it = value->find("id"); it != value->end() && !it->is_null()) {
            if (!it->is_string())
                return std::nullopt;
            out.id = it->get<std::string>();
        }
        if (auto it = value->find("message"); it != value->end() && !it->is_null()) {
            auto message = parvex_mime::gmail::message_from_json(*it);
            if (!message.ok())
                return std::nullopt;
            out.message = std::move(message).value();
        }
        return out;
    }
};
template <>
struct Answer<drafts_ns::DraftPage> {
    static std::optional<drafts_ns::DraftPage> decode(std::string_view text) {
        return drafts_ns::strict_answer<drafts_ns::DraftPage>(text);
    }
};
template <>
struct Answer<drafts_ns::SendAsList> {
    static std::optional<drafts_ns::SendAsList> decode(std::string_view text) {
        return drafts_ns::strict_answer<drafts_ns::SendAsList>(text);
    }
};
template <>
struct Answer<drafts_ns::AttachmentData> {
    static std::optional<drafts_ns::AttachmentData> decode(std::string_view text) {
        return drafts_ns::strict_answer<drafts_ns::AttachmentData>(text);
    }
};

Task<GmailResult<std::optional<drafts::RemoteDraft>>> GmailClient::get_draft(
    std::string draft_id, std::uint32_t context) {
    auto self = shared_from_this();
    auto ticket = Ticket::make(context);
    auto reading = safe_request<drafts_ns::RawDraft>(
        "users/me/drafts/" + sync::path_segment(draft_id), {{"format", "full"}}, std::nullopt,
        ticket, "GET", 60, 0);
    auto read = co_await std::move(reading);
    if (!read.ok()) {
        if (read.error().status == 404)
            co_return std::optional<drafts::RemoteDraft>{};
        co_return Err{std::move(read).error()};
    }
    auto raw = std::move(read).value();
    if (!raw.id || raw.id->empty() || !raw.message)
        co_return Err{drafts::invalid(std::string(drafts::kInvalidDraftMessage))};

    // Body parts Gmail left behind attachment ids are fetched like a conversation's.
    GmailThread wrapper;
    wrapper.id = raw.message->thread_id.value_or(*raw.id);
    wrapper.messages.push_back(std::move(*raw.message));
    auto hydrating = hydrate_bodies(wrapper, ticket);
    auto hydrated = co_await std::move(hydrating);
    if (!hydrated.ok())
        co_return Err{std::move(hydrated).error()};
    if (!*hydrated) {
        co_return Err{GmailError::with_message(GmailErrorKind::Oversized,
                                               std::string(drafts::kDraftTooLargeMessage))};
    }
    auto& message = wrapper.messages.front();
    if (message.id.empty() || !message.payload)
        co_return Err{drafts::invalid(std::string(drafts::kInvalidDraftMessage))};

    GmailThread conversation;
    conversation.id = message.thread_id.value_or(*raw.id);
    conversation.history_id = message.history_id.value_or("0");
    conversation.messages.push_back(message);
    auto converted = parvex_mime::gmail::parse_thread(conversation);
    if (!converted.ok())
        co_return Err{drafts::invalid(std::string(parvex_mime::display_text(converted.error())))};
    if (converted->messages.empty())
        co_return Err{drafts::invalid(std::string(drafts::kEmptyDraftMessage))};

    drafts::RemoteDraft out;
    out.id = *raw.id;
    out.message_id = message.id;
    out.attachments = converted->messages.front().attachments;
    out.draft = drafts_ns::draft_from(*raw.id, message, std::move(converted->messages.front()));
    out.local_id = drafts_ns::non_empty(parvex_mime::gmail::decode_header(
        drafts_ns::header_value(message.payload->headers, "X-Parvex-Draft-ID")));
    co_return std::optional<drafts::RemoteDraft>(std::move(out));
}

Task<GmailResult<drafts::DraftListing>> GmailClient::list_drafts(
    std::optional<std::string> page_token, std::uint32_t context) {
    auto self = shared_from_this();
    Query query{{"maxResults", "100"}};
    if (page_token)
        query.emplace_back("pageToken", *page_token);
    auto reading = get<drafts_ns::DraftPage>("users/me/drafts", std::move(query), 5, context);
    auto page = co_await std::move(reading);
    if (!page.ok())
        co_return Err{std::move(page).error()};
    drafts::DraftListing out;
    for (auto& summary : page->drafts) {
        if (!summary.id || summary.id->empty())
            co_return Err{drafts::invalid(std::string(drafts::kInvalidDraftIdMessage))};
        std::optional<std::string> message_id;
        if (summary.message && summary.message->id && !summary.message->id->empty())
            message_id = std::move(summary.message->id);
        out.ids.push_back(*summary.id);
        out.drafts.emplace_back(std::move(*summary.id), std::move(message_id));
    }
    if (page->next_page_token && !page->next_page_token->empty())
        out.next_page_token = std::move(page->next_page_token);
    co_return out;
}

Task<GmailResult<std::vector<drafts::SendIdentity>>> GmailClient::send_identities(
    std::string account_address, std::uint32_t context) {
    auto self = shared_from_this();
    auto reading = get<drafts_ns::SendAsList>("users/me/settings/sendAs", {}, 1, context);
    auto listed = co_await std::move(reading);
    if (!listed.ok())
        co_return Err{std::move(listed).error()};
    std::vector<drafts::SendIdentity> out;
    for (auto& entry : listed->send_as) {
        if (entry.verification_status && *entry.verification_status != "accepted")
            continue;
        if (!entry.send_as_email)
            continue;
        out.push_back(drafts::SendIdentity{drafts_ns::identity_email(*entry.send_as_email),
                                           entry.display_name.value_or(""), entry.is_primary,
                                           entry.is_default});
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.is_primary && !b.is_primary;
    });
    const std::string own = drafts_ns::identity_email(account_address);
    bool own_primary = false;
    bool valid = !out.empty();
    for (const auto& identity : out) {
        auto parsed = parvex_mime::recipients::parse_recipients_lenient(identity.email);
        if (parsed.size() != 1 || parsed.front().address != identity.email)
            valid = false;
        if (identity.is_primary && identity.email == own)
            own_primary = true;
    }
    if (!valid || !own_primary)
        co_return Err{drafts::invalid(std::string(drafts::kInvalidIdentitiesMessage))};
    co_return out;
}

Task<GmailResult<std::string>> GmailClient::attachment_bytes(std::string message_id,
                                                             std::string attachment_id,
                                                             std::uint32_t context) {
    auto self = shared_from_this();
    RequestSpec spec;
    spec.path = "users/me/messages/" + sync::path_segment(message_id) + "/attachments/" +
                sync::path_segment(attachment_id);
    spec.limit = drafts::kAttachmentAnswerLimit;
    spec.ticket = Ticket::make(context);
    spec.cost = 20;
    spec.lane = 1;
    spec.transfer = true;
    auto reading = safe_request_limited<drafts_ns::AttachmentData>(std::move(spec));
    auto read = co_await std::move(reading);
    auto too_large = [] {
        return GmailError::with_message(GmailErrorKind::Oversized,
                                        std::string(drafts::kAttachmentTooLargeMessage));
    };
    if (!read.ok()) {
        if (read.error().kind == GmailErrorKind::Oversized && !read.error().status)
            co_return Err{too_large()};
        co_return Err{std::move(read).error()};
    }
    if (!read->data)
        co_return Err{drafts::invalid(std::string(drafts::kInvalidAttachmentMessage))};
    if (read->data->size() > drafts::kMaxAttachmentData)
        co_return Err{too_large()};
    auto bytes = drafts::decode_base64url(*read->data);
    if (!bytes)
        co_return Err{drafts::invalid(std::string(drafts::kInvalidAttachmentMessage))};
    co_return std::move(*bytes);
}

}  // namespace parvex_gmail::client
