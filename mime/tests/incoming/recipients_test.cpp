#include <gtest/gtest.h>

#include "parvex_mime/recipients.hpp"

namespace rc = parvex_mime::recipients;
using parvex_mime::Recipient;

TEST(Recipients, ParsesAcceptedForms) {
    struct Case {
        const char* text;
        std::vector<Recipient> want;
    };
    const Case cases[] = {
        {"a@b.com", {{"a@b.com", std::nullopt}}},
        {"a@b.com (work)", {{"a@b.com", std::nullopt}}},
        {"John  (x)  Q Public <jq@b.com>", {{"jq@b.com", "John Q Public"}}},
        {"\"Doe, John\" <jd@b.com>, x@y.org",
         {{"jd@b.com", "Doe, John"}, {"x@y.org", std::nullopt}}},
        {"<a@b.com>", {{"a@b.com", std::nullopt}}},
        {"\"   \" <a@b.com>", {{"a@b.com", ""}}},
        {"\"J. Doe\" <a@b.com>", {{"a@b.com", "J. Doe"}}},
        {"a@[192.168.0.1]", {{"a@[192.168.0.1]", std::nullopt}}},
        {"\"plain\"@b.com", {{"plain@b.com", std::nullopt}}},
        {"J\xC3\xBCrgen <j\xC3\xBC@b\xC3\xBC.de>", {{"j\xC3\xBC@b\xC3\xBC.de", "J\xC3\xBCrgen"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rc::parse_recipients_lenient(c.text), c.want) << c.text;
}

TEST(Recipients, RefusesWholeListOnAnyFault) {
    for (const char* text :
         {"a@b.com,", "a@b.com,,c@d.com", ",a@b.com", "J. Doe <a@b.com>", "a@localhost", "a@b.com.",
          "a@[::1]", "\"a b\"@c.com", "a@b.com\r\nc@d.com", "a\xE2\x80\x8B@b.com",
          "\xEF\xBB\xBF"
          "a@b.com",
          "Group: a@b.com;", "a@b.com x", "<a@b.com", "(unclosed a@b.com", "\"unclosed <a@b.com>",
          "a@b.com\n"}) {
        EXPECT_TRUE(rc::parse_recipients_lenient(text).empty()) << text;
    }
    EXPECT_TRUE(rc::parse_recipients_lenient("   ").empty());
    EXPECT_TRUE(rc::parse_recipients("  ")->empty());
    auto bad = rc::parse_recipients("a@b.com,");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), parvex_mime::MimeError::InvalidRecipients);
}

TEST(Recipients, FieldsValidAndFormatting) {
    EXPECT_FALSE(rc::recipient_fields_valid(" ", std::nullopt, ""));
    EXPECT_FALSE(rc::recipient_fields_valid("a@b.com", "bad", std::nullopt));
    EXPECT_TRUE(rc::recipient_fields_valid("", std::nullopt, "a@b.com"));

    EXPECT_EQ(rc::format_recipient({"a@b.com", "Jane Doe"}), "Jane Doe <a@b.com>");
    EXPECT_EQ(rc::format_recipient({"a@b.com", "Doe, Jane"}), "\"Doe, Jane\" <a@b.com>");
    EXPECT_EQ(rc::format_recipient({"a@b.com", "J. Doe"}), "\"J. Doe\" <a@b.com>");
    EXPECT_EQ(rc::format_recipient({"a@b.com", "a  b"}), "\"a  b\" <a@b.com>");
    EXPECT_EQ(rc::format_recipient({"a@b.com", "x\\\"y"}), "\"x\\\\\\\"y\" <a@b.com>");
    EXPECT_EQ(rc::format_recipient({"a@b.com", ""}), "a@b.com");
    EXPECT_EQ(rc::format_recipient({"a@b.com", std::nullopt}), "a@b.com");
}
