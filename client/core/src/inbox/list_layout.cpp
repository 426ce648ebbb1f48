#include "parvex_client/inbox/list_layout.hpp"

#include <algorithm>
#include <cmath>

#include "parvex_client/kit/dates.hpp"
#include "parvex_client/kit/motion.hpp"
#include "parvex_client/rpc/errors.hpp"

namespace parvex_client::inbox {

std::int64_t day_time(const ThreadRow& row, bool return_time) {
    if (return_time && row.reminded_at && *row.reminded_at > row.date)
        return *row.reminded_at;
    return row.date;
}

void update_groups(std::map<std::uint64_t, std::string>& headings, std::uint64_t start,
                   const std::vector<ThreadRow>& rows, std::uint64_t total, bool return_time,
                   std::int64_t now_ms, const kit::dates::DateLabels& dates) {
    headings.erase(headings.lower_bound(total), headings.end());
    if (rows.empty())
        return;
    if (start == 0)
        headings.erase(0);
    const auto now = static_cast<double>(std::max<std::int64_t>(now_ms, 0));
    const double yesterday = dates.yesterday(now);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const std::uint64_t index = start + i + 1;
        headings.erase(index);
        const auto earlier = static_cast<double>(day_time(rows[i], return_time));
        const auto later = static_cast<double>(day_time(rows[i + 1], return_time));
        if (dates.same_day(earlier, later) || dates.same_day(later, now))
            continue;
        std::string text = dates.same_day(later, yesterday) ? std::string("Yesterday")
                                                            : dates.date_label(true, later);
        if (text.empty())
            continue;
        headings.emplace(index, std::move(text));
    }
}

SyncOps sync_list_state(ListLayoutState& layout, const SyncInputs& in) {
    SyncOps ops;
    std::optional<RestoreSlot> restore = std::exchange(layout.restore, std::nullopt);
    if (restore && restore->scope != in.scope)
        restore.reset();

    const double height = in.metrics.item_height();
    std::size_t count = in.item_count;
    if (in.view_key != layout.view_key) {
        const std::size_t saved_top = layout.saved_top;
        layout = ListLayoutState{};
        layout.view_key = in.view_key;
        layout.saved_top = saved_top;
        ops.reset = SyncOps::Reset{static_cast<std::size_t>(in.total), height, in.top};
        count = static_cast<std::size_t>(in.total);
    } else if (count != in.total) {
        const auto total = static_cast<std::size_t>(in.total);
        if (total > count)
            ops.splice = SyncOps::Splice{count, 0, total - count};
        else
            ops.splice = SyncOps::Splice{total, count - total, 0};
    }

    if (layout.metrics && !(*layout.metrics == in.metrics))
        ops.remeasure_all = true;
    layout.metrics = in.metrics;

    if (!layout.measured || !(*layout.measured == in.rows)) {
        layout.measured = in.rows;
        const std::uint64_t start = in.rows.start;
        const std::uint64_t end = std::min<std::uint64_t>(start + in.rows.count, in.total);
        const std::uint64_t from = std::min(start, end);
        if (from < end)
            ops.remeasure = std::pair<std::size_t, std::size_t>{static_cast<std::size_t>(from),
                                                                static_cast<std::size_t>(end)};
    }
    if (restore)
        ops.scroll = restore->anchor;
    return ops;
}

std::uint64_t window_start_for(std::uint64_t first, std::uint64_t total) {
    const std::uint64_t lead = first > kLeadIn ? first - kLeadIn : 0;
    const std::uint64_t start = lead / kWindowStep * kWindowStep;
    const std::uint64_t last = total > 0 ? (total - 1) / kWindowStep * kWindowStep : 0;
    return std::min(start, last);
}

LoadMore load_more_action(std::string_view query, std::string_view search_status,
                          bool has_next_page, bool can_load_more) {
    if (!rpc::trim_unicode(query).empty())
        return has_next_page && search_status == "ready" ? LoadMore::kSearchMore : LoadMore::kNone;
    return can_load_more ? LoadMore::kLoadOlder : LoadMore::kNone;
}

WindowCheck check_window(const WindowCheckInputs& in) {
    WindowCheck check;
    if (in.reader_open || in.switching_account || !in.connected || in.request_in_flight ||
        !in.has_list)
        return check;
    double row_height = 36;
    if (in.metrics)
        row_height = in.metrics->narrow ? in.metrics->tall_row_height : in.metrics->row_height;
    const std::uint64_t last_index = in.total > 0 ? in.total - 1 : 0;
    const std::uint64_t first = std::min<std::uint64_t>(in.top_item, last_index);
    const auto in_view = static_cast<std::uint64_t>(
        std::max(0.0, std::ceil(in.viewport_height / std::max(row_height, 1.0))));
    const std::uint64_t last = first + in_view;
    std::uint64_t start = window_start_for(first, in.total);
    // A view taller than the window's lead-in would leave its last rows as placeholders that no
    // later check asks for: the next step down still holds the view's first row, and its end.
    if (last >= start + kWindowRows && start + kWindowStep <= first)
        start = window_start_for(start + kWindowStep + kLeadIn, in.total);
    const bool drafts = is_draft_view(in.folder);
    check.retry = false;
    if (start != in.window_start && !drafts) {
        check.retry = true;
        check.list_window = start;
        return check;
    }
    if (drafts)
        return check;
    if (last + kEndMargin >= in.total)
        check.send = in.load_more;
    return check;
}

double exit_progress(std::chrono::steady_clock::duration elapsed) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    const double total = static_cast<double>(kExitTime.count());
    return std::clamp(ms / total, 0.0, 1.0);
}

double exit_remaining(double progress) {
    return 1 - kit::ease(progress);
}

double ghost_height(double remaining, const RowMetrics& metrics, std::size_t headings) {
    return remaining *
           (metrics.item_height() + metrics.heading_height * static_cast<double>(headings));
}

}  // namespace parvex_client::inbox
