// Ready-made times for the time picker: in an hour, tomorrow at 9, the coming Monday (or the day
// after tomorrow early in the week) at 9, and a week ahead at 9, each written in the local zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <parvex_mime/zone.hpp>
#include <parvex_protocol/extras.hpp>

namespace parvex_rpc::rpc::schedule {

// The offered times later than `now_ms`, in order; empty when `now_ms` is out of the zone's range.
std::vector<parvex_protocol::extras::SchedulePreset> date_presets(std::int64_t now_ms,
                                                                  const parvex_mime::zone::Zone& zone);

// 09:00 local time on the civil date `days` after today's; none when that time does not exist
// (a gap) or is out of range. An ambiguous time gives its earlier instant.
std::optional<std::int64_t> nine_am(const parvex_mime::zone::Date& today, std::int32_t days,
                                    const parvex_mime::zone::Zone& zone);

// "%a, %b %-d, %-I:%M %p" in the zone, e.g. "Thu, Mar 4, 9:00 AM".
std::string schedule_label(std::int64_t ms, const parvex_mime::zone::Zone& zone);

}  // namespace parvex_rpc::rpc::schedule
