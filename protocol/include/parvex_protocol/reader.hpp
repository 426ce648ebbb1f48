// The reader's records: one conversation with a page of its messages (`ThreadResult`, the answer
// of `thread.read`), each message with its reply recipients, attachments and calendar invitation,
// the user's sends still in flight, and the answers of `message.attachments` and `message.body`.
//
// Engine form (`write_json`): keys in ascending byte order, optional members left out or written
// as null as each field's comment says. Client reading (`read_json`): unknown keys skipped, null
// and a missing key alike for optional members, any fault refuses the record and every record
// that holds it. The client's reader-cache form (`write_field_order`) writes the same members in
// field order; its compact text has the engine's length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_protocol/rows.hpp"
#include "parvex_protocol/schedule.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::reader {

// Why a message's content is not on this device; no value when it is.
enum class ContentState : std::uint8_t { Deferred, Pending, Oversized };
enum class OutgoingState : std::uint8_t { Held, Sending };
enum class InviteMethod : std::uint8_t { Request, Cancel };
enum class InviteReply : std::uint8_t { Accepted, Tentative, Declined };

std::string_view wire_name(ContentState value) noexcept;
std::string_view wire_name(OutgoingState value) noexcept;
std::string_view wire_name(InviteMethod value) noexcept;
std::string_view wire_name(InviteReply value) noexcept;

// The one mapping of a free-text answer: ASCII letters upper-cased, nothing trimmed, then exactly
// "ACCEPTED", "TENTATIVE" or "DECLINED"; anything else (the empty text included) is no answer.
std::optional<InviteReply> known(std::string_view text);
// The lenient reader of `myStatus`: null gives none, a text gives `known(text)`, any other value
// refuses the record.
json::Status known_reply(const nlohmann::json* value, std::optional<InviteReply>& out);

struct ReplyPerson {
    std::string name;
    std::string email;
    friend bool operator==(const ReplyPerson&, const ReplyPerson&) = default;
};

struct ReplyTargets {
    std::string to;
    std::optional<std::string> cc;  // left out when none
    std::vector<ReplyPerson> people;
    friend bool operator==(const ReplyTargets&, const ReplyTargets&) = default;
};

struct MailAttachment {
    std::string id;
    std::optional<std::string> message_id;  // the engine always has one
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::string> local_id;
    std::optional<std::string> content_type;
    std::optional<std::string> content_id;
    bool embedded = false;  // written only when true; false when absent
    std::optional<std::string> disposition;
    std::optional<std::string> part_id;
    friend bool operator==(const MailAttachment&, const MailAttachment&) = default;
};

struct InviteOrganizer {
    std::string email;
    std::optional<std::string> name;  // left out when none
    friend bool operator==(const InviteOrganizer&, const InviteOrganizer&) = default;
};

struct CalendarInvite {
    InviteMethod method = InviteMethod::Request;
    std::string uid;
    std::uint64_t sequence = 0;
    std::string summary;
    std::optional<std::string> location;  // left out when none
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool all_day = false;
    std::optional<std::string> start_date;  // written only together with end_date
    std::optional<std::string> end_date;
    InviteOrganizer organizer;
    std::uint64_t attendee_count = 0;
    std::optional<InviteReply> my_status;  // left out when none; read leniently
    bool is_attendee = false;
    bool reply_pending = false;
    bool reply_draft_exists = false;  // false when absent
    friend bool operator==(const CalendarInvite&, const CalendarInvite&) = default;
};

// 34 members; the optional ones are left out when none, `toPeople` when empty.
struct MailMessage {
    std::string id;
    std::string from;
    std::string email;
    std::optional<std::string> image_sender;
    std::string to;
    std::vector<ReplyPerson> to_people;
    std::optional<std::string> cc;
    std::optional<std::string> reply_addresses;
    std::optional<std::string> list_unsubscribe;
    std::optional<std::string> list_unsubscribe_post;
    std::optional<std::string> list_id;
    std::optional<std::string> list_post;
    std::optional<std::vector<std::string>> labels;  // none: the conversation's labels apply
    std::optional<std::string> history_id;
    std::int64_t date = 0;
    std::string body;
    std::uint64_t body_total = 0;
    bool body_has_more = false;
    std::optional<std::uint8_t> content_version;
    std::optional<ContentState> content_state;
    std::optional<std::string> message_id;
    bool has_html = false;
    std::optional<std::string> document;
    std::string content_key;
    bool load_remote_images = false;
    std::uint64_t trackers = 0;
    std::optional<std::string> avatar_png;
    std::optional<CalendarInvite> invite;
    std::vector<MailAttachment> attachments;
    std::uint64_t attachment_total = 0;
    std::uint64_t attachment_embedded_total = 0;
    bool attachments_has_more = false;
    ReplyTargets reply;
    std::optional<ReplyTargets> reply_all;
    friend bool operator==(const MailMessage&, const MailMessage&) = default;
};

struct MailThread {
    std::string id;
    std::string subject;
    std::optional<bool> body_hydrated;
    std::optional<bool> metadata_unavailable;
    std::optional<bool> metadata_incomplete;
    std::string snippet;
    std::vector<std::string> labels;
    std::optional<std::vector<std::string>> active_labels;  // the engine always gives one
    std::optional<bool> has_active_messages;                // the engine always gives one
    std::vector<MailMessage> messages;                      // oldest first
    std::optional<std::int64_t> snoozed_until;
    std::optional<std::int64_t> reminded_at;
    std::optional<bool> muted;
    std::optional<snapshot::Reminder> reminder;
    friend bool operator==(const MailThread&, const MailThread&) = default;
};

struct OutgoingMessage {
    std::string draft_id;
    OutgoingState state = OutgoingState::Held;
    std::optional<std::int64_t> undo_until;  // held sends only
    std::string from = "Me";
    std::string email;
    std::string to;
    std::optional<std::string> cc;  // left out when none
    std::string subject;
    std::string body;
    std::vector<std::string> attachments;  // file names
    std::int64_t date = 0;
    friend bool operator==(const OutgoingMessage&, const OutgoingMessage&) = default;
};

// `draft` and `oldestMessageId` are always written, as null when none.
struct ThreadResult {
    std::string account_id;
    std::uint64_t revision = 0;
    MailThread thread;
    std::optional<snapshot::RowDraft> draft;
    bool load_remote_images = false;
    bool truncated = false;
    std::uint64_t total_messages = 0;
    bool has_earlier = false;
    std::optional<std::string> oldest_message_id;
    std::vector<OutgoingMessage> outgoing;
    friend bool operator==(const ThreadResult&, const ThreadResult&) = default;
};

struct MessageAttachmentsResult {
    std::string account_id;
    std::uint64_t revision = 0;
    std::string thread_id;
    std::string message_id;
    std::vector<MailAttachment> attachments;
    std::uint64_t embedded_total = 0;
    friend bool operator==(const MessageAttachmentsResult&,
                           const MessageAttachmentsResult&) = default;
};

json::Status read_json(const nlohmann::json& v, ContentState& out);
json::Status read_json(const nlohmann::json& v, OutgoingState& out);
json::Status read_json(const nlohmann::json& v, InviteMethod& out);
json::Status read_json(const nlohmann::json& v, InviteReply& out);
json::Status read_json(const nlohmann::json& v, ReplyPerson& out);
json::Status read_json(const nlohmann::json& v, ReplyTargets& out);
json::Status read_json(const nlohmann::json& v, MailAttachment& out);
json::Status read_json(const nlohmann::json& v, InviteOrganizer& out);
json::Status read_json(const nlohmann::json& v, CalendarInvite& out);
json::Status read_json(const nlohmann::json& v, MailMessage& out);
json::Status read_json(const nlohmann::json& v, MailThread& out);
json::Status read_json(const nlohmann::json& v, OutgoingMessage& out);
json::Status read_json(const nlohmann::json& v, ThreadResult& out);
json::Status read_json(const nlohmann::json& v, MessageAttachmentsResult& out);

void write_json(json::Writer& w, ContentState value);
void write_json(json::Writer& w, OutgoingState value);
void write_json(json::Writer& w, InviteMethod value);
void write_json(json::Writer& w, InviteReply value);
void write_json(json::Writer& w, const ReplyPerson& person);
void write_json(json::Writer& w, const ReplyTargets& targets);
void write_json(json::Writer& w, const MailAttachment& attachment);
void write_json(json::Writer& w, const InviteOrganizer& organizer);
void write_json(json::Writer& w, const CalendarInvite& invite);
void write_json(json::Writer& w, const MailMessage& message);
void write_json(json::Writer& w, const MailThread& thread);
void write_json(json::Writer& w, const OutgoingMessage& outgoing);
void write_json(json::Writer& w, const ThreadResult& result);
void write_json(json::Writer& w, const MessageAttachmentsResult& result);

// The client's reader-cache writers: field order, the engine's omission rules.
void write_field_order(json::Writer& w, const ReplyPerson& person);
void write_field_order(json::Writer& w, const ReplyTargets& targets);
void write_field_order(json::Writer& w, const MailAttachment& attachment);
void write_field_order(json::Writer& w, const InviteOrganizer& organizer);
void write_field_order(json::Writer& w, const CalendarInvite& invite);
void write_field_order(json::Writer& w, const MailMessage& message);
void write_field_order(json::Writer& w, const MailThread& thread);
void write_field_order(json::Writer& w, const OutgoingMessage& outgoing);
void write_field_order(json::Writer& w, const ThreadResult& result);

}  // namespace parvex_protocol::reader

namespace parvex_protocol::message {

// The answer of `message.body`: the whole text body, without a length limit.
struct MessageBody {
    std::string account_id;
    std::uint64_t revision = 0;
    std::string thread_id;
    std::string message_id;
    std::string body;
    friend bool operator==(const MessageBody&, const MessageBody&) = default;
};

// Written by the client; the engine reads it as `reads::MessageAttachmentsParams`.
struct MessageBodyParams {
    std::string account_id;
    std::string thread_id;
    std::string message_id;
    friend bool operator==(const MessageBodyParams&, const MessageBodyParams&) = default;
};

json::Status read_json(const nlohmann::json& v, MessageBody& out);
json::Status read_json(const nlohmann::json& v, MessageBodyParams& out);
void write_json(json::Writer& w, const MessageBody& body);
void write_json(json::Writer& w, const MessageBodyParams& params);

}  // namespace parvex_protocol::message
