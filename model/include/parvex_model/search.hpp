// The local search language: cutting queries into tokens and terms, classifying terms into
// filters, the date operators, exact addresses, and evaluating a query against stored mail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/result.hpp"
#include "parvex_model/labels.hpp"
#include "parvex_model/mail.hpp"

namespace parvex_model::search {

// Cuts a query at white space; a double-quoted run (quotes and inner white space included) stays
// inside the current token. A double quote without a later one is an ordinary character.
std::vector<std::string> tokenize_query(std::string_view query);

enum class DateBound : std::uint8_t { After, Before };

struct DateFilter {
    DateBound bound = DateBound::After;
    std::int64_t instant = 0;  // milliseconds since the epoch

    friend bool operator==(const DateFilter&, const DateFilter&) = default;
};

// What one search term asks for.
struct SearchFilter {
    enum Kind : std::uint8_t {
        Date,
        Unread,
        Starred,
        HasAttachment,
        FromAddress,
        From,
        Subject,
        Text,
    };

    Kind kind = Text;
    DateFilter date;   // for Date
    std::string text;  // for FromAddress, From, Subject and Text

    static SearchFilter date_filter(DateBound bound, std::int64_t instant);
    static SearchFilter of(Kind kind, std::string text = {});

    // `token` is expected lowercased; comparisons here are case-sensitive.
    static SearchFilter classify(std::string_view token, std::int64_t now_ms);

    friend bool operator==(const SearchFilter&, const SearchFilter&) = default;
};

inline constexpr std::int64_t kDayMs = 86'400'000;
// A calendar date stands for 08:00 UTC of that day.
inline constexpr std::int64_t kDateOffsetMs = 28'800'000;

// Parses "newer_than:Nd", "after:…" and "before:…" (no case folding).
std::optional<DateFilter> search_date(std::string_view token, std::int64_t now_ms);

// Days since 1970-01-01 of a proleptic Gregorian date, or none for an impossible date.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::uint32_t month,
                                            std::uint32_t day);

// The one exact address a text names (trimmed, outer quotes dropped, lowercased), or none.
std::optional<std::string> exact_address(std::string_view text);

// Why a query cannot be cut into terms.
enum class SearchTermsError : std::uint8_t { TooLong, TooManyTerms };

inline constexpr std::size_t kMaxQueryChars = 4096;
inline constexpr std::size_t kMaxQueryTerms = 100;

// The user-facing text of a terms error.
std::string_view message(SearchTermsError error) noexcept;

// Lowercases the query and cuts it into at most 100 terms; the query may hold at most 4096
// characters.
parvex_base::Result<std::vector<std::string>, SearchTermsError> search_terms(
    std::string_view query);

// One token of the search grammar. A Term refers to text inside the term list it was made from.
struct QueryToken {
    enum Kind : std::uint8_t { Not, Open, Close, OpenAny, CloseAny, Or, Term };

    Kind kind = Term;
    std::string_view text;  // for Term

    friend bool operator==(const QueryToken&, const QueryToken&) = default;
};

std::vector<QueryToken> query_tokens(const std::vector<std::string>& terms);

// A three-valued answer: the stored facts of a message say yes or no, or cannot decide.
enum class Answer : std::uint8_t { No, Yes, Unknown };

Answer answer_and(Answer a, Answer b) noexcept;
Answer answer_or(Answer a, Answer b) noexcept;
Answer answer_not(Answer a) noexcept;

using LabelDirectory = std::vector<labels::MailLabel>;

// The ids of the labels a `label:` value names (by id, by name, or by the name with spaces and
// "/" written as "-"), in ascending byte order.
std::vector<std::string> named_labels(std::string_view value, const LabelDirectory& directory);

// Evaluates the search grammar against one message. A failed parse (a token sequence that does
// not follow the grammar) is none.
class QueryParser {
  public:
    QueryParser(const std::vector<QueryToken>& tokens, const mail::Message& message,
                const mail::LabelIds& effective_labels, const LabelDirectory& directory);

    // disjunction := sequence ("or" sequence)*
    std::optional<Answer> any();
    // item := "-" item | "(" disjunction ")" | "{" item* "}" | term
    std::optional<Answer> one();
    // The value of a label term (the text after "label:").
    Answer term(std::string_view value) const;

    std::size_t position() const noexcept { return position_; }
    bool at_end() const noexcept { return position_ == tokens_.size(); }

  private:
    std::optional<Answer> sequence();
    Answer evaluate(std::string_view term) const;
    Answer recipient(const std::string& address) const;
    bool has(std::string_view label) const;

    const std::vector<QueryToken>& tokens_;
    const mail::Message& message_;
    const mail::LabelIds& labels_;
    const LabelDirectory& directory_;
    std::size_t position_ = 0;
};

// Whether a stored conversation belongs to a query's results, as far as its facts tell.
Answer search_membership(const mail::Thread& thread, std::string_view query,
                         const LabelDirectory& directory);

// The facts a search result rests on.
struct SearchAnswer {
    struct MessageLabels {
        std::string id;
        std::vector<std::string> labels;  // effective labels, sorted and distinct

        friend auto operator<=>(const MessageLabels&, const MessageLabels&) = default;
    };
    struct LabelTerm {
        std::string value;             // the text after "label:"
        std::vector<std::string> ids;  // as named_labels resolves it

        friend auto operator<=>(const LabelTerm&, const LabelTerm&) = default;
    };

    std::vector<MessageLabels> messages;
    std::vector<LabelTerm> labels;

    friend bool operator==(const SearchAnswer&, const SearchAnswer&) = default;
};

SearchAnswer search_answer(const mail::Thread& thread, std::string_view query,
                           const LabelDirectory& directory);

// The words a result row highlights.
std::vector<std::string> search_highlights(std::string_view query);

// The short excerpt around the first acceptable match of the terms, or none.
std::optional<std::string> search_excerpt(std::string_view text,
                                          const std::vector<std::string>& terms);

// The byte index 200 characters after `position`, or the text length when no more follow.
std::size_t chars_after(std::string_view text, std::size_t position) noexcept;

}  // namespace parvex_model::search
