// Reads a test's JSON text as the engine reads a peer's: repeated keys, the last one wins.
#pragma once

#include "parvex_base/json_read.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string_view>

namespace protocol_test {

inline nlohmann::json parse(std::string_view text) {
    auto v = parvex_base::json::parse(text, parvex_base::json::Duplicates::LastWins);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : nlohmann::json();
}

}  // namespace protocol_test
