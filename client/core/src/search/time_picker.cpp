#include "parvex_client/search/time_picker.hpp"

#include <cmath>

namespace parvex_client::search {

double wall_milliseconds(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    if (since.count() < 0)
        return 0;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000;
}

std::optional<TimeEvent> TimePicker::edit(std::string text) {
    // Choosing a preset empties the field; that change is not the user's typing.
    if (selected && text.empty() && parsed_text.empty()) {
        field = std::move(text);
        return std::nullopt;
    }
    field = text;
    ++query_seq;
    chosen_at.reset();
    selected.reset();
    interpreted = std::string(kEnterTime);
    error.reset();
    parsed_text = text;
    return TimeEvent{TimeEvent::Kind::Parse, std::move(text), query_seq, 0};
}

void TimePicker::select(std::size_t index) {
    if (index >= presets.size())
        return;
    ++query_seq;
    selected = index;
    chosen_at = static_cast<double>(presets[index].at);
    interpreted = presets[index].formatted;
    error.reset();
    parsed_text.clear();
    field.clear();
}

void TimePicker::move_highlight(int step) {
    const std::size_t n = presets.size();
    std::size_t next = 0;
    if (selected) {
        if (step < 0)
            next = *selected == 0 ? 0 : *selected - 1;
        else
            next = n == 0 ? 0 : std::min(*selected + 1, n - 1);
    }
    select(next);
}

std::optional<TimeEvent> TimePicker::confirm(double now, bool disabled) {
    if (disabled)
        return std::nullopt;
    const bool same = field == parsed_text;
    if (chosen_at && same && std::isfinite(*chosen_at) && *chosen_at > now)
        return TimeEvent{TimeEvent::Kind::Confirm, {}, 0, *chosen_at};
    chosen_at.reset();
    selected.reset();
    error = std::string(kChooseFutureTime);
    return std::nullopt;
}

std::optional<std::string> TimePicker::presets_answered(
    std::vector<parvex_protocol::extras::SchedulePreset> offered) {
    for (const auto& preset : offered) {
        if (preset.formatted.empty())
            return std::string("Invalid time preset response.");
    }
    presets = std::move(offered);
    // Untouched: the first preset is the moment a confirm uses.
    if (query_seq == 0 && field.empty() && !presets.empty()) {
        chosen_at = static_cast<double>(presets.front().at);
        interpreted = presets.front().formatted;
    }
    return std::nullopt;
}

std::optional<std::string> TimePicker::parse_answered(
    std::string_view text, std::uint64_t seq, const parvex_protocol::extras::ParsedTime& parsed) {
    if (seq != query_seq || field != text)
        return std::nullopt;
    const bool labelled = parsed.label && !parsed.label->empty();
    if (parsed.at && !labelled)
        return std::string("Missing interpreted time label.");
    if (parsed.at) {
        interpreted = *parsed.label;
        chosen_at = static_cast<double>(*parsed.at);
        error.reset();
    } else {
        interpreted = labelled ? *parsed.label : std::string(kEnterTime);
        chosen_at.reset();
    }
    return std::nullopt;
}

void TimePicker::failed(const std::optional<std::pair<std::string, std::uint64_t>>& query,
                        std::string message) {
    const bool current =
        query ? query->second == query_seq && query->first == field : query_seq == 0;
    if (!current)
        return;
    chosen_at.reset();
    interpreted = std::string(kEnterTime);
    error = std::move(message);
}

}  // namespace parvex_client::search
