#include <gtest/gtest.h>

#include "parvex_client/composer/recipients.hpp"

namespace recipients_test {
using namespace parvex_client::composer;

struct ListCase {
    const char* text;
    std::vector<ParsedRecipient> want;  // empty: not a valid list
};

TEST(RecipientParsing, ListsAreAcceptedOnlyWhole) {
    const ListCase cases[] = {
        {"a@b.co", {{"a@b.co", std::nullopt}}},
        {"Ann  Lee <ann@x.org>", {{"ann@x.org", "Ann Lee"}}},
        {"\"Lee, Ann\" <ann@x.org>", {{"ann@x.org", "Lee, Ann"}}},
        {"(c1) Ann (c2) <ann (c3) @ x.org> (c4)", {{"ann@x.org", "Ann"}}},
        {"a@b.co, Bo <bo@c.de>", {{"a@b.co", std::nullopt}, {"bo@c.de", "Bo"}}},
        {"J. Smith <j@x.org>", {}},    // unquoted dot in a name
        {"Lee, Ann <ann@x.org>", {}},  // unquoted comma splits into a nameless entry
        {"\"J. Smith\" <j@x.org>", {{"j@x.org", "J. Smith"}}},
        {"a@b.co,", {}},
        {",a@b.co", {}},
        {"a@b.co,,c@d.ef", {}},
        {"Ann", {}},
        {"a@b.co\nc@d.ef", {}},  // a line break is never a valid list
        {"a@localhost", {}},
        {"a@b.", {}},
        {"a.@b.co", {}},
        {"a@[10.0.0.1]", {{"a@[10.0.0.1]", std::nullopt}}},
        {"a@[10.0.0.256]", {}},
        {"a@[010.0.0.1]", {}},
        {"a@[example]", {}},
        {"\"a b\"@x.org", {}},  // the unquoted address holds a space
        {"\"ab\"@x.org", {{"ab@x.org", std::nullopt}}},
        {"a\xE2\x80\x8B"
         "b@x.org",
         {}},  // zero-width space
        {"a\xC2\xAD"
         "b@x.org",
         {}},  // soft hyphen
        {"a\xE2\x80\x8E"
         "b@x.org",
         {}},  // direction mark
        {"j\xC3\xBC"
         "rgen@m\xC3\xBC"
         "nchen.de",
         {{"j\xC3\xBC"
           "rgen@m\xC3\xBC"
           "nchen.de",
           std::nullopt}}},
        {"   ", {}},
        {"\"unterminated <a@b.co>", {}},
        {"(open comment a@b.co", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_recipients_lenient(c.text), c.want) << c.text;
}

TEST(RecipientParsing, SegmentsSplitOnlyOutsideQuotesCommentsAndAngles) {
    struct Case {
        const char* text;
        std::vector<Segment> want;
    };
    const Case cases[] = {
        {"", {{"", true}}},
        {"a,b", {{"a", true}, {"b", true}}},
        {"\"Lee, A\" <a@b.co>,c", {{"\"Lee, A\" <a@b.co>", true}, {"c", true}}},
        {"<a,b>", {{"<a,b>", true}}},
        {"(x,y),z", {{"(x,y)", true}, {"z", true}}},
        {"\"open, b", {{"\"open, b", false}}},
        {"[1,2", {{"[1,2", false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan_segments(c.text, U",", false), c.want) << c.text;
    // Typed text: tabs and line breaks inside a quote become spaces; ";" splits too.
    EXPECT_EQ(scan_segments("\"a\tb\";c\nd", U",;\n\r", true),
              (std::vector<Segment>{{"\"a b\"", true}, {"c", true}, {"d", true}}));
}

TEST(RecipientParsing, HeadersBecomeChips) {
    auto exact = RecipientList::parse("Ann <a@x.org>,  b@y.org");
    EXPECT_TRUE(exact.exact);
    ASSERT_EQ(exact.chips.size(), 2u);
    EXPECT_EQ(exact.chips[0].raw, "Ann <a@x.org>");
    EXPECT_EQ(exact.chips[1].raw, "b@y.org");
    EXPECT_EQ(exact.chips[0].name, "Ann");

    auto doubled = RecipientList::parse("a@x.org,, b@y.org,");
    EXPECT_FALSE(doubled.exact);
    EXPECT_TRUE(doubled.has_empty_entry);
    ASSERT_EQ(doubled.chips.size(), 2u);
    EXPECT_TRUE(doubled.chips[1].address);

    auto invalid = RecipientList::parse("a@x.org, nobody");
    ASSERT_EQ(invalid.chips.size(), 2u);
    EXPECT_FALSE(invalid.chips[1].address);
    EXPECT_FALSE(invalid.ends_open);

    auto open = RecipientList::parse("a@x.org, \"Lee");
    EXPECT_TRUE(open.ends_open);

    EXPECT_TRUE(RecipientList::parse(" \t ").chips.empty());
}

TEST(RecipientParsing, TypedAndCommittedInput) {
    struct Case {
        const char* text;
        bool commit;
        std::optional<EntryOutcome> want;
    };
    const Case cases[] = {
        {"a@x.org,", false, EntryOutcome{{"a@x.org"}, ""}},
        {"a@x.org;", false, EntryOutcome{{"a@x.org"}, ""}},
        {"nobody,", false, EntryOutcome{{"nobody"}, ""}},
        {"a@x.org b@y.org", false, EntryOutcome{{"a@x.org"}, "b@y.org"}},
        {"a@x.org b@y.org", true, EntryOutcome{{"a@x.org", "b@y.org"}, ""}},
        {"a@x.org", false, std::nullopt},
        {"a@x.org", true, EntryOutcome{{"a@x.org"}, ""}},
        {"  ", false, EntryOutcome{{}, ""}},
        {"Ann ", false, std::nullopt},
        {"nobody", true, std::nullopt},
        {"  nobody", true, EntryOutcome{{}, "nobody"}},
        {"\"Lee, A", false, std::nullopt},
        {"a@x.org, Ann ", false, EntryOutcome{{"a@x.org"}, "Ann "}},
        {"a@x.org\nb@y.org c@z.org", true, EntryOutcome{{"a@x.org", "b@y.org", "c@z.org"}, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(interpret_input(c.text, c.commit), c.want) << c.text << " commit=" << c.commit;
}

TEST(RecipientParsing, SpaceSeparatedAddresses) {
    EXPECT_EQ(split_space_addresses("a@x.org  b@y.org"),
              (std::vector<std::string>{"a@x.org", "b@y.org"}));
    EXPECT_EQ(split_space_addresses("Ann a@x.org"), (std::vector<std::string>{"Ann a@x.org"}));
    EXPECT_EQ(split_space_addresses("a@x.org"), (std::vector<std::string>{"a@x.org"}));
}

TEST(RecipientParsing, FormatRecipientQuotesOnlyWhenNeeded) {
    struct Case {
        const char* name;
        const char* want;
    };
    const Case cases[] = {
        {"", "a@x.org"},
        {"  ", "a@x.org"},
        {"Ann", "Ann <a@x.org>"},
        {"Ann Lee", "Ann Lee <a@x.org>"},
        {"J\xC3\xBC"
         "rgen",
         "J\xC3\xBC"
         "rgen <a@x.org>"},
        {"A. Lee", "\"A. Lee\" <a@x.org>"},
        {"Lee, Ann", "\"Lee, Ann\" <a@x.org>"},
        {"Ann  Lee", "\"Ann  Lee\" <a@x.org>"},
        {"Ann \"Al\" Lee", "\"Ann \\\"Al\\\" Lee\" <a@x.org>"},
        {"back\\slash", "\"back\\\\slash\" <a@x.org>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_recipient(c.name, "a@x.org"), c.want) << c.name;
    // What it writes reads back as the same mailbox.
    const auto back = parse_recipients_lenient(format_recipient("Lee, \"Al\"", "a@x.org"));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "Lee, \"Al\"");
}

TEST(RecipientParsing, TrimAndOneLine) {
    EXPECT_EQ(trim_ascii("\t a b \r\n"), "a b");
    EXPECT_EQ(trim_ascii("\fa"), "\fa");
    EXPECT_EQ(one_line("a\r\n\nb\rc"), "a b c");
    EXPECT_EQ(one_line(" a \n"), " a ");
}

}  // namespace recipients_test
