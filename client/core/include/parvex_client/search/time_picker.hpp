// The time picker as MailApp opens it: what it is for (conversations of the mailbox, or the open
// composer's draft), the account it was opened in, and the reminder condition it starts with.
//
// MailApp holds the open picker in one slot; opening another replaces it.
//
// The picker keeps the engine's offered presets, the typed text and the engine's reading of it,
// and the moment a confirm would use. It sends nothing itself: an edit returns a parse query to
// send, a confirm the moment to carry out; MailApp sends them and hands the answers back. An
// answer applies only while it answers the latest query (`query_seq`) and the field still holds
// the text it was asked for, so late answers never overwrite newer typing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_protocol/extras.hpp"
#include "parvex_protocol/schedule.hpp"

namespace parvex_client::search {

struct TimeTarget {
    enum class Kind : std::uint8_t { Threads, Composer };
    Kind kind = Kind::Threads;
    bool checked = false;          // Threads: the checked rows, not one conversation
    std::vector<std::string> ids;  // Threads: the conversations
    std::string draft_id;          // Composer
    bool send_later = false;       // Composer: a scheduled send (else a reminder)
    friend bool operator==(const TimeTarget&, const TimeTarget&) = default;
};

// What the picker asks MailApp to do.
struct TimeEvent {
    enum class Kind : std::uint8_t { Parse, Confirm };
    Kind kind = Kind::Parse;
    std::string text;       // Parse: the field's text as typed (not trimmed, maybe empty)
    std::uint64_t seq = 0;  // Parse: the query number it was typed under
    double at = 0;          // Confirm: milliseconds since the epoch
    friend bool operator==(const TimeEvent&, const TimeEvent&) = default;
};

inline constexpr std::string_view kEnterTime = "Enter a valid future date and time.";
inline constexpr std::string_view kChooseFutureTime = "Choose a future date and time.";
inline constexpr std::string_view kTimePlaceholder = "Friday 2pm, tomorrow, in 3 days\u2026";

// The wall clock in milliseconds since the epoch; 0 before the epoch.
double wall_milliseconds(std::chrono::system_clock::time_point now);

struct TimePicker {
    std::string account_id;
    TimeTarget target;
    parvex_protocol::snapshot::ReminderRule rule = parvex_protocol::snapshot::ReminderRule::Always;
    std::optional<std::size_t> selected = 0;  // the first row is highlighted before presets come
    std::optional<double> chosen_at;          // what a confirm would carry out
    std::string parsed_text;                  // the text the shown reading belongs to
    std::vector<parvex_protocol::extras::SchedulePreset> presets;
    std::string interpreted = std::string(kEnterTime);
    std::optional<std::string> error;
    std::string field;            // the typed-time field's text
    std::uint64_t query_seq = 0;  // raised by every edit and every preset choice

    // The field's text changed to `text`: a parse query for it, or none when nothing changes
    // (the field emptied by choosing a preset).
    std::optional<TimeEvent> edit(std::string text);
    // Chooses preset `index` (nothing past the list): its time, its reading, an empty field.
    void select(std::size_t index);
    // Up (-1) or down (+1) among the presets, stopping at either end.
    void move_highlight(int step);
    // The moment to carry out when it is chosen, still current and in the future; else the
    // refusal line. `now` in milliseconds since the epoch. Does nothing while disabled.
    std::optional<TimeEvent> confirm(double now, bool disabled);
    // The engine's presets. An error text when the answer is refused (nothing changes).
    std::optional<std::string> presets_answered(
        std::vector<parvex_protocol::extras::SchedulePreset> offered);
    // The engine's reading of `text` asked under `seq`. An error text when refused.
    std::optional<std::string> parse_answered(std::string_view text, std::uint64_t seq,
                                              const parvex_protocol::extras::ParsedTime& parsed);
    // A failed presets request (no query) or parse query: shown only while still current.
    void failed(const std::optional<std::pair<std::string, std::uint64_t>>& query,
                std::string message);

    friend bool operator==(const TimePicker&, const TimePicker&) = default;
};

}  // namespace parvex_client::search
