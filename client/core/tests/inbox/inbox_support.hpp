// Instants and date labels the thread list's tests share: a fixed "now" and labels in UTC with a
// 24-hour clock, so day headings and row dates do not depend on the machine's zone.
#pragma once

#include <cstdint>

#include "parvex_client/kit/dates.hpp"

namespace inbox_test {

inline constexpr std::int64_t kNow = 1710417600000;  // 2024-03-14 12:00 UTC
inline constexpr std::int64_t kHour = 3600000;
inline constexpr std::int64_t kDay = 24 * kHour;

inline const parvex_client::kit::dates::DateLabels& utc() {
    namespace dates = parvex_client::kit::dates;
    static const dates::DateLabels labels({"en-US-u-hc-h23", "UTC"}, dates::named_zone("UTC"));
    return labels;
}

}  // namespace inbox_test
