#include "parvex_protocol/schedule.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

namespace {
constexpr std::array<std::string_view, 2> kScheduledKindNames = {"undo-send", "send-later"};
constexpr std::array<std::string_view, 4> kScheduledStateNames = {"scheduled", "sending", "failed",
                                                                  "outcome-unknown"};
constexpr std::array<std::string_view, 2> kReminderRuleNames = {"always", "if-no-reply"};
}  // namespace

std::string_view wire_name(ScheduledKind kind) noexcept {
    return kScheduledKindNames[static_cast<std::size_t>(kind)];
}
std::string_view wire_name(ScheduledState state) noexcept {
    return kScheduledStateNames[static_cast<std::size_t>(state)];
}
std::string_view wire_name(ReminderRule rule) noexcept {
    return kReminderRuleNames[static_cast<std::size_t>(rule)];
}

json::Status read_json(const nlohmann::json& v, ScheduledKind& out) {
    return json::read_enum(v, out, kScheduledKindNames);
}
json::Status read_json(const nlohmann::json& v, ScheduledState& out) {
    return json::read_enum(v, out, kScheduledStateNames);
}
json::Status read_json(const nlohmann::json& v, ReminderRule& out) {
    return json::read_enum(v, out, kReminderRuleNames);
}
void write_json(json::Writer& w, ScheduledKind kind) {
    w.string(wire_name(kind));
}
void write_json(json::Writer& w, ScheduledState state) {
    w.string(wire_name(state));
}
void write_json(json::Writer& w, ReminderRule rule) {
    w.string(wire_name(rule));
}

json::Status read_json(const nlohmann::json& v, ScheduledSend& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("draftId", out.draft_id);
    r.required("at", out.at);
    r.required("kind", out.kind);
    r.required("state", out.state);
    r.optional("error", out.error);
    return r.finish();
}

void write_json(json::Writer& w, const ScheduledSend& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "at", s.at);
    json::field(w, "draftId", s.draft_id);
    json::optional_field(w, "error", s.error);
    json::field(w, "kind", s.kind);
    json::field(w, "state", s.state);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, Reminder& out) {
    json::FieldReader r(v);
    r.required("at", out.at);
    r.required("rule", out.rule);
    r.optional("baselineMessageId", out.baseline_message_id);
    r.required("baselineDate", out.baseline_date);
    return r.finish();
}

void write_json(json::Writer& w, const Reminder& r) {
    w.begin_object();
    json::field(w, "at", r.at);
    json::field(w, "baselineDate", r.baseline_date);
    json::optional_field(w, "baselineMessageId", r.baseline_message_id);
    json::field(w, "rule", r.rule);
    w.end_object();
}

void write_field_order(json::Writer& w, const Reminder& r) {
    w.begin_object();
    json::field(w, "at", r.at);
    json::field(w, "rule", r.rule);
    json::optional_field(w, "baselineMessageId", r.baseline_message_id);
    json::field(w, "baselineDate", r.baseline_date);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot
