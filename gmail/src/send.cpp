#include "parvex_gmail/send.hpp"

#include "parvex_gmail/sync.hpp"

#include <parvex_base/json_read.hpp>
#include <parvex_mime/gmail.hpp>
#include <parvex_model/unicode_text.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_gmail::send {

namespace json = parvex_base::json;

std::int64_t internal_date_of(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

namespace {

struct SentRef {
    std::optional<std::string> id;
    std::optional<std::string> thread_id;
};
struct SentList {
    std::vector<SentRef> messages;
};

json::Status read_json(const nlohmann::json& v, SentRef& out) {
    json::FieldReader r(v);
    r.optional("id", out.id).optional("threadId", out.thread_id);
    return r.finish();
}
json::Status read_json(const nlohmann::json& v, SentList& out) {
    json::FieldReader r(v);
    r.defaulted("messages", out.messages);
    return r.finish();
}

bool same_header_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::vector<std::string> header_values(const parvex_mime::gmail::GmailMessage& m,
                                       std::string_view name) {
    std::vector<std::string> out;
    if (!m.payload)
        return out;
    for (const auto& h : m.payload->headers) {
        if (same_header_name(h.name, name))
            out.emplace_back(parvex_model::unicode_text::trim(h.value));
    }
    return out;
}

GmailError inconsistent() {
    return GmailError::with_message(GmailErrorKind::Invalid, std::string(kInconsistentSentMessage));
}

}  // namespace
}  // namespace parvex_gmail::send

namespace parvex_gmail::client {

using parvex_base::Err;

template <>
struct Answer<send::SentList> {
    static std::optional<send::SentList> decode(std::string_view text) {
        auto r = parvex_base::json::read_text<send::SentList>(text,
                                                              parvex_base::json::Duplicates::Refuse);
        if (!r.ok())
            return std::nullopt;
        return std::move(r).value();
    }
};
template <>
struct Answer<parvex_mime::gmail::GmailMessage> {
    static std::optional<parvex_mime::gmail::GmailMessage> decode(std::string_view text) {
        auto r = parvex_mime::gmail::read_message(text);
        if (!r.ok())
            return std::nullopt;
        return std::move(r).value();
    }
};

Task<GmailResult<std::vector<send::SentCopy>>> GmailClient::recent_sent(
    std::size_t limit, std::vector<send::SentCopy> known, std::uint32_t context) {
    auto self = shared_from_this();
    auto listing = get<send::SentList>(
        "users/me/messages", {{"labelIds", "SENT"}, {"maxResults", std::to_string(limit)}}, 5,
        context);
    auto listed = co_await std::move(listing);
    if (!listed.ok())
        co_return Err{std::move(listed).error()};
    std::vector<send::SentCopy> out;
    out.reserve(listed->messages.size());
    for (const auto& entry : listed->messages) {
        if (!entry.id || entry.id->empty())
            co_return Err{send::inconsistent()};
        auto cached = std::find_if(known.begin(), known.end(),
                                   [&](const send::SentCopy& c) { return c.id == *entry.id; });
        if (cached != known.end()) {
            out.push_back(*cached);
            continue;
        }
        auto reading = get<parvex_mime::gmail::GmailMessage>(
            "users/me/messages/" + sync::path_segment(*entry.id),
            {{"format", "metadata"},
             {"metadataHeaders", std::string(send::kSubmissionTokenHeader)},
             {"metadataHeaders", "To"},
             {"metadataHeaders", "Cc"},
             {"metadataHeaders", "Bcc"}},
            20, context);
        auto read = co_await std::move(reading);
        if (!read.ok())
            co_return Err{std::move(read).error()};
        const auto& m = *read;
        if (m.id != *entry.id || !m.thread_id || m.thread_id->empty())
            co_return Err{send::inconsistent()};
        send::SentCopy copy;
        copy.id = *entry.id;
        copy.thread_id = *m.thread_id;
        copy.tokens = send::header_values(m, send::kSubmissionTokenHeader);
        copy.to = send::header_values(m, "To");
        copy.cc = send::header_values(m, "Cc");
        copy.bcc = send::header_values(m, "Bcc");
        copy.internal_date = send::internal_date_of(m.internal_date.value_or(""));
        out.push_back(std::move(copy));
    }
    co_return out;
}

}  // namespace parvex_gmail::client
