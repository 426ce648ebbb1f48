// The thread list column's view reads MailApp through this: the column's model, the list layout,
// the rows, the rows leaving after a triage, the row menu, and what the user does.
#pragma once

#include "parvex_client/inbox/thread_list.hpp"

namespace parvex_client::app {

class MailApp;

class ThreadListSource final : public inbox::ListSource {
  public:
    explicit ThreadListSource(MailApp& app) : app_(app) {}

    inbox::ThreadListModel column(const inbox::ColumnFacts& facts) override;
    inbox::SyncOps sync(std::size_t item_count, list::LogicalTop top,
                        const inbox::RowMetrics& metrics) override;
    inbox::RowContext row_context(const inbox::RowMetrics& metrics, std::int64_t now_ms) override;
    inbox::ListItem item(std::size_t index, const inbox::RowContext& context) override;
    SnapshotScope scope() override;
    std::vector<inbox::RowExitView> exits() override;
    std::optional<list::LogicalTop> take_scroll() override;
    std::optional<std::size_t> take_reveal() override;
    std::optional<std::size_t> take_split_tab_reveal() override;
    const std::map<std::uint64_t, std::string>& headings() override;
    std::pair<std::uint64_t, std::vector<std::string>> window() override;
    std::optional<inbox::RowMenuModel> row_menu() override;
    void place_rows(std::map<std::string, list::Rect> rows) override;
    void handle(const inbox::ListEvent& event) override;

  private:
    MailApp& app_;
    std::int64_t now_ms_ = 0;
    std::uint64_t scrolls_taken_ = 0;
};

}  // namespace parvex_client::app
