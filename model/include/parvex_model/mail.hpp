// The engine's records for conversations, messages and attachments, with their JSON forms and
// the label questions that lists and rules ask of a conversation.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_base/result.hpp"
#include "parvex_model/error.hpp"

namespace parvex_model {

// "gmail:" followed by the trimmed, lower-cased address.
std::string account_id_for(std::string_view address);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace parvex_model

namespace parvex_model::mail {

using LabelIds = std::vector<std::string>;

struct Attachment {
    std::string id;
    std::string message_id;
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::string> local_id;
    std::optional<std::string> content_type;
    std::optional<std::string> content_id;
    std::optional<std::string> inline_data;  // URL-safe base64 as the provider delivered it
    bool embedded = false;
    std::optional<std::string> disposition;
    std::optional<std::string> part_id;

    friend bool operator==(const Attachment&, const Attachment&) = default;
};

enum class ContentState : std::uint8_t { Deferred, Pending, Oversized };

std::string_view wire_name(ContentState s) noexcept;
std::optional<ContentState> parse_content_state(std::string_view text) noexcept;

struct Message {
    std::string id;
    std::string from;
    std::string email;
    std::optional<std::string> image_sender;
    std::string to;
    std::optional<std::string> cc;
    std::optional<std::string> reply_addresses;
    std::optional<std::string> list_unsubscribe;
    std::optional<std::string> list_unsubscribe_post;
    std::optional<std::string> list_id;
    std::optional<std::string> list_post;
    // Absent: the conversation's labels apply. Present and empty: the message carries none.
    std::optional<LabelIds> labels;
    std::optional<std::string> history_id;
    std::int64_t date = 0;
    std::string body;
    std::optional<std::string> html;
    std::optional<std::uint8_t> content_version;
    std::optional<ContentState> content_state;
    std::optional<std::string> message_id;
    std::vector<Attachment> attachments;

    // The message's own labels, or the conversation's when it has none of its own.
    const LabelIds& effective_labels(const LabelIds& thread_labels) const noexcept {
        return labels ? *labels : thread_labels;
    }

    friend bool operator==(const Message&, const Message&) = default;
};

// The content extraction version that current content carries.
inline constexpr std::uint8_t kCurrentContentVersion = 3;

enum class ReminderRule : std::uint8_t { Always, IfNoReply };

std::string_view wire_name(ReminderRule r) noexcept;

struct Reminder {
    std::int64_t at = 0;
    ReminderRule rule = ReminderRule::Always;
    std::optional<std::string> baseline_message_id;
    std::int64_t baseline_date = 0;

    friend bool operator==(const Reminder&, const Reminder&) = default;
};

struct Thread {
    std::string id;
    std::string subject;
    std::optional<bool> body_hydrated;
    std::optional<bool> metadata_unavailable;
    std::optional<bool> metadata_incomplete;
    std::string snippet;
    LabelIds labels;
    std::vector<Message> messages;
    std::optional<std::int64_t> snoozed_until;
    std::optional<std::int64_t> reminded_at;
    std::optional<bool> muted;
    std::optional<Reminder> reminder;

    // Success, or InvalidThread / InvalidMessage.
    parvex_base::Result<void, ModelError> validate() const;

    // Distinct labels of the messages outside Spam and Trash, in order of first appearance.
    LabelIds active_labels() const;

    // True when a message outside Spam and Trash carries the label (exact comparison).
    bool has_label(std::string_view label) const;

    // True when some message outside Spam and Trash is neither sent nor a draft, or has no labels.
    bool has_received_message() const;

    friend bool operator==(const Thread&, const Thread&) = default;
};

// One message of a stored conversation's list facts.
struct FactMessage {
    std::int64_t date = 0;
    std::optional<LabelIds> labels;  // absent: the conversation's labels apply
    bool has_attachment = false;     // an attachment that is not an embedded inline image

    friend bool operator==(const FactMessage&, const FactMessage&) = default;
};

// The compact facts of one stored conversation that the store keeps for listing.
struct ListFact {
    std::int64_t row_id = 0;
    std::string id;
    std::int64_t sort_date = 0;
    LabelIds labels;
    std::optional<bool> body_hydrated;
    std::optional<bool> metadata_unavailable;
    std::optional<bool> metadata_incomplete;
    std::optional<bool> muted;
    std::optional<std::int64_t> snoozed_until;
    std::optional<std::int64_t> reminded_at;
    bool has_reminder = false;
    std::vector<FactMessage> messages;

    bool has_label(std::string_view label) const;
    bool has_received_message() const;

    friend bool operator==(const ListFact&, const ListFact&) = default;
};

// The questions that list rules, folder membership and split rules ask of a conversation; met by
// Thread (also through a reference) and ListFact.
template <typename T>
concept ThreadFacts = requires(const T& t, std::string_view label) {
    { t.has_label(label) } -> std::convertible_to<bool>;
    { t.has_received_message() } -> std::convertible_to<bool>;
};

// Merges a conversation just fetched from Gmail with the stored copy: Gmail's fields from the
// fetched copy, the engine's own state (snooze, reminder, mute) from the stored one, and the
// stored contents where the fetch carried metadata only.
Thread merge_remote_thread(Thread fetched, const Thread* stored);
inline Thread merge_remote_thread(Thread fetched, const std::optional<Thread>& stored) {
    return merge_remote_thread(std::move(fetched), stored ? &*stored : nullptr);
}

// JSON forms. Read with parvex_base::json::read<Thread>(value) (or read<std::vector<Message>>),
// write with parvex_base::json::to_value(record) (keys sorted) or to_text(record) (compact,
// declaration order).
parvex_base::json::Status read_json(const nlohmann::json& v, Attachment& out);
parvex_base::json::Status read_json(const nlohmann::json& v, ContentState& out);
parvex_base::json::Status read_json(const nlohmann::json& v, Message& out);
parvex_base::json::Status read_json(const nlohmann::json& v, ReminderRule& out);
parvex_base::json::Status read_json(const nlohmann::json& v, Reminder& out);
parvex_base::json::Status read_json(const nlohmann::json& v, Thread& out);

void write_json(parvex_base::json::Writer& w, const Attachment& a);
void write_json(parvex_base::json::Writer& w, ContentState s);
void write_json(parvex_base::json::Writer& w, const Message& m);
void write_json(parvex_base::json::Writer& w, ReminderRule r);
void write_json(parvex_base::json::Writer& w, const Reminder& r);
void write_json(parvex_base::json::Writer& w, const Thread& t);

}  // namespace parvex_model::mail
