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

}  // namespace
