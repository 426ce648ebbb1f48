#include "parvex_core/triage/bulk.hpp"

namespace parvex_core::actions::bulk {

ThreadMetadata ThreadMetadata::clearing_timers() {
    ThreadMetadata m;
    m.snoozed_until.emplace(std::nullopt);
    m.reminder.emplace(std::nullopt);
    return m;
}

void ThreadMetadata::apply(parvex_model::mail::Thread& thread) const {
    if (snoozed_until)
        thread.snoozed_until = *snoozed_until;
    if (reminder)
        thread.reminder = *reminder;
    if (reminded_at)
        thread.reminded_at = *reminded_at;
    if (muted)
        thread.muted = *muted;
}

std::string partial_failure_notice(std::uint64_t done, std::uint64_t failed,
                                   std::string_view verb) {
    const std::string v(verb);
    if (done == 0 && failed == 1)
        return "That conversation couldn't be " + v + ".";
    if (done == 0)
        return "None of those " + std::to_string(failed) + " conversations could be " + v + ".";
    if (done == 1)
        return "1 conversation " + v + "; " + std::to_string(failed) + " couldn't be.";
    return std::to_string(done) + " conversations " + v + "; " + std::to_string(failed) +
           " couldn't be.";
}

}  // namespace parvex_core::actions::bulk
