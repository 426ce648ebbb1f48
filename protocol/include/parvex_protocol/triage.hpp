// The parameters of the triage, label, reminder, snooze, sender-rule and image-sender methods.
// Lists of conversation and label ids are read with `de::ids`; the times of reminders and snoozes
// are read leniently (`de::Loose`): anything but a whole number is no time, never a refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_protocol/labels.hpp"
#include "parvex_protocol/schedule.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::triage {

using IdList = std::optional<std::vector<std::string>>;

struct ThreadParams {
    std::string account_id;
    std::string thread_id;
    friend bool operator==(const ThreadParams&, const ThreadParams&) = default;
};

struct TriageParams {
    std::string account_id;
    IdList thread_ids;
    std::string action;
    friend bool operator==(const TriageParams&, const TriageParams&) = default;
};

struct ThreadLabelParams {
    std::string account_id;
    IdList thread_ids;
    std::string label_id;
    std::string action;
    friend bool operator==(const ThreadLabelParams&, const ThreadLabelParams&) = default;
};

struct RemoveLabelsParams {
    std::string account_id;
    IdList thread_ids;
    IdList label_ids;
    friend bool operator==(const RemoveLabelsParams&, const RemoveLabelsParams&) = default;
};

struct LabelQueryParams {
    std::string account_id;
    std::string query;
    IdList thread_ids;
    std::optional<bool> refresh;
    friend bool operator==(const LabelQueryParams&, const LabelQueryParams&) = default;
};

struct LabelCreateParams {
    std::string account_id;
    std::string name;
    std::optional<snapshot::LabelColor> color;  // left out when the user chose none
    friend bool operator==(const LabelCreateParams&, const LabelCreateParams&) = default;
};

struct LabelColorParams {
    std::string account_id;
    std::string label_id;
    std::optional<snapshot::LabelColor> color;  // always written, as null when there is none
    friend bool operator==(const LabelColorParams&, const LabelColorParams&) = default;
};

struct LabelRenameParams {
    std::string account_id;
    std::string name;
    std::string new_name;
    std::vector<std::string> label_ids;
    friend bool operator==(const LabelRenameParams&, const LabelRenameParams&) = default;
};

struct LabelDeleteParams {
    std::string account_id;
    std::string name;
    std::vector<std::string> label_ids;
    friend bool operator==(const LabelDeleteParams&, const LabelDeleteParams&) = default;
};

// The client writes `noticeId` in three states; the engine takes a left-out key and null alike.
struct UndoParams {
    std::string account_id;
    std::optional<std::string> undo_id;
    MaybeNull<std::string> notice_id;
    friend bool operator==(const UndoParams&, const UndoParams&) = default;
};

struct RemindParams {
    std::string account_id;
    std::string thread_id;
    std::optional<std::int64_t> at;  // read leniently
    snapshot::ReminderRule rule = snapshot::ReminderRule::Always;
    friend bool operator==(const RemindParams&, const RemindParams&) = default;
};

struct SnoozeParams {
    std::string account_id;
    IdList thread_ids;
    std::optional<std::int64_t> at;  // read leniently
    friend bool operator==(const SnoozeParams&, const SnoozeParams&) = default;
};

// `kind` is plain text here; the method checks the rule itself.
struct SenderRuleParams {
    std::string account_id;
    std::string kind;
    std::string value;
    friend bool operator==(const SenderRuleParams&, const SenderRuleParams&) = default;
};

struct ImageSenderParams {
    std::string account_id;
    std::string sender;
    friend bool operator==(const ImageSenderParams&, const ImageSenderParams&) = default;
};

json::Status read_json(const nlohmann::json& v, ThreadParams& out);
json::Status read_json(const nlohmann::json& v, TriageParams& out);
json::Status read_json(const nlohmann::json& v, ThreadLabelParams& out);
json::Status read_json(const nlohmann::json& v, RemoveLabelsParams& out);
json::Status read_json(const nlohmann::json& v, LabelQueryParams& out);
json::Status read_json(const nlohmann::json& v, LabelCreateParams& out);
json::Status read_json(const nlohmann::json& v, LabelColorParams& out);
json::Status read_json(const nlohmann::json& v, LabelRenameParams& out);
json::Status read_json(const nlohmann::json& v, LabelDeleteParams& out);
json::Status read_json(const nlohmann::json& v, UndoParams& out);
json::Status read_json(const nlohmann::json& v, RemindParams& out);
json::Status read_json(const nlohmann::json& v, SnoozeParams& out);
json::Status read_json(const nlohmann::json& v, SenderRuleParams& out);
json::Status read_json(const nlohmann::json& v, ImageSenderParams& out);
void write_json(json::Writer& w, const ThreadParams& p);
void write_json(json::Writer& w, const TriageParams& p);
void write_json(json::Writer& w, const ThreadLabelParams& p);
void write_json(json::Writer& w, const RemoveLabelsParams& p);
void write_json(json::Writer& w, const LabelQueryParams& p);
void write_json(json::Writer& w, const LabelCreateParams& p);
void write_json(json::Writer& w, const LabelColorParams& p);
void write_json(json::Writer& w, const LabelRenameParams& p);
void write_json(json::Writer& w, const LabelDeleteParams& p);
void write_json(json::Writer& w, const UndoParams& p);
void write_json(json::Writer& w, const RemindParams& p);
void write_json(json::Writer& w, const SnoozeParams& p);
void write_json(json::Writer& w, const SenderRuleParams& p);
void write_json(json::Writer& w, const ImageSenderParams& p);

}  // namespace parvex_protocol::triage
