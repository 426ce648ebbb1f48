// The heights of a long list: every item is a base height plus an optional extra (a day heading
// above a row, a ghost collapsing as its row leaves), kept sparse with prefix sums so that an
// item's offset and the item at an offset are found in O(log n).
//
// The list's scroll position is kept as a logical top, the first visible item and how far into
// it the view starts; it stays the truth while heights above it change, so what the user looks
// at never jumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace parvex_client::list {

class ListHeights {
  public:
    ListHeights() = default;
    ListHeights(std::size_t count, double base);

    std::size_t size() const noexcept { return count_; }
    double base() const noexcept { return base_; }
    // Every item gets the base height again.
    void reset(std::size_t count, double base);

    // The item's height becomes base + extra (never below 0).
    void set_extra(std::size_t index, double extra);
    double extra(std::size_t index) const;
    double height(std::size_t index) const;
    // The top of item `index` (the total height for index == size()).
    double offset_of(std::size_t index) const;
    double total() const { return offset_of(count_); }
    // The item that contains `y` (the last one for y past the end, 0 before the start; items of
    // height 0 are never returned while a later one starts at the same offset).
    std::size_t index_at(double y) const;

    // Replaces `removed` items at `index` by `inserted` items of the base height.
    void splice(std::size_t index, std::size_t removed, std::size_t inserted);

  private:
    void rebuild();
    double prefix(std::size_t count) const;  // sum of extras of items [0, count)
    void add(std::size_t index, double delta);

    std::size_t count_ = 0;
    double base_ = 0;
    std::map<std::size_t, double> extras_;
    std::vector<double> tree_;  // Fenwick tree over the extras, 1-based
};

// The view's position: an item and the distance from its top to the view's top.
struct LogicalTop {
    std::size_t index = 0;
    double offset = 0;
    friend bool operator==(const LogicalTop&, const LogicalTop&) = default;
};

// The logical top of a pixel position, and back.
LogicalTop top_at(const ListHeights& heights, double pixel);
double pixel_of(const ListHeights& heights, const LogicalTop& top);

}  // namespace parvex_client::list
