#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvex_model/search.hpp"

namespace parvex_model::search {
namespace {

using Tokens = std::vector<std::string>;

TEST(TokenizeQuery, CutsAtUnicodeWhiteSpaceAndKeepsQuotedRuns) {
    struct Case {
        std::string query;
        Tokens tokens;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\n\u00a0\u3000", {}},
        {"a  b\tc", {"a", "b", "c"}},
        {"subject:\"big plan\" x", {"subject:\"big plan\"", "x"}},
        {"\"a b\"c d", {"\"a b\"c", "d"}},
        {"ab\"cd ef", {"ab\"cd", "ef"}},  // no later quote: an ordinary character
        {"\"one two\" \"three", {"\"one two\"", "\"three"}},
        {"x\u2003y", {"x", "y"}},
        {"\u200by", {"\u200by"}},  // zero-width space is not white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokenize_query(c.query), c.tokens) << c.query;
}

TEST(SearchDate, AcceptsTheDateOperatorForms) {
    const std::int64_t now = 1'800'000'000'000;
    struct Case {
        std::string token;
        std::optional<DateFilter> want;
    };
    const std::vector<Case> cases = {
        {"after:2024-01-05", DateFilter{DateBound::After, 1'704'441'600'000}},
        {"after:2024/01-05", DateFilter{DateBound::After, 1'704'441'600'000}},
        {"after:2024-1-5", std::nullopt},
        {"after:2023-02-29", std::nullopt},
        {"before:2024-02-29", DateFilter{DateBound::Before, 19'782 * kDayMs + kDateOffsetMs}},
        {"before:1700000000", DateFilter{DateBound::Before, 1'700'000'000'000}},
        {"before:999999999999", DateFilter{DateBound::Before, 999'999'999'999'000}},
        {"before:1234567890123", std::nullopt},
        {"after:", std::nullopt},
        {"newer_than:7d", DateFilter{DateBound::After, now - 604'800'000}},
        {"newer_than:9999d", DateFilter{DateBound::After, now - 9999 * kDayMs}},
        {"newer_than:0d", std::nullopt},
        {"newer_than:10000d", std::nullopt},
        {"newer_than:7", std::nullopt},
        {"newer_than:d", std::nullopt},
        {"newer_than:07d", std::nullopt},
        {"newer_than:1wd", std::nullopt},
        {"AFTER:2024-01-05", std::nullopt},
        {"since:2024-01-05", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search_date(c.token, now), c.want) << c.token;
}

TEST(DaysFromCivil, CountsFromTheEpochAndRefusesImpossibleDates) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(days_from_civil(2000, 2, 29), 11'016);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
    EXPECT_EQ(days_from_civil(1600, 1, 1), -135'140);
    EXPECT_EQ(days_from_civil(1970, 13, 1), std::nullopt);
    EXPECT_EQ(days_from_civil(1970, 0, 1), std::nullopt);
    EXPECT_EQ(days_from_civil(1970, 1, 0), std::nullopt);
    EXPECT_EQ(days_from_civil(1900, 2, 29), std::nullopt);
    EXPECT_EQ(days_from_civil(2023, 4, 31), std::nullopt);
    // Far-out years must not overflow silently.
    EXPECT_EQ(days_from_civil(std::numeric_limits<std::int64_t>::max(), 12, 1), std::nullopt);
    EXPECT_EQ(days_from_civil(std::numeric_limits<std::int64_t>::min(), 1, 1), std::nullopt);
}

TEST(ExactAddress, NormalisesOneAddressAndRefusesAnythingElse) {
    struct Case {
        std::string text;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {"  \"Ann.Lee@Example.COM\" ", "ann.lee@example.com"},
        {"a+b_c!#$%&'/=?^`|~.-@x.y-z.org", "a+b_c!#$%&'/=?^`|~.-@x.y-z.org"},
        {"ann lee@example.com", std::nullopt},
        {"ann(lee)@example.com", std::nullopt},
        {"j\u00f6rg@example.com", std::nullopt},
        {"a@b@example.com", std::nullopt},
        {"@example.com", std::nullopt},
        {"ann@example", std::nullopt},
        {"ann@example.com.", std::nullopt},
        {"ann@.example.com", std::nullopt},
        {"ann@example..com", std::nullopt},
        {"ann@ex_ample.com", std::nullopt},
        {"ann", std::nullopt},
        {"\"\"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exact_address(c.text), c.want) << c.text;
}

TEST(SearchFilterClassify, ClassifiesTermsInOrder) {
    const std::int64_t now = 1'000 * kDayMs;
    using F = SearchFilter;
    struct Case {
        std::string token;
        SearchFilter want;
    };
    const std::vector<Case> cases = {
        {"\"from:ann@x.com\"", F::of(F::Text, "from:ann@x.com")},
        {"from:ann@x.com", F::of(F::FromAddress, "ann@x.com")},
        {"from:\"ann@x.com\"", F::of(F::FromAddress, "ann@x.com")},
        {"from:ann", F::of(F::From, "ann")},
        {"from:", F::of(F::From, "")},
        {"subject:", F::of(F::Subject, "")},
        {"subject:\"big plan\"", F::of(F::Subject, "big plan")},
        {"is:unread", F::of(F::Unread)},
        {"is:starred", F::of(F::Starred)},
        {"has:attachment", F::of(F::HasAttachment)},
        {"is:un\"read", F::of(F::Unread)},
        {"newer_than:1d", F::date_filter(DateBound::After, now - kDayMs)},
        {"ab:c", F::of(F::Text, "ab:c")},
        {"\u00e9t\u00e9", F::of(F::Text, "\u00e9t\u00e9")},
        {"label:work", F::of(F::Text, "label:work")},
        {"\"", F::of(F::Text, "")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::classify(c.token, now), c.want) << c.token;
}

TEST(SearchTerms, LowercasesAndEnforcesBothLimits) {
    auto terms = search_terms("Hello \"BIG Plan\" \u0130X \u03a3\u03a3");
    ASSERT_TRUE(terms.ok());
    EXPECT_EQ(*terms, (Tokens{"hello", "\"big plan\"", "i\u0307x", "\u03c3\u03c2"}));

    // The character limit counts scalar values, not bytes.
    EXPECT_TRUE(search_terms(std::string(4096, 'a')).ok());
    auto too_long = search_terms(std::string(4097, 'a'));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), SearchTermsError::TooLong);
    std::string wide;
    for (int i = 0; i < 4096; ++i)
        wide += "\u00e9";
    EXPECT_TRUE(search_terms(wide).ok());
    EXPECT_FALSE(search_terms(wide + "\u00e9").ok());

    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += "w ";
    EXPECT_EQ(search_terms(hundred)->size(), 100u);
    auto too_many = search_terms(hundred + "w");
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error(), SearchTermsError::TooManyTerms);

    EXPECT_EQ(message(SearchTermsError::TooLong), "Use a shorter search, up to 4,096 characters.");
    EXPECT_EQ(message(SearchTermsError::TooManyTerms), "Use a shorter search, up to 100 terms.");
    EXPECT_TRUE(search_terms("")->empty());
}

TEST(QueryTokens, SplitsPrefixesSuffixesAndOperators) {
    using K = QueryToken::Kind;
    const auto kinds = [](const Tokens& terms) {
        std::vector<K> out;
        for (const auto& t : query_tokens(terms))
            out.push_back(t.kind);
        return out;
    };
    EXPECT_EQ(kinds({"-(is:unread", "or", "is:starred)"}),
              (std::vector<K>{K::Not, K::Open, K::Term, K::Or, K::Term, K::Close}));
    EXPECT_EQ(kinds({"{is:unread", "is:starred}"}),
              (std::vector<K>{K::OpenAny, K::Term, K::Term, K::CloseAny}));
    EXPECT_EQ(kinds({"a", "and", "b", "|", "c", "||"}),
              (std::vector<K>{K::Term, K::Term, K::Or, K::Term, K::Term}));
    EXPECT_EQ(kinds({"--", "(", "-)}", ""}),
              (std::vector<K>{K::Not, K::Not, K::Open, K::Not, K::Close, K::CloseAny}));
    EXPECT_EQ(kinds({"x)}"}), (std::vector<K>{K::Term, K::Close, K::CloseAny}));

    const Tokens terms = {"\"big plan\")", "a-b"};
    const auto tokens = query_tokens(terms);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].text, "\"big plan\")");
    EXPECT_EQ(tokens[1].text, "a-b");
}

}  // namespace
}  // namespace parvex_model::search
