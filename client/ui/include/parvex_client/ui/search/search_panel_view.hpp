// The search panel under the mailbox's search field: while the search is open it shows, as a
// layer anchored below the field, the recent searches, the suggestions for a new query or the
// results bar with the quick-filter chips, drawn from MailApp's search panel each frame. It also
// gives the field's Up, Down and Return to the panel's rows. Main thread only; the host and
// MailApp outlive it.
#pragma once

#include <memory>

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::search {
struct SearchPanelModel;
}

namespace parvex_client::ui {

class WindowHost;

class SearchPanelView {
  public:
    SearchPanelView(WindowHost& host, app::MailApp& app);
    ~SearchPanelView();
    SearchPanelView(const SearchPanelView&) = delete;
    SearchPanelView& operator=(const SearchPanelView&) = delete;

    // The model of the last frame.
    const search::SearchPanelModel& model() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
