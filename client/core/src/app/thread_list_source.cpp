#include "parvex_client/app/thread_list_source.hpp"

#include <functional>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {

inbox::ThreadListModel ThreadListSource::column(const inbox::ColumnFacts& facts) {
    now_ms_ = facts.now_ms;
    app_.thread_list_upkeep();
    return app_.thread_list_model(facts);
}

inbox::SyncOps ThreadListSource::sync(std::size_t item_count, list::LogicalTop top,
                                      const inbox::RowMetrics& metrics) {
    return app_.sync_list_state(item_count, top, metrics, now_ms_);
}

inbox::RowContext ThreadListSource::row_context(const inbox::RowMetrics& metrics,
                                                std::int64_t now_ms) {
    return app_.thread_row_context(metrics, now_ms);
}

inbox::ListItem ThreadListSource::item(std::size_t index, const inbox::RowContext& context) {
    return app_.thread_list_item(index, context);
}

SnapshotScope ThreadListSource::scope() {
    return app_.list_scope();
}

std::vector<inbox::RowExitView> ThreadListSource::exits() {
    std::vector<inbox::RowExitView> out;
    const SnapshotScope scope = app_.list_scope();
    for (const auto& exit : app_.list.exits) {
        if (exit.scope != scope)
            continue;
        const auto started = static_cast<std::uint64_t>(exit.started.time_since_epoch().count());
        out.push_back({exit.row.id, exit.heading, exit.following_heading,
                       started ^ std::hash<std::string>{}(exit.row.id)});
    }
    return out;
}

std::optional<list::LogicalTop> ThreadListSource::take_scroll() {
    if (scrolls_taken_ == app_.thread_list.scroll_requests)
        return std::nullopt;
    scrolls_taken_ = app_.thread_list.scroll_requests;
    return app_.thread_list.scroll_request;
}

std::optional<std::size_t> ThreadListSource::take_split_tab_reveal() {
    return std::exchange(app_.reveal_split_tab, std::nullopt);
}

std::optional<std::size_t> ThreadListSource::take_reveal() {
    auto reveal = std::exchange(app_.paging.reveal, std::nullopt);
    if (!reveal)
        return std::nullopt;
    return static_cast<std::size_t>(*reveal);
}

const std::map<std::uint64_t, std::string>& ThreadListSource::headings() {
    return app_.paging.list_layout.day_headings;
}

std::pair<std::uint64_t, std::vector<std::string>> ThreadListSource::window() {
    const auto drawn = app_.list_drawn();
    std::vector<std::string> ids;
    if (drawn.rows) {
        ids.reserve(drawn.rows->size());
        for (const auto& row : *drawn.rows)
            ids.push_back(row.id);
    }
    return {drawn.start, std::move(ids)};
}

std::optional<inbox::RowMenuModel> ThreadListSource::row_menu() {
    return app_.row_menu_model();
}

void ThreadListSource::place_rows(std::map<std::string, list::Rect> rows) {
    app_.list.hitboxes = std::move(rows);
}

void ThreadListSource::handle(const inbox::ListEvent& event) {
    app_.handle_list_event(event);
}

}  // namespace parvex_client::app
