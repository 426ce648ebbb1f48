#include "parvex_store/parts.hpp"
#include <gtest/gtest.h>
namespace {
TEST(PartsPlaceholder, Builds) { SUCCEED(); }
}
