#include "parvex_client/list/heights.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace heights_test {
using namespace parvex_client::list;

// The same list with plain prefix sums, to check the tree against.
struct Reference {
    std::vector<double> heights;
    double offset(std::size_t i) const {
        double sum = 0;
        for (std::size_t k = 0; k < i; ++k)
            sum += heights[k];
        return sum;
    }
    std::size_t index_at(double y) const {
        if (heights.empty() || !(y > 0))
            return 0;
        double top = 0;
        for (std::size_t i = 0; i < heights.size(); ++i) {
            if (y < top + heights[i])
                return i;
            top += heights[i];
        }
        return heights.size() - 1;
    }
};

TEST(ListHeights, OffsetsAndLookupsMatchPlainSumsUnderRandomEdits) {
    std::mt19937 rng(7);
    ListHeights h(1000, 40);
    Reference ref{std::vector<double>(1000, 40)};
    std::uniform_int_distribution<int> op(0, 9);
    for (int step = 0; step < 400; ++step) {
        const int kind = op(rng);
        if (kind < 6) {
            const std::size_t i = rng() % h.size();
            const double extra = static_cast<double>(static_cast<int>(rng() % 61) - 40);  // −40..20
            h.set_extra(i, extra);
            ref.heights[i] = 40 + extra;
        } else {
            const std::size_t at = rng() % (h.size() + 1);
            const std::size_t removed = std::min<std::size_t>(rng() % 4, h.size() - at);
            const std::size_t inserted = rng() % 4;
            h.splice(at, removed, inserted);
            ref.heights.erase(ref.heights.begin() + static_cast<long>(at),
                              ref.heights.begin() + static_cast<long>(at + removed));
            ref.heights.insert(ref.heights.begin() + static_cast<long>(at), inserted, 40.0);
        }
        ASSERT_EQ(h.size(), ref.heights.size());
        for (int probe = 0; probe < 20; ++probe) {
            const std::size_t i = rng() % (h.size() + 1);
            ASSERT_DOUBLE_EQ(h.offset_of(i), ref.offset(i)) << "step " << step;
            const double y = static_cast<double>(rng() % static_cast<unsigned>(h.total() + 50));
            ASSERT_EQ(h.index_at(y), ref.index_at(y)) << "step " << step << " y " << y;
        }
    }
}

TEST(ListHeights, EdgesOfTheLookup) {
    ListHeights h(5, 10);
    h.set_extra(2, -10);  // a collapsed item: never the answer
    struct Case {
        double y;
        std::size_t index;
    };
    const Case cases[] = {{-5, 0}, {0, 0},  {9.99, 0}, {10, 1}, {19.9, 1},
                          {20, 3}, {29, 3}, {30, 4},   {40, 4}, {1e9, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(h.index_at(c.y), c.index) << c.y;
    EXPECT_EQ(h.total(), 40);
    EXPECT_EQ(h.height(2), 0);
    h.set_extra(3, -50);  // never below zero height
    EXPECT_EQ(h.height(3), 0);
    EXPECT_EQ(ListHeights().index_at(10), 0u);
}

TEST(ListHeights, TheLogicalTopStaysOnItsItemWhileHeightsAboveChange) {
    ListHeights h(100, 40);
    const LogicalTop top = top_at(h, 2010);
    EXPECT_EQ(top, (LogicalTop{50, 10}));
    h.set_extra(3, 24);  // a heading appears above
    EXPECT_EQ(pixel_of(h, top), 2034);
    h.splice(10, 1, 0);  // a row above leaves
    const LogicalTop shifted{top.index - 1, top.offset};
    EXPECT_EQ(pixel_of(h, shifted), 1994);
    EXPECT_EQ(top_at(h, pixel_of(h, shifted)), shifted);
}

TEST(ListHeights, AHundredThousandItemsAnswerAtAnyOffset) {
    ListHeights h(100'000, 36);
    for (std::size_t i = 0; i < 100'000; i += 17)
        h.set_extra(i, 28);  // day headings
    const std::size_t probe = 77'777;
    EXPECT_EQ(h.index_at(h.offset_of(probe)), probe);
    EXPECT_EQ(h.index_at(h.offset_of(probe) + h.height(probe) - 0.5), probe);
    EXPECT_EQ(h.index_at(h.total() - 1), 99'999u);
}

}  // namespace heights_test
