#include "parvex_diagnostics/redact.hpp"
#include "parvex_diagnostics/diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace parvex_diagnostics;

struct Case {
    std::string input;
    std::string expected;
};

TEST(SanitizeValue, FreeTextTable) {
    const std::string letters300(300, 'a');
    const Case cases[] = {
        {"   \t\n ", ""},
        {"a\tb\n\nc   d", "a b c d"},
        {"ctl\x01here\x7f"
         "end",
         "ctl here end"},
        {"C1 \xC2\x85 and \xC2\x9F gone", "C1 and gone"},
        {"nbsp\xC2\xA0"
         "and\xE3\x80\x80ideographic",
         "nbsp and ideographic"},
        {letters300, std::string(240, 'a') + "..."},
        {std::string(240, 'b'), std::string(240, 'b')},
        {"Authorization: Bearer abc.def", "Authorization: Bearer [redacted]"},
        {"BEARER x y", "Bearer [redacted] y"},
        {"bearer Bearer ya29.short", "Bearer [redacted] ya29.short"},
        {"ends with bearer", "ends with Bearer"},
        {"mail <alice@example.com>, next", "mail [redacted] next"},
        {"\"bob@mail.example.org\";", "[redacted]"},
        {"@handle user@ local@host x@.com a@b@c.d end@dot.com.",
         "@handle user@ local@host x@.com a@b@c.d end@dot.com."},
        {"ya29.abcdefg ya29.abcdef", "[redacted] ya29.abcdef"},
        {"1//abcdefghi '1//abcdefgh'", "[redacted] '1//abcdefgh'"},
        {"1//abcdefgh", "1//abcdefgh"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_value(c.input, std::nullopt), c.expected) << c.input;
    }
}

TEST(SanitizeValue, RedactsBeforeCuttingSoNoPartOfASecretEscapes) {
    // The address and the token straddle the 240-byte mark: judged on the cut-off text they
    // would pass as harmless words.
    std::string pad(230, 'p');
    EXPECT_EQ(sanitize_value(pad + " someone@example.com", std::nullopt), pad + " [redacted...");
    EXPECT_EQ(sanitize_value(pad + " ya29.a0AfH6SMBxyz-long-token", std::nullopt),
              pad + " [redacted...");
    EXPECT_EQ(sanitize_value(pad + " Bearer abcdefghijk", std::nullopt), pad + " Bearer [r...");
    pad.resize(225);
    // Word order stays intact; a long tail is still cut with "...".
    std::string long_text = pad + " x@example.com " + std::string(50, 'q');
    std::string out = sanitize_value(long_text, std::nullopt);
    EXPECT_EQ(out.substr(0, 237), pad + " [redacted] ");
    EXPECT_TRUE(out.ends_with("..."));
    EXPECT_EQ(out.size(), 243u);
    // A multi-byte character is never split.
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xC3\xA9";  // 200 bytes of é
    wide += std::string(39, 'z') + "\xC3\xA9\xC3\xA9";
    std::string cut = sanitize_value(wide, std::nullopt);
    EXPECT_EQ(cut, wide.substr(0, 241) + "...");
}

TEST(SanitizeValue, HomeFolderBecomesTilde) {
    EXPECT_EQ(sanitize_value("open /home/alice/Mail/x.eml failed", "/home/alice"),
              "open ~/Mail/x.eml failed");
    // Replaced before the cut: the user name never shows in part.
    std::string pad(230, 'p');
    EXPECT_EQ(sanitize_value(pad + " /home/alice/file", "/home/alice"), pad + " ~/file");
    EXPECT_EQ(sanitize_value("/x/y", std::nullopt), "/x/y");
}

TEST(FieldNames, RedactedNamesAndSuffixes) {
    for (std::string n : {"body", "Subject", "user_email", "reply_to", "x_refresh_token", "PATH",
                          "client_secret", "file_name", "Authorization"}) {
        EXPECT_TRUE(is_redacted_field_name(n)) << n;
    }
    for (std::string n :
         {"subjects", "photo", "tokens", "account_id", "category", "toggle", "_x"}) {
        EXPECT_FALSE(is_redacted_field_name(n)) << n;
    }
}

TEST(RedactingVisitor, FieldsBecomeTheirRedactedForms) {
    std::vector<std::string> categories{"app", "rpc", "default"};
    RedactingVisitor v(&categories);
    v.record_pair("message", FieldValue("sync\tstarted for a@b.co"));
    v.record_pair("Subject", FieldValue("Quarterly numbers"));
    v.record_pair("subjects", FieldValue("two  words"));
    v.record_pair("count", FieldValue(42));
    v.record_pair("delta", FieldValue(-7));
    v.record_pair("ok", FieldValue(true));
    v.record_pair("Account_ID", FieldValue(" acct-1 "));
    v.record_pair("account_id", FieldValue("acct-1"));
    v.record_pair("category", FieldValue("rpc"));
    v.record_pair("count", FieldValue(std::uint64_t{43}));  // replaced where it stands
    EXPECT_EQ(v.message, "sync started for [redacted]");
    EXPECT_EQ(v.category, "rpc");
    ASSERT_EQ(v.fields.size(), 8u);
    EXPECT_EQ(v.fields[0], (std::pair<std::string, std::string>{"Subject", "[redacted]"}));
    EXPECT_EQ(v.fields[1].second, "two words");
    EXPECT_EQ(v.fields[2], (std::pair<std::string, std::string>{"count", "43"}));
    EXPECT_EQ(v.fields[3].second, "-7");
    EXPECT_EQ(v.fields[4].second, "true");
    EXPECT_EQ(v.fields[5].second, "acct-1");
    EXPECT_EQ(v.fields[6].second.size(), 12u);
    EXPECT_EQ(v.fields[6].second.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(v.fields[7].second, "rpc");

    RedactingVisitor unknown(&categories);
    unknown.record_pair("category", FieldValue("handoff"));
    EXPECT_FALSE(unknown.category);
    EXPECT_EQ(unknown.fields[0].second, "handoff");
}

TEST(Pseudonym, StableWithinARunDifferentUnderAnotherKey) {
    EXPECT_EQ(account_pseudonym("acct-42"), account_pseudonym("  acct-42\t"));
    EXPECT_NE(account_pseudonym("acct-42"), account_pseudonym("acct-43"));
    PseudonymKey a{};
    PseudonymKey b{};
    b[0] = 1;
    EXPECT_NE(pseudonym_with_key(a, "acct-42"), pseudonym_with_key(b, "acct-42"));
    EXPECT_EQ(pseudonym_with_key(a, "acct-42"), pseudonym_with_key(a, " acct-42 "));
    // Two keys made one after the other differ (they are random, not clock-derived).
    auto k1 = pseudonym_key();
    auto k2 = pseudonym_key();
    ASSERT_TRUE(k1 && k2);
    EXPECT_NE(*k1, *k2);
}

}  // namespace
