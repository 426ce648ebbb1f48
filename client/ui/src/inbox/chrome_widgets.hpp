// The thread list's title bar contents and bands, private to the view: the navigation row with
// the split tabs, the rapid filter control, the bulk bar, the search toolbar, the empty state, the
// reading-session banner, the paging footer and the sync-problem strip. Each is built once and
// brought in line with its part of the column's model.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <vector>

#include "inbox_widgets.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/popover.hpp"

namespace parvex_client::ui {
class LayerHost;
}

namespace parvex_client::ui::inbox_view {

// A row of a list menu: icon, label, keycaps or a check mark.
kit::ButtonFrame make_menu_row(const inbox::MenuRow& row);

class FilterControl {
  public:
    FilterControl(EventSink sink, LayerHost& layers);
    ~FilterControl();
    Gtk::Widget& widget();
    void sync(const inbox::FilterControlView& view);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

class SplitStrip;

class NavigationRow {
  public:
    NavigationRow(EventSink sink, LayerHost& layers);
    ~NavigationRow();
    Gtk::Widget& widget();
    void sync(const inbox::NavigationView& view, const inbox::FilterControlView& filter);
    // Frames while the selection pill slides: true while it still moves.
    bool animate(double dt_seconds);
    // The split tabs' box (the focus target of the tabs) and a tab scrolled into view.
    Gtk::Widget& tabs();
    void reveal_tab(std::size_t index);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

class BulkBar {
  public:
    BulkBar(EventSink sink, LayerHost& layers);
    ~BulkBar();
    Gtk::Widget& widget();
    void sync(const inbox::BulkBarView& view);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

class SearchToolbar {
  public:
    SearchToolbar(EventSink sink, ListColours& colours);
    ~SearchToolbar();
    Gtk::Widget& widget();
    Gtk::Entry& input();
    void sync(const std::string& query, bool tint);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

class EmptyStateView {
  public:
    explicit EmptyStateView(EventSink sink);
    ~EmptyStateView();
    Gtk::Widget& widget();
    void sync(const inbox::EmptyState& state);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The reading-session banner, the draft views' paging footer and the sync-problem strip.
class Bands {
  public:
    explicit Bands(EventSink sink);
    ~Bands();
    Gtk::Widget& banner();
    Gtk::Widget& footer();
    Gtk::Widget& strip();
    void sync(bool banner, const inbox::PagingFooter& footer,
              const std::optional<inbox::SyncProblem>& problem);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui::inbox_view
