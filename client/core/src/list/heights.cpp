#include "parvex_client/list/heights.hpp"

#include <algorithm>
#include <bit>

namespace parvex_client::list {

ListHeights::ListHeights(std::size_t count, double base) {
    reset(count, base);
}

void ListHeights::reset(std::size_t count, double base) {
    count_ = count;
    base_ = std::max(0.0, base);
    extras_.clear();
    tree_.assign(count_ + 1, 0.0);
}

void ListHeights::add(std::size_t index, double delta) {
    for (std::size_t i = index + 1; i <= count_; i += i & (~i + 1))
        tree_[i] += delta;
}

double ListHeights::prefix(std::size_t count) const {
    double sum = 0;
    for (std::size_t i = std::min(count, count_); i > 0; i -= i & (~i + 1))
        sum += tree_[i];
    return sum;
}

void ListHeights::set_extra(std::size_t index, double extra) {
    if (index >= count_)
        return;
    extra = std::max(extra, -base_);
    const double old = this->extra(index);
    if (extra == old)
        return;
    if (extra == 0)
        extras_.erase(index);
    else
        extras_[index] = extra;
    add(index, extra - old);
}

double ListHeights::extra(std::size_t index) const {
    const auto it = extras_.find(index);
    return it == extras_.end() ? 0.0 : it->second;
}

double ListHeights::height(std::size_t index) const {
    return index < count_ ? base_ + extra(index) : 0.0;
}

double ListHeights::offset_of(std::size_t index) const {
    index = std::min(index, count_);
    return static_cast<double>(index) * base_ + prefix(index);
}

std::size_t ListHeights::index_at(double y) const {
    if (count_ == 0 || !(y > 0))
        return 0;
    // Fenwick descent: the largest count whose items end at or before y; that count is the
    // index of the item holding y.
    std::size_t pos = 0;
    double acc = 0;
    for (std::size_t step = std::bit_floor(count_); step > 0; step >>= 1) {
        const std::size_t next = pos + step;
        if (next > count_)
            continue;
        const double end = static_cast<double>(next) * base_ + acc + tree_[next];
        if (end <= y) {
            pos = next;
            acc += tree_[next];
        }
    }
    return std::min(pos, count_ - 1);
}

void ListHeights::splice(std::size_t index, std::size_t removed, std::size_t inserted) {
    index = std::min(index, count_);
    removed = std::min(removed, count_ - index);
    std::map<std::size_t, double> moved;
    for (const auto& [i, extra] : extras_) {
        if (i < index)
            moved.emplace(i, extra);
        else if (i >= index + removed)
            moved.emplace(i - removed + inserted, extra);
    }
    extras_ = std::move(moved);
    count_ = count_ - removed + inserted;
    rebuild();
}

void ListHeights::rebuild() {
    tree_.assign(count_ + 1, 0.0);
    for (const auto& [i, extra] : extras_)
        tree_[i + 1] += extra;
    for (std::size_t i = 1; i <= count_; ++i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= count_)
            tree_[parent] += tree_[i];
    }
}

LogicalTop top_at(const ListHeights& heights, double pixel) {
    if (heights.size() == 0)
        return {};
    pixel = std::max(0.0, pixel);
    const auto index = heights.index_at(pixel);
    return {index, std::max(0.0, pixel - heights.offset_of(index))};
}

double pixel_of(const ListHeights& heights, const LogicalTop& top) {
    if (top.index >= heights.size())
        return heights.total();
    return heights.offset_of(top.index) + std::min(top.offset, heights.height(top.index));
}

}  // namespace parvex_client::list
