// Readable failure messages for sender lists (every test file that compares them includes this,
// so that all of them print alike).
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "parvex_store/lookups.hpp"

namespace parvex_store::search {

inline void PrintTo(const Sender& s, std::ostream* os) {
    *os << "{" << ::testing::PrintToString(s.name) << ", " << ::testing::PrintToString(s.email)
        << ", " << s.conversations << "}";
}

}  // namespace parvex_store::search
