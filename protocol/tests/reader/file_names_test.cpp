// Local file names for names that arrive with mail.
#include <gtest/gtest.h>

#include "parvex_protocol/file_names.hpp"

using parvex_protocol::names::safe_file_name;

TEST(SafeFileName, Cases) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", "attachment"},
        {"folder/", "attachment"},
        {"\u200B", "attachment"},
        {"...", "attachment"},
        {"a/b\\c.txt", "c.txt"},
        {"  .hidden.txt", "hidden.txt"},
        {".pdf", "pdf"},
        {"report .pdf", "report.pdf"},
        {"a:b\tc.txt", "a_b_c.txt"},
        {"\u202Eevil.exe", "evil.exe"},
        {"name.", "name."},
        {"archive.tar.gz", "archive.tar.gz"},
        {"\x7F" "x", "_x"},
        {"..\\..\\etc\\passwd", "passwd"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_file_name(c.in), c.out) << c.in;
}

TEST(SafeFileName, LengthLimits) {
    const std::string long_stem(296, 'a');
    EXPECT_EQ(safe_file_name(long_stem + ".pdf"), std::string(196, 'a') + ".pdf");

    const std::string tail30 = "." + std::string(29, 'e');
    const std::string short_name = std::string(120, 'b') + tail30;
    ASSERT_EQ(short_name.size(), 150u);
    EXPECT_EQ(safe_file_name(short_name), short_name);

    const std::string long_name = "x.y" + std::string(217, 'b') + tail30;
    ASSERT_EQ(long_name.size(), 250u);
    const auto out = safe_file_name(long_name);
    EXPECT_EQ(out.size(), 200u);
    EXPECT_EQ(out.substr(0, 3), "x_y");
    EXPECT_EQ(out.find('.'), std::string::npos);

    std::string multibyte;
    for (int i = 0; i < 120; ++i)
        multibyte += "\xe6\x97\xa5";  // three bytes each
    const auto cut = safe_file_name(multibyte);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_GE(cut.size(), 198u);
    EXPECT_EQ(cut.size() % 3, 0u);
}
