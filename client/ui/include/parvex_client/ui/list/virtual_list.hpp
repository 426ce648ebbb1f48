// The virtual list: a long list (100,000 rows and more) drawn with a small pool of row widgets.
//
// Heights come from `list::ListHeights` (a base height plus sparse extras, such as day headings),
// so the item at any offset is found in O(log n) without measuring rows. The scroll position is a
// logical top (an item and how far into it the view starts): it stays the truth while items
// above it change, so rows never jump. Only the rows in view (and the focused row, which is
// pinned) have widgets; a row scrolled out gives its widget back to the pool for the next row
// scrolled in. A row that leaves with an exit stays as a ghost that collapses and fades over 120 ms on the
// frame clock, and rows below slide up with it.
//
// The list sits in a scrolled window (kinetic scrolling and overlay scrollbars come with it); the
// rows' content comes from a `RowFactory`, generic over what a row is. Accessible roles: the list
// is a LIST and every row a LIST_ITEM with the factory's label. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "parvex_client/list/heights.hpp"
#include "parvex_client/ui/subscription.hpp"

namespace Gtk {
class Widget;
}
namespace parvex_client {
class Clock;
}

namespace parvex_client::ui {

// Makes and fills the rows' widgets.
class RowFactory {
  public:
    virtual ~RowFactory() = default;
    // A new, empty row; the list owns it.
    virtual Gtk::Widget* create_row() = 0;
    // Shows item `index` in `row` (a row made by `create_row`, possibly shown another item before).
    virtual void bind_row(Gtk::Widget& row, std::size_t index) = 0;
    // The row no longer shows an item (it waits in the pool).
    virtual void unbind_row(Gtk::Widget& row) { (void)row; }
    // The row's accessible label.
    virtual std::string row_label(std::size_t index) {
        (void)index;
        return {};
    }
};

class VirtualList {
  public:
    explicit VirtualList(RowFactory& factory);
    ~VirtualList();
    VirtualList(const VirtualList&) = delete;
    VirtualList& operator=(const VirtualList&) = delete;

    // The scrolled window holding the list; put it in a container.
    Gtk::Widget& widget();
    // The list itself (named "virtual-list" unless renamed), inside the scrolled window.
    Gtk::Widget& list_widget();
    void set_accessible_label(const std::string& label);

    // Items, in the data's indexes. `reset` forgets every row's binding and scrolls to the top.
    void reset(std::size_t count, double row_height);
    std::size_t size() const;
    // The item's height becomes the base height plus `extra`.
    void set_extra(std::size_t index, double extra);
    double item_top(std::size_t index) const;
    // Replaces `removed` items at `index` by `inserted` new ones of the base height. Rows below
    // keep their widgets and bindings; the logical top stays on its item.
    void splice(std::size_t index, std::size_t removed, std::size_t inserted);
    // The item leaves the data now; its row stays as a ghost collapsing over `duration`.
    void remove_with_exit(std::size_t index,
                          std::chrono::milliseconds duration = std::chrono::milliseconds(120));
    // Binds the rows of these items again (their content changed).
    void rebind(std::size_t index, std::size_t count = 1);
    void rebind_all();

    // Scrolling.
    list::LogicalTop top() const;
    void set_top(list::LogicalTop top);
    // Scrolls as little as needed to show the item whole.
    void reveal(std::size_t index);
    // The items with widgets in view now [first, last), from the last layout.
    std::pair<std::size_t, std::size_t> visible_range() const;
    // Called after the logical top changed by scrolling (not by `set_top`, `reset`, splices).
    [[nodiscard]] Subscription on_scrolled(std::function<void(list::LogicalTop)> callback);

    // The focused item keeps its row widget while scrolled away (none: no pinned row).
    void set_pinned(std::optional<std::size_t> index);

    // The widget showing the item now, if any.
    Gtk::Widget* row_widget(std::size_t index) const;
    // Row widgets alive: bound, waiting in the pool, and ghosts.
    std::size_t live_rows() const;
    std::size_t ghosts() const;
    // A change waits for the next layout; layouts done so far.
    bool layout_pending() const;
    std::uint64_t layouts() const;

    // Where exits read the time (tests inject one); the frame clock's time otherwise.
    void set_clock(const Clock* clock);
    // Exits end at once while motion is reduced.
    void set_reduced_motion(bool reduced);

  private:
    friend class ListCanvas;
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
