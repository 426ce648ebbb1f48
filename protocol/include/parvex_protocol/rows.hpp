// The rows of the conversation list and the drafts list: `ThreadRow`, the draft summary
// `RowDraft` nested in it, and `DraftRow`. The engine clips their texts by characters (see
// `clipped` and the k*Limit constants) when it builds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_protocol/schedule.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

inline constexpr std::size_t kSubjectLimit = 512;
inline constexpr std::size_t kSnippetLimit = 1024;
inline constexpr std::size_t kFromLimit = 256;
inline constexpr std::size_t kEmailLimit = 320;
inline constexpr std::size_t kRecipientsLimit = 256;
inline constexpr std::size_t kPreviewLimit = 1024;
inline constexpr std::size_t kToLimit = 512;
inline constexpr std::size_t kCcLimit = 512;
inline constexpr std::size_t kBodyLimit = 1024;
// A draft-only row's id is this prefix followed by the draft id.
inline constexpr std::string_view kDraftRowPrefix = "draft:";

struct RowDraft {
    std::string id;
    std::int64_t updated_at = 0;
    std::string recipients;
    std::string preview;
    friend bool operator==(const RowDraft&, const RowDraft&) = default;
};

struct ThreadRow {
    std::string id;
    std::optional<RowDraft> draft;  // written as null
    bool draft_only = false;
    std::string subject;
    std::string snippet;
    std::optional<std::string> excerpt;  // written as null
    std::vector<std::string> highlights;
    std::string from;
    std::string email;
    std::int64_t date = 0;
    std::uint64_t message_count = 0;
    bool has_attachments = false;
    bool unread = false;
    bool starred = false;
    bool important = false;
    std::vector<std::string> labels;
    std::vector<std::string> active_labels;
    bool has_active_messages = false;
    bool has_received_messages = false;
    std::optional<std::int64_t> snoozed_until;  // written as null
    std::optional<std::int64_t> reminded_at;    // written as null
    std::optional<Reminder> reminder;           // written as null
    bool muted = false;
    bool metadata_unavailable = false;
    bool metadata_incomplete = false;
    friend bool operator==(const ThreadRow&, const ThreadRow&) = default;
};

struct DraftRow {
    std::string id;
    std::string recipients;
    std::string to;
    std::optional<std::string> cc;  // left out when the draft has no Cc field
    std::string body;
    std::string subject;
    std::int64_t updated_at = 0;
    std::optional<ScheduledSend> scheduled;  // written as null
    friend bool operator==(const DraftRow&, const DraftRow&) = default;
};

json::Status read_json(const nlohmann::json& v, RowDraft& out);
json::Status read_json(const nlohmann::json& v, ThreadRow& out);
json::Status read_json(const nlohmann::json& v, DraftRow& out);
void write_json(json::Writer& w, const RowDraft& draft);
void write_json(json::Writer& w, const ThreadRow& row);
void write_json(json::Writer& w, const DraftRow& row);
// The client's reader-cache form of a draft summary: the four keys in field order.
void write_field_order(json::Writer& w, const RowDraft& draft);

}  // namespace parvex_protocol::snapshot
