// The parameters of the draft and delivery methods: creating, loading, saving, discarding and
// attaching files to drafts, sending and scheduling them, undoing and cancelling deliveries,
// recipient suggestions and typed times. Read and checked as the read parameters are (see
// reads.hpp); what the handlers require beyond the record (a version to compare, a future time)
// is theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_protocol/reads.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::drafts {

using reads::Checked;

// The eighteen keys of the engine's draft record, the only keys `draft.save` takes in `draft`.
inline constexpr std::string_view kDraftKeys[] = {
    "id",      "from",   "to",        "cc",         "bcc",           "subject",
    "body",    "threadId", "sourceThreadId", "replyTo", "updatedAt", "html",
    "format",  "signature", "signatureSpan", "attachments", "reminder", "calendarReply"};
// The largest compact JSON text of a saved draft object.
inline constexpr std::uint64_t kDraftByteLimit = 262144;
inline constexpr std::string_view kDraftTooLarge =
    "Draft exceeds the 256 KiB limit or has invalid fields.";
inline constexpr std::string_view kVersionRequired = "expectedUpdatedAt is required.";

// A UUID in its text form: 8-4-4-4-12 hexadecimal digits.
bool is_uuid_text(std::string_view text) noexcept;

// `threadId`, `messageId`, `mode` and `mailto` keep their three states: absent, null or text.
struct DraftCreateParams {
    std::string account_id;
    MaybeNull<std::string> thread_id;
    MaybeNull<std::string> message_id;
    MaybeNull<std::string> mode;
    std::optional<std::string> quote;
    MaybeNull<std::string> mailto;
    std::optional<std::string> draft_id;  // 1 to 36 characters, a UUID
    std::optional<std::string> format;    // "html" only
    friend bool operator==(const DraftCreateParams&, const DraftCreateParams&) = default;
};

struct DraftGetParams {
    std::string account_id;
    std::string draft_id;               // 1 to 1024 characters
    std::optional<std::string> format;  // "html" only
    friend bool operator==(const DraftGetParams&, const DraftGetParams&) = default;
};

// `draft` is the client's whole draft, carried as it stands.
struct DraftSaveParams {
    std::string account_id;
    nlohmann::json draft = nlohmann::json::object();
    std::optional<std::int64_t> expected_updated_at;
    friend bool operator==(const DraftSaveParams&, const DraftSaveParams&) = default;
};

struct DraftIdParams {
    std::string account_id;
    std::string draft_id;  // 1 to 1024 characters
    friend bool operator==(const DraftIdParams&, const DraftIdParams&) = default;
};

struct DraftVersionParams {
    std::string account_id;
    std::string draft_id;
    std::optional<std::int64_t> expected_updated_at;
    friend bool operator==(const DraftVersionParams&, const DraftVersionParams&) = default;
};

struct DraftAttachParams {
    std::string account_id;
    std::string draft_id;                            // 1 to 1024 characters
    std::optional<std::int64_t> expected_updated_at;  // not negative
    std::optional<std::vector<std::string>> paths;   // at most 50, each 1 to 4096 characters
    friend bool operator==(const DraftAttachParams&, const DraftAttachParams&) = default;
};

struct DraftRemoveAttachmentParams {
    std::string account_id;
    std::string draft_id;  // 1 to 1024 characters
    std::optional<std::int64_t> expected_updated_at;
    std::optional<std::string> attachment_id;  // 1 to 1024 characters
    friend bool operator==(const DraftRemoveAttachmentParams&,
                           const DraftRemoveAttachmentParams&) = default;
};

struct DeliveryScheduleParams {
    std::string account_id;
    std::string draft_id;
    std::optional<std::int64_t> expected_updated_at;
    std::optional<std::int64_t> at;
    friend bool operator==(const DeliveryScheduleParams&, const DeliveryScheduleParams&) = default;
};

struct DeliveryUndoParams {
    std::string account_id;
    std::string draft_id;                  // 1 to 1024 characters
    std::optional<std::string> notice_id;  // 1 to 64 characters
    friend bool operator==(const DeliveryUndoParams&, const DeliveryUndoParams&) = default;
};

struct DemoNextDeliveryParams {
    std::string account_id;
    bool unconfirmed = false;
    friend bool operator==(const DemoNextDeliveryParams&, const DemoNextDeliveryParams&) = default;
};

struct ComposerSuggestParams {
    std::string account_id;
    std::string value;                          // at most 16384 characters; may be empty
    std::vector<std::string> other_recipients;  // each at most 16384 characters
    friend bool operator==(const ComposerSuggestParams&, const ComposerSuggestParams&) = default;
};

struct ScheduleParseParams {
    std::string account_id;
    std::string text;  // at most 512 characters; may be empty
    friend bool operator==(const ScheduleParseParams&, const ScheduleParseParams&) = default;
};

json::Status read_json(const nlohmann::json& v, DraftCreateParams& out);
json::Status read_json(const nlohmann::json& v, DraftGetParams& out);
json::Status read_json(const nlohmann::json& v, DraftSaveParams& out);
json::Status read_json(const nlohmann::json& v, DraftIdParams& out);
json::Status read_json(const nlohmann::json& v, DraftVersionParams& out);
json::Status read_json(const nlohmann::json& v, DraftAttachParams& out);
json::Status read_json(const nlohmann::json& v, DraftRemoveAttachmentParams& out);
json::Status read_json(const nlohmann::json& v, DeliveryScheduleParams& out);
json::Status read_json(const nlohmann::json& v, DeliveryUndoParams& out);
json::Status read_json(const nlohmann::json& v, DemoNextDeliveryParams& out);
json::Status read_json(const nlohmann::json& v, ComposerSuggestParams& out);
json::Status read_json(const nlohmann::json& v, ScheduleParseParams& out);

void write_json(json::Writer& w, const DraftCreateParams& p);
void write_json(json::Writer& w, const DraftGetParams& p);
void write_json(json::Writer& w, const DraftSaveParams& p);
void write_json(json::Writer& w, const DraftIdParams& p);
void write_json(json::Writer& w, const DraftVersionParams& p);
void write_json(json::Writer& w, const DraftAttachParams& p);
void write_json(json::Writer& w, const DraftRemoveAttachmentParams& p);
void write_json(json::Writer& w, const DeliveryScheduleParams& p);
void write_json(json::Writer& w, const DeliveryUndoParams& p);
void write_json(json::Writer& w, const DemoNextDeliveryParams& p);
void write_json(json::Writer& w, const ComposerSuggestParams& p);
void write_json(json::Writer& w, const ScheduleParseParams& p);

Checked check(const DraftCreateParams& p);
Checked check(const DraftGetParams& p);
// The checks of `draft.save` that come before reading the draft record: the object's keys, then
// its compact size. The caller reads the record and requires `expectedUpdatedAt` after these.
Checked check(const DraftSaveParams& p);
Checked check(const DraftIdParams& p);
Checked check(const DraftVersionParams& p);
Checked check(const DraftAttachParams& p);
Checked check(const DraftRemoveAttachmentParams& p);
Checked check(const DeliveryUndoParams& p);
Checked check(const ComposerSuggestParams& p);
Checked check(const ScheduleParseParams& p);

}  // namespace parvex_protocol::drafts
