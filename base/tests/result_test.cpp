#include "parvex_base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using parvex_base::Err;
using parvex_base::Result;

struct TestError {
    int kind;
    std::string message;
    bool operator==(const TestError&) const = default;
};

Result<int, TestError> parse_positive(int n) {
    if (n <= 0) return Err{TestError{1, "not positive"}};
    return n;
}

Result<int, TestError> doubled(int n) {
    PARVEX_TRY(v, parse_positive(n));
    return v * 2;
}

Result<void, TestError> check(int n) {
    PARVEX_TRY_VOID(parse_positive(n));
    return {};
}

TEST(Result, ValueAndErrorAreDistinguishedEvenForTheSameType) {
    Result<std::string, std::string> value{std::string("v")};
    Result<std::string, std::string> error{Err{std::string("e")}};
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), "v");
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error(), "e");
}

TEST(Result, TryPropagatesErrorsAndValues) {
    EXPECT_EQ(doubled(4).value(), 8);
    EXPECT_EQ(doubled(-1).error(), (TestError{1, "not positive"}));
    EXPECT_TRUE(check(1).ok());
    EXPECT_EQ(check(0).error().message, "not positive");
}

TEST(Result, MoveOnlyValuesAndMapping) {
    Result<std::unique_ptr<int>, TestError> r{std::make_unique<int>(3)};
    auto mapped = std::move(r).map([](std::unique_ptr<int> p) { return *p + 1; });
    EXPECT_EQ(mapped.value(), 4);
    auto failed = Result<int, TestError>{Err{TestError{2, "x"}}}.map_error(
        [](TestError e) { return e.message; });
    EXPECT_EQ(failed.error(), "x");
    Result<int, TestError> failed_int{Err{TestError{2, "x"}}};
    EXPECT_EQ(failed_int.value_or(7), 7);
}

}  // namespace
