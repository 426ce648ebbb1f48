// Gmail's conversation and message resources, and their conversion into the model's
// conversations: header decoding (encoded words, mislabelled Latin charsets), body decoding in
// the declared charset, part-tree walking into bodies, attachments and inline images.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/result.hpp"
#include "parvex_mime/error.hpp"
#include "parvex_model/mail.hpp"

namespace parvex_mime::gmail {

// ---- Records, kept exactly as Gmail sent them ----

struct Header {
    std::string name;
    std::string value;
    friend bool operator==(const Header&, const Header&) = default;
};

struct PartBody {
    std::optional<std::string> attachment_id;
    std::uint64_t size = 0;
    std::optional<std::string> data;  // URL-safe base64, not decoded
    friend bool operator==(const PartBody&, const PartBody&) = default;
};

struct MessagePart {
    std::optional<std::string> part_id;
    std::optional<std::string> mime_type;
    std::optional<std::string> filename;
    std::vector<Header> headers;
    std::optional<PartBody> body;
    std::vector<MessagePart> parts;
    friend bool operator==(const MessagePart&, const MessagePart&) = default;
};

struct GmailMessage {
    std::string id;
    std::optional<std::string> thread_id;
    std::vector<std::string> label_ids;
    std::optional<std::string> snippet;
    std::optional<std::string> history_id;
    std::optional<std::string> internal_date;
    std::optional<MessagePart> payload;
    std::optional<std::uint64_t> size_estimate;
    friend bool operator==(const GmailMessage&, const GmailMessage&) = default;
};

struct GmailThread {
    std::string id;
    std::optional<std::string> snippet;
    std::optional<std::string> history_id;
    std::vector<GmailMessage> messages;
    friend bool operator==(const GmailThread&, const GmailThread&) = default;
};

// Why a read failed (for diagnostics only; callers replace it with their own message).
struct ReadError {
    std::string message;
};

// JSON nesting deeper than this fails a read, so that a hostile answer cannot build a part
// tree deep enough to exhaust the stack when the records are copied or destroyed.
inline constexpr std::size_t kMaxJsonDepth = 256;

// From the bytes of a whole JSON document, in one pass (duplicate keys fail the read).
parvex_base::Result<GmailThread, ReadError> read_thread(std::string_view json);
parvex_base::Result<GmailMessage, ReadError> read_message(std::string_view json);
// A draft answer: its optional "message" member (absent or null gives none).
parvex_base::Result<std::optional<GmailMessage>, ReadError> read_draft_message(
    std::string_view json);

// From a generic JSON value (duplicate keys already resolved to the last one).
parvex_base::Result<GmailThread, ReadError> thread_from_json(const nlohmann::json& value);
parvex_base::Result<GmailMessage, ReadError> message_from_json(const nlohmann::json& value);
// A JSON array of messages.
parvex_base::Result<std::vector<GmailMessage>, ReadError> messages_from_json(
    const nlohmann::json& value);

// ---- Header decoding ----

struct ParsedHeaders {
    std::string from;
    std::string email;
    std::string to;
    std::string subject;
    std::optional<std::string> image_sender;
    std::optional<std::string> cc;
    std::optional<std::string> reply_addresses;
    std::optional<std::string> message_id;
    friend bool operator==(const ParsedHeaders&, const ParsedHeaders&) = default;
};

struct EncodedRun {
    std::string_view before;
    std::string_view run;
    std::string_view after;
};

std::optional<std::size_t> encoded_word_len(std::string_view text);
std::optional<EncodedRun> next_encoded_run(std::string_view text);
std::string unfold_relabelled(std::string_view value);
std::optional<std::vector<std::optional<std::string>>> unfold_address(std::string_view value);
ParsedHeaders parse_headers(const std::vector<Header>& headers);
std::string decode_header(std::string_view value);
std::string recipient_header(std::string_view value);

// ---- Body decoding ----

std::string decode_body(std::string_view data, const std::vector<Header>& headers);

// ---- Conversation conversion ----

// Walking a part tree stops descending below this depth and after this many parts, so hostile
// mail cannot exhaust the stack or the time of a conversion.
inline constexpr std::size_t kMaxPartDepth = 50;
inline constexpr std::size_t kMaxParts = 10'000;

MimeResult<parvex_model::mail::Thread> parse_thread(const GmailThread& thread);
void walk(const MessagePart& part, std::string_view message_id, std::vector<std::string>& plain,
          std::vector<std::string>& html, std::vector<parvex_model::mail::Attachment>& attachments);
void mark_embedded(std::vector<parvex_model::mail::Attachment>& attachments,
                   const std::optional<std::string>& html);
std::optional<std::string> inline_image_type(const std::optional<std::string>& content_type);

// Gmail snippets carry HTML character references; decoded by the model's snippet rule
// (parvex_model::snippet::decode_snippet), so fetched and stored snippets read the same.
std::string decode_snippet(std::string_view snippet);

// Readable plain text of an HTML body (for HTML-only messages).
std::string html_to_text(std::string_view html);

}  // namespace parvex_mime::gmail
