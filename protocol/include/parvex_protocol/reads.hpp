// The parameters of the read methods: the snapshot and list windows, selections, a conversation,
// a message's attachments and reader document, attachment thumbnails and downloads, printing,
// unsubscribing and answering an invitation.
//
// The client writes each record in field order, leaving out optional keys without a value. The
// engine reads them strictly (`read_json`: an object, no undeclared key, required keys present
// and not null, right types) and then checks the values (`check`: ranges with their defaults,
// bounded texts, the rules between keys). A failed check answers -32602 with the message it
// names, "Invalid RPC parameters." unless said otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_protocol/reader.hpp"
#include "parvex_protocol/settings.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::reads {

// Why a check refused a record: the -32602 message the engine answers with.
using Checked = parvex_base::Result<void, std::string_view>;

inline constexpr std::string_view kChooseUnsubscribeAction = "Choose an unsubscribe action.";

// A bounded text: at least one character, at most `max` characters (Unicode scalar values), no
// NUL character.
bool bounded(std::string_view text, std::size_t max) noexcept;
// The number of Unicode scalar values of UTF-8 text (bytes that are not continuation bytes).
std::size_t char_count(std::string_view text) noexcept;

// `value`, or `fallback` when absent, when it lies in [min, max]; none otherwise.
std::optional<std::int64_t> in_range(std::optional<std::int64_t> value, std::int64_t fallback,
                                     std::int64_t min, std::int64_t max) noexcept;

struct SnapshotParams {
    std::optional<std::string> account_id;  // null is refused
    std::optional<std::string> folder;
    std::optional<std::string> split;
    std::optional<std::string> query;
    std::optional<bool> unread_only;
    std::optional<bool> starred_only;
    std::optional<bool> attachments_only;
    std::optional<std::int64_t> offset;  // default 0, 0 to 100000
    std::optional<std::int64_t> limit;   // default 50, 1 to 50
    std::optional<bool> include_drafts;
    friend bool operator==(const SnapshotParams&, const SnapshotParams&) = default;
};

struct ListWindowParams {
    std::string account_id;
    std::optional<std::string> folder;  // "Scheduled" and "Drafts" are refused
    std::optional<std::string> split;
    std::optional<std::string> query;
    std::optional<bool> unread_only;
    std::optional<bool> starred_only;
    std::optional<bool> attachments_only;
    std::optional<std::int64_t> offset;  // default 0, 0 to 100000
    std::optional<std::int64_t> limit;   // default 50, 1 to 50
    std::optional<bool> include_drafts;
    friend bool operator==(const ListWindowParams&, const ListWindowParams&) = default;
};

// `fromId` and `fromPosition` exclude each other.
struct SelectionIdsParams {
    std::string account_id;
    std::optional<std::string> folder;
    std::optional<std::string> split;
    std::optional<std::string> query;
    std::optional<bool> unread_only;
    std::optional<bool> starred_only;
    std::optional<bool> attachments_only;
    std::optional<std::string> from_id;            // 1 to 512 characters
    std::optional<std::int64_t> from_position;     // 0 to 100000
    std::optional<bool> include_drafts;
    friend bool operator==(const SelectionIdsParams&, const SelectionIdsParams&) = default;
};

// `cachedOnly` true needs `deferDocuments` true.
struct ThreadReadParams {
    std::string account_id;
    std::string thread_id;                          // 1 to 512 characters
    std::optional<std::string> before_message_id;   // 1 to 512 characters
    std::optional<std::int64_t> limit;              // default 100, 1 to 100
    std::optional<bool> defer_documents;
    std::optional<bool> cached_only;
    std::optional<bool> fetch_missing;
    std::optional<snapshot::Network> fetch_attachments;
    friend bool operator==(const ThreadReadParams&, const ThreadReadParams&) = default;
};

struct MessageAttachmentsParams {
    std::string account_id;
    std::string thread_id;   // 1 to 512 characters
    std::string message_id;  // 1 to 512 characters
    friend bool operator==(const MessageAttachmentsParams&,
                           const MessageAttachmentsParams&) = default;
};

enum class DocumentPlatform : std::uint8_t { Ios };

struct ThreadDocumentParams {
    std::string account_id;
    std::string thread_id;   // 1 to 512 characters
    std::string message_id;  // 1 to 512 characters
    std::optional<bool> load_remote_images;
    std::optional<bool> prefetch;
    std::optional<DocumentPlatform> platform;
    friend bool operator==(const ThreadDocumentParams&, const ThreadDocumentParams&) = default;
};

// The attachment is named by `draftId` alone or by `threadId` with `messageId`.
struct AttachmentThumbnailParams {
    std::string account_id;
    std::optional<std::string> draft_id;    // 1 to 1024 characters
    std::optional<std::string> thread_id;   // 1 to 512 characters
    std::optional<std::string> message_id;  // 1 to 512 characters
    std::string attachment_id;              // 1 to 1024 characters
    friend bool operator==(const AttachmentThumbnailParams&,
                           const AttachmentThumbnailParams&) = default;
};

enum class DownloadPurpose : std::uint8_t { Preview };

struct AttachmentDownloadParams {
    std::string account_id;
    std::string thread_id;      // 1 to 512 characters
    std::string message_id;     // 1 to 512 characters
    std::string attachment_id;  // 1 to 1024 characters
    std::optional<DownloadPurpose> purpose;
    friend bool operator==(const AttachmentDownloadParams&,
                           const AttachmentDownloadParams&) = default;
};

struct PrintParams {
    std::string account_id;
    std::string thread_id;  // 1 to 1024 characters
    friend bool operator==(const PrintParams&, const PrintParams&) = default;
};

// `cleanup` other than "none", "trash" and "archive" answers "Choose an unsubscribe action.".
struct UnsubscribeParams {
    std::string account_id;
    std::string thread_id;   // 1 to 1024 characters
    std::string message_id;  // 1 to 1024 characters
    std::optional<std::string> cleanup;
    friend bool operator==(const UnsubscribeParams&, const UnsubscribeParams&) = default;
};

// `status` takes exactly one of the three upper-case answers.
struct CalendarReplyParams {
    std::string account_id;
    std::string thread_id;
    std::string message_id;
    reader::InviteReply status = reader::InviteReply::Accepted;
    std::string uid;
    std::uint64_t sequence = 0;
    std::string organizer;
    friend bool operator==(const CalendarReplyParams&, const CalendarReplyParams&) = default;
};

json::Status read_json(const nlohmann::json& v, DocumentPlatform& out);
json::Status read_json(const nlohmann::json& v, DownloadPurpose& out);
// `params` absent (nullptr) or null reads as a record with every key absent.
json::Status read_snapshot_params(const nlohmann::json* params, SnapshotParams& out);
json::Status read_json(const nlohmann::json& v, SnapshotParams& out);
json::Status read_json(const nlohmann::json& v, ListWindowParams& out);
json::Status read_json(const nlohmann::json& v, SelectionIdsParams& out);
json::Status read_json(const nlohmann::json& v, ThreadReadParams& out);
json::Status read_json(const nlohmann::json& v, MessageAttachmentsParams& out);
json::Status read_json(const nlohmann::json& v, ThreadDocumentParams& out);
json::Status read_json(const nlohmann::json& v, AttachmentThumbnailParams& out);
json::Status read_json(const nlohmann::json& v, AttachmentDownloadParams& out);
json::Status read_json(const nlohmann::json& v, PrintParams& out);
json::Status read_json(const nlohmann::json& v, UnsubscribeParams& out);
json::Status read_json(const nlohmann::json& v, CalendarReplyParams& out);

void write_json(json::Writer& w, DocumentPlatform value);
void write_json(json::Writer& w, DownloadPurpose value);
void write_json(json::Writer& w, const SnapshotParams& p);
void write_json(json::Writer& w, const ListWindowParams& p);
void write_json(json::Writer& w, const SelectionIdsParams& p);
void write_json(json::Writer& w, const ThreadReadParams& p);
void write_json(json::Writer& w, const MessageAttachmentsParams& p);
void write_json(json::Writer& w, const ThreadDocumentParams& p);
void write_json(json::Writer& w, const AttachmentThumbnailParams& p);
void write_json(json::Writer& w, const AttachmentDownloadParams& p);
void write_json(json::Writer& w, const PrintParams& p);
void write_json(json::Writer& w, const UnsubscribeParams& p);
void write_json(json::Writer& w, const CalendarReplyParams& p);

Checked check(const SnapshotParams& p);
Checked check(const ListWindowParams& p);
Checked check(const SelectionIdsParams& p);
Checked check(const ThreadReadParams& p);
Checked check(const MessageAttachmentsParams& p);
Checked check(const ThreadDocumentParams& p);
Checked check(const AttachmentThumbnailParams& p);
Checked check(const AttachmentDownloadParams& p);
Checked check(const PrintParams& p);
Checked check(const UnsubscribeParams& p);

}  // namespace parvex_protocol::reads
