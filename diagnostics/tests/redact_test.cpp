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

TEST(SanitizeValue, HugeValuesAreJudgedOnAWindowWithoutLeaking) {
    // Only a window a little longer than the kept 240 bytes is read; the result for a 50 MiB
    // value is the same as for its beginning, and a secret straddling the cut is still masked.
    const std::string pad(230, 'p');
    std::string huge = pad + " someone@example.com ";
    const std::size_t head = huge.size();
    huge.resize(50u << 20, 'x');
    EXPECT_EQ(sanitize_value(huge, std::nullopt), pad + " [redacted...");
    for (std::size_t i = head; i + 1 < huge.size(); i += 7)
        huge[i] = ' ';
    EXPECT_EQ(sanitize_value(huge, std::nullopt), pad + " [redacted...");

    // Words redacted before the cut shrink the text, so words near the window's end can show.
    // One that runs past the window is judged on its head: masked unless that head is long and
    // holds no at sign or token prefix.
    auto tokens_up_to = [](std::size_t bytes) {
        std::string s;
        while (s.size() + 61 <= bytes)
            s += "ya29." + std::string(55, 'a') + " ";
        s += "ya29." + std::string(bytes - s.size() - 6, 'b') + " ";
        return s;
    };
    struct Tail {
        std::string word;
        std::string hidden;  // never shown
    };
    const Tail tails[] = {
        {"someone.private@example.com", "someone"},
        {"x@example.com/and/more/text", "x@exam"},
        {"ya29.a0AfH6SMBxyzlongtoken", "ya29"},
        {"/home/alice/Mail/file.eml", "/home/al"},
        {std::string(300, 'w'), "wwwww"},  // 14 bytes of it could be the start of an address
    };
    for (const auto& t : tails) {
        std::string value = tokens_up_to(kRedactWindowBytes - 14) + t.word;
        const std::string out = sanitize_value(value, "/home/alice");
        EXPECT_TRUE(out.ends_with("...")) << out;
        EXPECT_EQ(out.find(t.hidden), std::string::npos) << out;
        EXPECT_EQ(out.find("aaaa"), std::string::npos);
    }
    const std::string shown = sanitize_value(tokens_up_to(kRedactWindowBytes - 100) +
                                                 std::string(300, 'w'),
                                             std::nullopt);
    EXPECT_TRUE(shown.ends_with(std::string(20, 'w') + "...")) << shown;
    // A long word that runs past the window is shown cut like any other.
    EXPECT_EQ(sanitize_value(std::string(5000, 'l'), std::nullopt), std::string(240, 'l') + "...");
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
