// The small pieces of bulk triage actions: the conversation fields a change sets besides labels,
// and the notice of a bulk action that failed for some conversations. Pure functions on values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_model/mail.hpp"

namespace parvex_core::actions::bulk {

// The conversation fields a triage change sets besides labels. An outer none leaves the field
// alone; an inner none makes it absent.
struct ThreadMetadata {
    std::optional<std::int64_t> reminded_at;  // can set, never clear
    std::optional<std::optional<std::int64_t>> snoozed_until;
    std::optional<std::optional<parvex_model::mail::Reminder>> reminder;
    std::optional<std::optional<bool>> muted;

    // Clears the snooze time and the reminder; leaves the rest.
    static ThreadMetadata clearing_timers();

    // Writes each given field onto the conversation; labels and messages are never touched.
    void apply(parvex_model::mail::Thread& thread) const;

    friend bool operator==(const ThreadMetadata&, const ThreadMetadata&) = default;
};

// The notice of a bulk action that reached `done` conversations and failed `failed`; `verb` is
// the action's past participle ("muted", "restored").
std::string partial_failure_notice(std::uint64_t done, std::uint64_t failed, std::string_view verb);

}  // namespace parvex_core::actions::bulk
