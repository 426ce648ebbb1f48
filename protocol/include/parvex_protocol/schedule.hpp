// Mail that waits for a time: `ScheduledSend` (a draft held for undo-send or sent later) and the
// follow-up `Reminder` of a conversation, with their enumerations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

enum class ScheduledKind : std::uint8_t { UndoSend, SendLater };
enum class ScheduledState : std::uint8_t { Scheduled, Sending, Failed, OutcomeUnknown };
enum class ReminderRule : std::uint8_t { Always, IfNoReply };

struct ScheduledSend {
    std::string account_id;
    std::string draft_id;
    std::int64_t at = 0;
    ScheduledKind kind = ScheduledKind::UndoSend;
    ScheduledState state = ScheduledState::Scheduled;
    std::optional<std::string> error;  // left out when empty
    friend bool operator==(const ScheduledSend&, const ScheduledSend&) = default;
};

struct Reminder {
    std::int64_t at = 0;
    ReminderRule rule = ReminderRule::Always;
    std::optional<std::string> baseline_message_id;  // left out when empty
    std::int64_t baseline_date = 0;
    friend bool operator==(const Reminder&, const Reminder&) = default;
};

std::string_view wire_name(ScheduledKind kind) noexcept;
std::string_view wire_name(ScheduledState state) noexcept;
std::string_view wire_name(ReminderRule rule) noexcept;

json::Status read_json(const nlohmann::json& v, ScheduledKind& out);
json::Status read_json(const nlohmann::json& v, ScheduledState& out);
json::Status read_json(const nlohmann::json& v, ReminderRule& out);
json::Status read_json(const nlohmann::json& v, ScheduledSend& out);
json::Status read_json(const nlohmann::json& v, Reminder& out);
void write_json(json::Writer& w, ScheduledKind kind);
void write_json(json::Writer& w, ScheduledState state);
void write_json(json::Writer& w, ReminderRule rule);
void write_json(json::Writer& w, const ScheduledSend& send);
void write_json(json::Writer& w, const Reminder& reminder);
// The client's reader-cache form: at, rule, baselineMessageId, baselineDate.
void write_field_order(json::Writer& w, const Reminder& reminder);

}  // namespace parvex_protocol::snapshot
