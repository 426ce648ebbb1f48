#include "parvex_base/percent_encoding.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncoding, KeepsOnlyUnreservedCharacters) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d/e?f#g+h", "a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh"},
        {"from:\"x@y.com\"", "from%3A%22x%40y.com%22"},
        {std::string_view("\xC3\xA9\x00\xFF", 4), "%C3%A9%00%FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parvex_base::percent_encode(c.in), c.out) << c.in;
    }
}

TEST(PercentEncoding, DecodesEscapesAndLeavesBrokenOnes) {
    struct Case {
        std::string_view in;
        bool plus_as_space;
        std::string_view out;
    };
    const Case cases[] = {
        {"a%20b%zz%4", false, "a b%zz%4"},
        {"%C3%a9%", false, "\xC3\xA9%"},
        {"a+b%2B", false, "a+b+"},
        {"a+b%2B", true, "a b+"},
        {"%00", false, std::string_view("\0", 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parvex_base::percent_decode(c.in, c.plus_as_space), c.out) << c.in;
    }
    for (const char* round : {"", "a b&c=d", "\xC3\xA9\xFF"}) {
        EXPECT_EQ(parvex_base::percent_decode(parvex_base::percent_encode(round)), round);
    }
}

}  // namespace
