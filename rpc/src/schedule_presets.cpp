#include "parvex_rpc/schedule.hpp"

#include <parvex_protocol/wire.hpp>

#include "parvex_rpc/mail_rpc.hpp"

namespace parvex_rpc::rpc {

namespace schedule {

namespace {

namespace zone = parvex_mime::zone;

constexpr std::string_view kWeekdayShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kWeekdayLong[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                             "Friday", "Saturday", "Sunday"};
constexpr std::string_view kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 1 (Monday) to 7 (Sunday).
int schedule_weekday(const zone::Date& date) {
    const std::int64_t days = zone::days_from_civil(date.year, date.month, date.day);
    const std::int64_t w = ((days % 7) + 7 + 3) % 7;  // 1970-01-01 was a Thursday
    return static_cast<int>(w) + 1;
}

std::optional<zone::DateTime> schedule_local(std::int64_t ms, const zone::Zone& z) {
    auto instant = z.at(ms);
    if (!instant)
        return std::nullopt;
    return instant->local();
}

}  // namespace

std::optional<std::int64_t> nine_am(const zone::Date& today, std::int32_t days,
                                    const zone::Zone& z) {
    const std::int64_t day = zone::days_from_civil(today.year, today.month, today.day) + days;
    zone::DateTime at;
    at.date = zone::civil_from_days(day);
    at.hour = 9;
    auto wall = z.wall(at);
    if (!wall || wall->kind == zone::Wall::Kind::Gap)
        return std::nullopt;
    const std::int64_t ms = zone::millis(wall->first);
    if (ms < zone::kMinMillis || ms > zone::kMaxMillis)
        return std::nullopt;
    return ms;
}

std::string schedule_label(std::int64_t ms, const zone::Zone& z) {
    auto local = schedule_local(ms, z);
    if (!local)
        return {};
    const int hour12 = local->hour % 12 == 0 ? 12 : local->hour % 12;
    std::string out(kWeekdayShort[schedule_weekday(local->date) - 1]);
    out += ", ";
    out += kMonthShort[local->date.month - 1];
    out += ' ';
    out += std::to_string(local->date.day);
    out += ", ";
    out += std::to_string(hour12);
    out += ':';
    if (local->minute < 10)
        out += '0';
    out += std::to_string(local->minute);
    out += local->hour < 12 ? " AM" : " PM";
    return out;
}

std::vector<parvex_protocol::extras::SchedulePreset> date_presets(std::int64_t now_ms,
                                                                  const zone::Zone& z) {
    std::vector<parvex_protocol::extras::SchedulePreset> out;
    auto today_time = schedule_local(now_ms, z);
    if (!today_time)
        return out;
    const zone::Date today = today_time->date;
    const int weekday = schedule_weekday(today);

    std::vector<std::pair<std::string, std::optional<std::int64_t>>> candidates;
    candidates.emplace_back("In one hour", now_ms + 3'600'000);
    candidates.emplace_back("Tomorrow at 9 AM", nine_am(today, 1, z));
    if (weekday >= 2 && weekday <= 6) {
        candidates.emplace_back("Monday at 9 AM", nine_am(today, 8 - weekday, z));
    } else if (auto at = nine_am(today, 2, z)) {
        auto local = schedule_local(*at, z);
        if (local)
            candidates.emplace_back(
                std::string(kWeekdayLong[schedule_weekday(local->date) - 1]) + " at 9 AM", at);
    }
    candidates.emplace_back("In one week", nine_am(today, 7, z));

    for (auto& [label, at] : candidates) {
        if (at && *at > now_ms)
            out.push_back({std::move(label), *at, schedule_label(*at, z)});
    }
    return out;
}

}  // namespace schedule

Task<RpcResult<parvex_protocol::extras::SchedulePresets>> MailRpc::schedule_presets(
    const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::AccountParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const auto local_zone = parvex_mime::zone::local();
    const std::int64_t now = std::max<std::int64_t>(engine_->now(), 0);
    auto [id, revision] = stamped();
    co_return parvex_protocol::extras::SchedulePresets{std::move(id), revision,
                                                       schedule::date_presets(now, local_zone)};
}

}  // namespace parvex_rpc::rpc
