#include "parvex_model/operation.hpp"

#include <array>

namespace parvex_model::operation {

namespace json = parvex_base::json;
using json::FieldReader;
using json::Status;
using json::Writer;

namespace {
constexpr std::array<std::string_view, 2> kKinds{"send", "labels"};
constexpr std::array<std::string_view, 5> kSendStates{"pending", "sending", "confirmed", "failed",
                                                      "outcome-unknown"};
constexpr std::array<std::string_view, 2> kScheduledKinds{"undo-send", "send-later"};
constexpr std::array<std::string_view, 4> kScheduledStates{"scheduled", "sending", "failed",
                                                           "outcome-unknown"};
}  // namespace

std::string_view wire_name(OperationKind k) noexcept {
    return kKinds[static_cast<std::size_t>(k)];
}

std::optional<OperationKind> parse_operation_kind(std::string_view text) noexcept {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i] == text)
            return static_cast<OperationKind>(i);
    return std::nullopt;
}

std::optional<SendState> SendState::parse(std::string_view text) noexcept {
    for (std::size_t i = 0; i < kSendStates.size(); ++i)
        if (kSendStates[i] == text)
            return SendState(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view SendState::wire_name() const noexcept {
    return kSendStates[value];
}

std::string_view wire_name(ScheduledKind k) noexcept {
    return kScheduledKinds[static_cast<std::size_t>(k)];
}

std::string_view wire_name(ScheduledState s) noexcept {
    return kScheduledStates[static_cast<std::size_t>(s)];
}

Status read_json(const nlohmann::json& v, ScheduledKind& out) {
    return json::read_enum(v, out, kScheduledKinds);
}

Status read_json(const nlohmann::json& v, ScheduledState& out) {
    return json::read_enum(v, out, kScheduledStates);
}

void write_json(Writer& w, ScheduledKind k) {
    w.string(wire_name(k));
}
void write_json(Writer& w, ScheduledState s) {
    w.string(wire_name(s));
}

Status read_json(const nlohmann::json& v, ScheduledSend& out) {
    FieldReader r(v);
    r.required("accountId", out.account_id)
        .required("draftId", out.draft_id)
        .required("at", out.at)
        .required("kind", out.kind)
        .required("state", out.state)
        .optional("error", out.error);
    return r.finish();
}

void write_json(Writer& w, const ScheduledSend& e) {
    w.begin_object();
    json::field(w, "accountId", e.account_id);
    json::field(w, "draftId", e.draft_id);
    json::field(w, "at", e.at);
    json::field(w, "kind", e.kind);
    json::field(w, "state", e.state);
    json::optional_field(w, "error", e.error);
    w.end_object();
}

json::JsonResult<ScheduledSend> read_scheduled_send(std::string_view text) {
    return json::read_text<ScheduledSend>(text, json::Duplicates::Refuse);
}

std::string write_scheduled_send(const ScheduledSend& entry) {
    return json::to_text(entry);
}

}  // namespace parvex_model::operation
