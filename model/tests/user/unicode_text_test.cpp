#include "parvex_model/unicode_text.hpp"

#include <gtest/gtest.h>

namespace {

namespace ut = parvex_model::unicode_text;

TEST(UnicodeText, AsciiHelpersLeaveEverythingElseAlone) {
    EXPECT_EQ(ut::ascii_lowercase("MiXeD \xC3\x89"), "mixed \xC3\x89");
    EXPECT_EQ(ut::trim_ascii(" \t\r\n\f\vtext\v "), "text");
    EXPECT_EQ(ut::trim_ascii("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break spaces stay
    EXPECT_EQ(ut::trim_ascii(" \t "), "");
    EXPECT_EQ(ut::trim("\xC2\xA0x\xC2\xA0"), "x");
}

}  // namespace
