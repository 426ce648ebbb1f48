// Pending outgoing work (operations) and timed sends (scheduled sends).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"

namespace parvex_model::operation {

enum class OperationKind : std::uint8_t { Send, Labels };

std::string_view wire_name(OperationKind k) noexcept;
// Exact comparison with "send" and "labels".
std::optional<OperationKind> parse_operation_kind(std::string_view text) noexcept;

// Where an operation stands; shared by both kinds.
struct SendState {
    enum Value : std::uint8_t { Pending, Sending, Confirmed, Failed, OutcomeUnknown };

    constexpr SendState(Value v) noexcept : value(v) {}  // NOLINT: used like an enumeration

    // The state whose wire name the text is, compared byte for byte; none otherwise.
    static std::optional<SendState> parse(std::string_view text) noexcept;
    std::string_view wire_name() const noexcept;

    friend constexpr bool operator==(SendState a, SendState b) noexcept {
        return a.value == b.value;
    }

    Value value;
};

struct Operation {
    std::string id;
    std::string account_id;
    OperationKind kind = OperationKind::Send;
    SendState state = SendState::Pending;
    std::optional<std::string> draft_id;
    std::optional<std::string> message_id;
    nlohmann::json payload = nlohmann::json::object();

    friend bool operator==(const Operation&, const Operation&) = default;
};

enum class ScheduledKind : std::uint8_t { UndoSend, SendLater };
enum class ScheduledState : std::uint8_t { Scheduled, Sending, Failed, OutcomeUnknown };

std::string_view wire_name(ScheduledKind k) noexcept;
std::string_view wire_name(ScheduledState s) noexcept;

struct ScheduledSend {
    std::string account_id;
    std::string draft_id;
    std::int64_t at = 0;
    ScheduledKind kind = ScheduledKind::UndoSend;
    ScheduledState state = ScheduledState::Scheduled;
    std::optional<std::string> error;

    friend bool operator==(const ScheduledSend&, const ScheduledSend&) = default;
};

// Reads the stored JSON text (repeated keys and trailing values refused).
parvex_base::json::JsonResult<ScheduledSend> read_scheduled_send(std::string_view text);
// Compact JSON text, keys in declaration order.
std::string write_scheduled_send(const ScheduledSend& entry);

parvex_base::json::Status read_json(const nlohmann::json& v, ScheduledKind& out);
parvex_base::json::Status read_json(const nlohmann::json& v, ScheduledState& out);
parvex_base::json::Status read_json(const nlohmann::json& v, ScheduledSend& out);
void write_json(parvex_base::json::Writer& w, ScheduledKind k);
void write_json(parvex_base::json::Writer& w, ScheduledState s);
void write_json(parvex_base::json::Writer& w, const ScheduledSend& e);

}  // namespace parvex_model::operation
