// The small answers of the reader's side actions (printing, unsubscribing, attachment files, the
// rendered reader document), of the time picker (offered and typed times) and of the bare
// confirmations. Every one begins with `accountId` and `revision`; no key is ever left out
// (optional members are written as null), except `appearance` of `ReaderDocument`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::extras {

struct ParsedTime {
    std::string account_id;
    std::uint64_t revision = 0;
    std::optional<std::int64_t> at;
    std::optional<std::string> label;
    friend bool operator==(const ParsedTime&, const ParsedTime&) = default;
};

struct SchedulePreset {
    std::string label;
    std::int64_t at = 0;
    std::string formatted;
    friend bool operator==(const SchedulePreset&, const SchedulePreset&) = default;
};

struct SchedulePresets {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<SchedulePreset> presets;
    friend bool operator==(const SchedulePresets&, const SchedulePresets&) = default;
};

struct PrintText {
    std::string account_id;
    std::uint64_t revision = 0;
    std::string text;
    friend bool operator==(const PrintText&, const PrintText&) = default;
};

struct AttachmentThumbnail {
    std::string account_id;
    std::uint64_t revision = 0;
    std::optional<std::string> path;
    friend bool operator==(const AttachmentThumbnail&, const AttachmentThumbnail&) = default;
};

struct DownloadedAttachment {
    std::string account_id;
    std::uint64_t revision = 0;
    std::string path;
    friend bool operator==(const DownloadedAttachment&, const DownloadedAttachment&) = default;
};

struct Confirmed {
    std::string account_id;
    std::uint64_t revision = 0;
    bool ok = false;
    friend bool operator==(const Confirmed&, const Confirmed&) = default;
};

// One manual way to leave a mailing list: `kind` names the variant beside its own keys.
struct MailUnsubscribe {
    std::string to;
    std::string subject;
    std::string body;
    friend bool operator==(const MailUnsubscribe&, const MailUnsubscribe&) = default;
};
struct WebUnsubscribe {
    std::string url;
    std::string host;
    friend bool operator==(const WebUnsubscribe&, const WebUnsubscribe&) = default;
};
using UnsubscribeOption = std::variant<MailUnsubscribe, WebUnsubscribe>;

enum class UnsubscribeStatus : std::uint8_t { Fallback, Accepted, Unknown, Failed };
std::string_view wire_name(UnsubscribeStatus status) noexcept;

// `undoId` is always written, as null when none.
struct Unsubscribed {
    std::string account_id;
    std::uint64_t revision = 0;
    std::string thread_id;
    std::string message_id;
    UnsubscribeStatus status = UnsubscribeStatus::Fallback;
    std::vector<UnsubscribeOption> targets;
    std::string message;
    std::optional<std::string> undo_id;
    friend bool operator==(const Unsubscribed&, const Unsubscribed&) = default;
};

// The answer of `thread.document` (only the engine writes it). `document` is written as null
// when none was made; `appearance` ("light" or "adaptive") is left out with it.
struct ReaderDocument {
    std::string account_id;
    std::uint64_t revision = 0;
    std::string thread_id;
    std::string message_id;
    std::uint64_t trackers = 0;
    bool load_remote_images = false;
    std::string content_key;
    std::optional<std::string> document;
    std::string body;
    bool truncated = false;
    std::optional<std::string> appearance;
    friend bool operator==(const ReaderDocument&, const ReaderDocument&) = default;
};

json::Status read_json(const nlohmann::json& v, ParsedTime& out);
json::Status read_json(const nlohmann::json& v, SchedulePreset& out);
json::Status read_json(const nlohmann::json& v, SchedulePresets& out);
json::Status read_json(const nlohmann::json& v, PrintText& out);
json::Status read_json(const nlohmann::json& v, AttachmentThumbnail& out);
json::Status read_json(const nlohmann::json& v, DownloadedAttachment& out);
json::Status read_json(const nlohmann::json& v, Confirmed& out);
json::Status read_json(const nlohmann::json& v, UnsubscribeOption& out);
json::Status read_json(const nlohmann::json& v, UnsubscribeStatus& out);
json::Status read_json(const nlohmann::json& v, Unsubscribed& out);
json::Status read_json(const nlohmann::json& v, ReaderDocument& out);

void write_json(json::Writer& w, const ParsedTime& r);
void write_json(json::Writer& w, const SchedulePreset& r);
void write_json(json::Writer& w, const SchedulePresets& r);
void write_json(json::Writer& w, const PrintText& r);
void write_json(json::Writer& w, const AttachmentThumbnail& r);
void write_json(json::Writer& w, const DownloadedAttachment& r);
void write_json(json::Writer& w, const Confirmed& r);
void write_json(json::Writer& w, const UnsubscribeOption& r);
void write_json(json::Writer& w, UnsubscribeStatus status);
void write_json(json::Writer& w, const Unsubscribed& r);
void write_json(json::Writer& w, const ReaderDocument& r);

}  // namespace parvex_protocol::extras
