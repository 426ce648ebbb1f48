#include "parvex_model/search.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "parvex_model/unicode_text.hpp"

namespace parvex_model::search {

namespace ut = parvex_model::unicode_text;

namespace {

bool is_ascii_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool all_ascii_digits(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

bool is_ascii_letter_or_digit(char c) noexcept {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string without_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '"')
            out.push_back(c);
    }
    return out;
}

// Parses up to twelve ASCII digits; the caller has checked them.
std::int64_t parse_digits(std::string_view digits) noexcept {
    std::int64_t value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

std::optional<std::int64_t> calendar_instant(std::string_view operand) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= operand.size(); ++i) {
        if (i == operand.size() || operand[i] == '-' || operand[i] == '/') {
            pieces.push_back(operand.substr(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() != 3)
        return std::nullopt;
    const std::size_t widths[3] = {4, 2, 2};
    for (std::size_t k = 0; k < 3; ++k) {
        if (pieces[k].size() != widths[k] || !all_ascii_digits(pieces[k]))
            return std::nullopt;
    }
    const auto days = days_from_civil(parse_digits(pieces[0]),
                                      static_cast<std::uint32_t>(parse_digits(pieces[1])),
                                      static_cast<std::uint32_t>(parse_digits(pieces[2])));
    if (!days)
        return std::nullopt;
    return *days * kDayMs + kDateOffsetMs;
}

}  // namespace

std::vector<std::string> tokenize_query(std::string_view query) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < query.size()) {
        std::size_t next = i;
        if (ut::is_white_space(ut::next_char(query, next))) {
            i = next;
            continue;
        }
        std::string token;
        while (i < query.size()) {
            next = i;
            const char32_t c = ut::next_char(query, next);
            if (ut::is_white_space(c))
                break;
            if (c == '"') {
                const std::size_t close = query.find('"', next);
                if (close != std::string_view::npos) {
                    token.append(query.substr(i, close + 1 - i));
                    i = close + 1;
                    continue;
                }
            }
            token.append(query.substr(i, next - i));
            i = next;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

SearchFilter SearchFilter::date_filter(DateBound bound, std::int64_t instant) {
    SearchFilter filter;
    filter.kind = Date;
    filter.date = DateFilter{bound, instant};
    return filter;
}

SearchFilter SearchFilter::of(Kind kind, std::string text) {
    SearchFilter filter;
    filter.kind = kind;
    filter.text = std::move(text);
    return filter;
}

SearchFilter SearchFilter::classify(std::string_view token, std::int64_t now_ms) {
    if (!token.empty() && token.front() == '"' && token.back() == '"') {
        return of(Text, without_quotes(token));
    }
    std::string t = without_quotes(token);
    if (auto date = search_date(t, now_ms))
        return date_filter(date->bound, date->instant);
    if (t == "has:attachment")
        return of(HasAttachment);
    if (t == "is:unread")
        return of(Unread);
    if (t == "is:starred")
        return of(Starred);
    if (ut::char_count(t) < 5)
        return of(Text, std::move(t));
    const std::string_view view = t;
    if (view.starts_with("from:")) {
        const std::string_view rest = view.substr(5);
        if (auto address = exact_address(rest))
            return of(FromAddress, std::move(*address));
        return of(From, std::string(rest));
    }
    if (view.starts_with("subject:"))
        return of(Subject, std::string(view.substr(8)));
    return of(Text, std::move(t));
}

std::optional<DateFilter> search_date(std::string_view token, std::int64_t now_ms) {
    constexpr std::string_view kNewerThan = "newer_than:";
    if (token.starts_with(kNewerThan)) {
        if (token.size() <= kNewerThan.size() || !token.ends_with('d'))
            return std::nullopt;
        const std::string_view digits =
            token.substr(kNewerThan.size(), token.size() - kNewerThan.size() - 1);
        if (digits.empty() || digits.size() > 4 || digits.front() == '0' ||
            !all_ascii_digits(digits)) {
            return std::nullopt;
        }
        return DateFilter{DateBound::After, now_ms - parse_digits(digits) * kDayMs};
    }
    DateBound bound;
    std::string_view operand;
    if (token.starts_with("before:")) {
        bound = DateBound::Before;
        operand = token.substr(7);
    } else if (token.starts_with("after:")) {
        bound = DateBound::After;
        operand = token.substr(6);
    } else {
        return std::nullopt;
    }
    if (!operand.empty() && operand.size() <= 12 && all_ascii_digits(operand)) {
        return DateFilter{bound, parse_digits(operand) * 1000};
    }
    if (auto instant = calendar_instant(operand))
        return DateFilter{bound, *instant};
    return std::nullopt;
}

std::optional<std::int64_t> days_from_civil(std::int64_t year, std::uint32_t month,
                                            std::uint32_t day) {
    if (month < 1 || month > 12 || day == 0)
        return std::nullopt;
    static constexpr std::uint32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const std::uint32_t length = (month == 2 && leap) ? 29 : kLengths[month - 1];
    if (day > length)
        return std::nullopt;

    std::int64_t y = year;
    if (month <= 2 && __builtin_sub_overflow(year, 1, &y))
        return std::nullopt;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = month;
    const std::int64_t doy = (153 * (month <= 2 ? m + 9 : m - 3) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t result = 0;
    if (__builtin_mul_overflow(era, std::int64_t{146097}, &result) ||
        __builtin_add_overflow(result, doe - 719468, &result)) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> exact_address(std::string_view text) {
    std::string_view trimmed = ut::trim(text);
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
        trimmed = trimmed.substr(1, trimmed.size() - 2);
    }
    std::string lowered = ut::lowercase(trimmed);
    const std::size_t at = lowered.find('@');
    if (at == std::string::npos || at == 0)
        return std::nullopt;
    constexpr std::string_view kLocalExtra = "!#$%&'+/=?^_`|~.-";
    for (std::size_t i = 0; i < at; ++i) {
        const char c = lowered[i];
        if (!is_ascii_letter_or_digit(c) && kLocalExtra.find(c) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    const std::string_view domain = std::string_view(lowered).substr(at + 1);
    if (domain.find('.') == std::string_view::npos)
        return std::nullopt;
    std::size_t label_len = 0;
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i == domain.size() || domain[i] == '.') {
            if (label_len == 0)
                return std::nullopt;
            label_len = 0;
            continue;
        }
        if (!is_ascii_letter_or_digit(domain[i]) && domain[i] != '-')
            return std::nullopt;
        ++label_len;
    }
    return lowered;
}

std::string_view message(SearchTermsError error) noexcept {
    switch (error) {
        case SearchTermsError::TooLong:
            return "Use a shorter search, up to 4,096 characters.";
        case SearchTermsError::TooManyTerms:
            return "Use a shorter search, up to 100 terms.";
    }
    return {};
}

parvex_base::Result<std::vector<std::string>, SearchTermsError> search_terms(
    std::string_view query) {
    // Fewer than 32 bytes cannot hold more than 4096 characters; skip the count.
    if (query.size() >= 32 && ut::char_count(query) > kMaxQueryChars) {
        return parvex_base::Err{SearchTermsError::TooLong};
    }
    std::vector<std::string> terms = tokenize_query(ut::lowercase(query));
    if (terms.size() > kMaxQueryTerms)
        return parvex_base::Err{SearchTermsError::TooManyTerms};
    return terms;
}

std::vector<QueryToken> query_tokens(const std::vector<std::string>& terms) {
    std::vector<QueryToken> tokens;
    for (const std::string& term : terms) {
        if (term.empty())
            continue;
        std::string_view rest = term;
        if (rest.front() == '"') {
            tokens.push_back({QueryToken::Term, rest});
            continue;
        }
        while (!rest.empty() &&
               (rest.front() == '(' || rest.front() == '-' || rest.front() == '{')) {
            const char c = rest.front();
            tokens.push_back({c == '('   ? QueryToken::Open
                              : c == '-' ? QueryToken::Not
                                         : QueryToken::OpenAny,
                              {}});
            rest.remove_prefix(1);
        }
        if (rest.empty())
            continue;
        std::size_t body_end = rest.size();
        while (body_end > 0 && (rest[body_end - 1] == ')' || rest[body_end - 1] == '}'))
            --body_end;
        const std::string_view body = rest.substr(0, body_end);
        const std::string_view trailing = rest.substr(body_end);
        if (body == "|" || body == "or") {
            tokens.push_back({QueryToken::Or, {}});
        } else if (!body.empty() && body != "and") {
            tokens.push_back({QueryToken::Term, body});
        }
        for (char c : trailing) {
            tokens.push_back({c == ')' ? QueryToken::Close : QueryToken::CloseAny, {}});
        }
    }
    return tokens;
}

// ---------------------------------------------------------------------------------------------
// Evaluation.

Answer answer_and(Answer a, Answer b) noexcept {
    if (a == Answer::No || b == Answer::No)
        return Answer::No;
    if (a == Answer::Yes)
        return b;
    return Answer::Unknown;
}

Answer answer_or(Answer a, Answer b) noexcept {
    if (a == Answer::Yes || b == Answer::Yes)
        return Answer::Yes;
    if (a == Answer::No)
        return b;
    return Answer::Unknown;
}

Answer answer_not(Answer a) noexcept {
    switch (a) {
        case Answer::Yes:
            return Answer::No;
        case Answer::No:
            return Answer::Yes;
        case Answer::Unknown:
            break;
    }
    return Answer::Unknown;
}

namespace {

Answer from_bool(bool b) noexcept {
    return b ? Answer::Yes : Answer::No;
}

bool contains_label(const mail::LabelIds& labels, std::string_view label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

constexpr std::string_view kRecipientBreaks = ",;<>\"'()";

// Lowercases `text` and cuts it at white space and the recipient punctuation.
bool recipient_listed(std::string_view text, std::string_view address) {
    const std::string lower = ut::lowercase(text);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= lower.size();) {
        std::size_t next = i;
        bool cut = i == lower.size();
        if (!cut) {
            const char32_t c = ut::next_char(lower, next);
            cut =
                ut::is_white_space(c) ||
                (c < 0x80 && kRecipientBreaks.find(static_cast<char>(c)) != std::string_view::npos);
        }
        if (cut) {
            if (std::string_view(lower).substr(start, i - start) == address)
                return true;
            if (i == lower.size())
                break;
            start = next;
        }
        i = next;
    }
    return false;
}

std::string_view strip_grouping(std::string_view term) {
    while (!term.empty() && (term.front() == '(' || term.front() == '-' || term.front() == '{')) {
        term.remove_prefix(1);
    }
    while (!term.empty() && (term.back() == ')' || term.back() == '}'))
        term.remove_suffix(1);
    return term;
}

}  // namespace

std::vector<std::string> named_labels(std::string_view value, const LabelDirectory& directory) {
    while (!value.empty() && value.front() == '"')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == '"')
        value.remove_suffix(1);
    std::vector<std::string> ids;
    for (const auto& label : directory) {
        const std::string id = ut::lowercase(label.id);
        const std::string name = ut::lowercase(label.name);
        std::string dashed = name;
        std::replace_if(
            dashed.begin(), dashed.end(), [](char c) { return c == ' ' || c == '/'; }, '-');
        if (value == id || value == name || value == dashed)
            ids.push_back(label.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QueryParser::QueryParser(const std::vector<QueryToken>& tokens, const mail::Message& message,
                         const mail::LabelIds& effective_labels, const LabelDirectory& directory)
    : tokens_(tokens), message_(message), labels_(effective_labels), directory_(directory) {}

bool QueryParser::has(std::string_view label) const {
    return contains_label(labels_, label);
}

std::optional<Answer> QueryParser::sequence() {
    Answer result = Answer::Yes;
    std::size_t items = 0;
    bool failed = false;
    while (!at_end()) {
        const auto kind = tokens_[position_].kind;
        if (kind == QueryToken::Close || kind == QueryToken::CloseAny || kind == QueryToken::Or) {
            break;
        }
        // Every item is parsed, so that a later malformed one still fails the sequence.
        const auto item = one();
        if (!item) {
            failed = true;
            break;
        }
        result = answer_and(result, *item);
        ++items;
    }
    if (failed || items == 0)
        return std::nullopt;
    return result;
}

std::optional<Answer> QueryParser::any() {
    if (at_end())
        return std::nullopt;
    auto result = sequence();
    if (!result)
        return std::nullopt;
    while (!at_end() && tokens_[position_].kind == QueryToken::Or) {
        ++position_;
        if (at_end())
            return std::nullopt;
        const auto next = sequence();
        if (!next)
            return std::nullopt;
        result = answer_or(*result, *next);
    }
    return result;
}

std::optional<Answer> QueryParser::one() {
    if (at_end())
        return std::nullopt;
    const QueryToken& token = tokens_[position_++];
    switch (token.kind) {
        case QueryToken::Not: {
            const auto inner = one();
            if (!inner)
                return std::nullopt;
            return answer_not(*inner);
        }
        case QueryToken::Open: {
            const auto inner = any();
            if (!inner || at_end() || tokens_[position_].kind != QueryToken::Close) {
                return std::nullopt;
            }
            ++position_;
            return inner;
        }
        case QueryToken::OpenAny: {
            Answer result = Answer::No;
            for (;;) {
                if (at_end())
                    return std::nullopt;
                if (tokens_[position_].kind == QueryToken::CloseAny) {
                    ++position_;
                    return result;
                }
                const auto item = one();
                if (!item)
                    return std::nullopt;
                result = answer_or(result, *item);
            }
        }
        case QueryToken::Term:
            return evaluate(token.text);
        case QueryToken::Close:
        case QueryToken::CloseAny:
        case QueryToken::Or:
            break;
    }
    return std::nullopt;
}

Answer QueryParser::evaluate(std::string_view t) const {
    if (t == "is:read")
        return from_bool(!has("UNREAD"));
    if (t == "is:unread")
        return from_bool(has("UNREAD"));
    if (t == "is:starred")
        return from_bool(has("STARRED"));
    if (t == "is:important")
        return from_bool(has("IMPORTANT"));
    if (t == "in:anywhere")
        return Answer::Yes;
    if (t == "in:inbox")
        return term("inbox");
    if (t == "in:spam")
        return term("spam");
    if (t == "in:trash")
        return term("trash");
    if (t.starts_with("from:")) {
        if (const auto address = exact_address(t.substr(5))) {
            return from_bool(exact_address(message_.email) == address);
        }
        return Answer::Unknown;
    }
    if (t.starts_with("to:")) {
        if (const auto address = exact_address(t.substr(3)))
            return recipient(*address);
        return Answer::Unknown;
    }
    if (t.starts_with("label:"))
        return term(t.substr(6));
    return Answer::Unknown;
}

Answer QueryParser::recipient(const std::string& address) const {
    if (address.find_first_of(kRecipientBreaks) != std::string::npos)
        return Answer::Unknown;
    if (recipient_listed(message_.to, address))
        return Answer::Yes;
    if (message_.cc && recipient_listed(*message_.cc, address))
        return Answer::Yes;
    // A sent message may have had blind-copy recipients that are not kept.
    return has("SENT") ? Answer::Unknown : Answer::No;
}

Answer QueryParser::term(std::string_view value) const {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSystem = {{
        {"spam", "SPAM"},
        {"inbox", "INBOX"},
        {"trash", "TRASH"},
        {"unread", "UNREAD"},
        {"starred", "STARRED"},
        {"important", "IMPORTANT"},
    }};
    for (const auto& [name, id] : kSystem) {
        if (value == name)
            return from_bool(has(id));
    }
    const auto ids = named_labels(value, directory_);
    if (ids.size() != 1)
        return Answer::Unknown;
    return from_bool(has(ids.front()));
}

Answer search_membership(const mail::Thread& thread, std::string_view query,
                         const LabelDirectory& directory) {
    auto terms = search_terms(query);
    if (!terms.ok())
        return Answer::Unknown;
    const bool spam_and_trash_count =
        std::any_of(terms->begin(), terms->end(), [](const std::string& term) {
            const std::string_view t = strip_grouping(term);
            return t == "in:spam" || t == "in:trash" || t == "label:spam" || t == "in:anywhere" ||
                   t == "label:trash";
        });
    const auto tokens = query_tokens(*terms);
    Answer result = Answer::No;
    for (const auto& message : thread.messages) {
        const auto& labels = message.effective_labels(thread.labels);
        if (!spam_and_trash_count &&
            (contains_label(labels, "SPAM") || contains_label(labels, "TRASH"))) {
            continue;
        }
        QueryParser parser(tokens, message, labels, directory);
        const auto answer = parser.any();
        if (answer && parser.at_end()) {
            result = answer_or(result, *answer);
        } else if (result != Answer::Yes) {
            result = Answer::Unknown;
        }
    }
    return result;
}

SearchAnswer search_answer(const mail::Thread& thread, std::string_view query,
                           const LabelDirectory& directory) {
    SearchAnswer answer;
    for (const auto& message : thread.messages) {
        std::vector<std::string> labels = message.effective_labels(thread.labels);
        std::sort(labels.begin(), labels.end());
        labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
        answer.messages.push_back({message.id, std::move(labels)});
    }
    std::sort(answer.messages.begin(), answer.messages.end());

    auto terms = search_terms(query);
    const std::vector<std::string> term_list =
        terms.ok() ? std::move(*terms) : std::vector<std::string>{};
    for (const auto& token : query_tokens(term_list)) {
        if (token.kind != QueryToken::Term || !token.text.starts_with("label:"))
            continue;
        const std::string_view value = token.text.substr(6);
        answer.labels.push_back({std::string(value), named_labels(value, directory)});
    }
    std::sort(answer.labels.begin(), answer.labels.end());
    answer.labels.erase(std::unique(answer.labels.begin(), answer.labels.end()),
                        answer.labels.end());
    return answer;
}

std::vector<std::string> search_highlights(std::string_view query) {
    auto terms = search_terms(query);
    if (!terms.ok())
        return {};
    std::vector<std::string> words;
    for (const auto& term : *terms) {
        const std::string t = without_quotes(term);
        const std::string_view v = t;
        if (v.starts_with("from:")) {
            if (v.size() > 5)
                words.emplace_back(v.substr(5));
        } else if (v.starts_with("subject:")) {
            if (v.size() > 8)
                words.emplace_back(v.substr(8));
        } else if (v.find_first_of("():{}") != std::string_view::npos) {
            continue;
        } else if (v.starts_with('-') || v == "or") {
            continue;
        } else {
            words.push_back(t);
        }
    }
    return words;
}

// ---------------------------------------------------------------------------------------------
// Excerpts.

std::size_t chars_after(std::string_view text, std::size_t position) noexcept {
    std::size_t i = position;
    for (int counted = 0; counted < 200; ++counted) {
        if (i >= text.size())
            return text.size();
        ut::next_char(text, i);
    }
    return i < text.size() ? i : text.size();
}

namespace {

// The lowercased text, with the source character range of every byte of it.
struct LoweredText {
    std::string text;
    std::vector<std::size_t> from;  // per byte: start of the source character
    std::vector<std::size_t> to;    // per byte: end of the source character
};

LoweredText lowered(std::string_view text) {
    LoweredText out;
    out.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = ut::next_char(text, i);
        ut::append_lowercase(out.text, c);
        out.from.resize(out.text.size(), start);
        out.to.resize(out.text.size(), i);
    }
    return out;
}

// The start of the character that ends at byte `i` (> 0).
std::size_t previous_char(std::string_view text, std::size_t i) {
    std::size_t j = i - 1;
    while (j > 0 && i - j < 4 && (static_cast<unsigned char>(text[j]) & 0xC0u) == 0x80u)
        --j;
    std::size_t end = j;
    ut::next_char(text, end);
    return end == i ? j : i - 1;  // a malformed sequence steps back one byte
}

bool white_at(std::string_view text, std::size_t i) {
    std::size_t next = i;
    return i < text.size() && ut::is_white_space(ut::next_char(text, next));
}

// The word around a match: bounded by white space on both sides.
struct Spans {
    std::string_view text;

    std::size_t word_start(std::size_t s) const {
        for (std::size_t i = s; i > 0;) {
            const std::size_t at = previous_char(text, i);
            std::size_t next = at;
            if (ut::is_white_space(ut::next_char(text, next)))
                return i;
            i = at;
        }
        return 0;
    }

    std::size_t word_end(std::size_t e) const {
        for (std::size_t i = e; i < text.size();) {
            std::size_t next = i;
            if (ut::is_white_space(ut::next_char(text, next)))
                return i;
            i = next;
        }
        return text.size();
    }
};

bool line_is_quoted(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        const char32_t c = ut::next_char(line, i);
        if (!ut::is_white_space(c))
            return c == '>';
    }
    return false;
}

struct Match {
    std::size_t s;
    std::size_t e;
};

std::optional<Match> find_match(std::string_view text, const LoweredText& low,
                                const std::string& term) {
    const Spans spans{text};
    std::size_t resume = 0;
    std::size_t line_start = std::string_view::npos;
    std::size_t line_end = 0;
    bool line_quoted = false;
    for (std::size_t at = low.text.find(term); at != std::string::npos;
         at = low.text.find(term, at + term.size())) {
        const std::size_t s = low.from[at];
        const std::size_t e = low.to[at + term.size() - 1];
        if (s < resume)
            continue;
        if (line_start == std::string_view::npos || s < line_start || s > line_end) {
            const std::size_t before = s == 0 ? std::string_view::npos : text.rfind('\n', s - 1);
            line_start = before == std::string_view::npos ? 0 : before + 1;
            const std::size_t after = text.find('\n', s);
            line_end = after == std::string_view::npos ? text.size() : after;
            line_quoted = line_is_quoted(text.substr(line_start, line_end - line_start));
        }
        if (line_quoted) {
            resume = line_end;
            continue;
        }
        const std::size_t ws = spans.word_start(s);
        const std::size_t we = spans.word_end(e);
        const std::string_view span = text.substr(ws, we - ws);
        resume = ut::contains_white_space(span) ? e : we;
        if (span.find('@') != std::string_view::npos ||
            span.find("://") != std::string_view::npos) {
            continue;
        }
        return Match{s, e};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> search_excerpt(std::string_view text,
                                          const std::vector<std::string>& terms) {
    const LoweredText low = lowered(text);
    std::optional<Match> match;
    for (const auto& raw : terms) {
        const std::string term = ut::lowercase(raw);
        if (term.empty())
            continue;
        match = find_match(text, low, term);
        if (match)
            break;
    }
    if (!match)
        return std::nullopt;
    const auto [s, e] = *match;

    // The characters of the window [W, s): W is 48 characters before s, or the text start.
    std::size_t w = s;
    int back = 0;
    while (w > 0 && back < 48) {
        w = previous_char(text, w);
        ++back;
    }

    std::size_t start = 0;
    bool lead = false;
    if (s != 0) {
        std::optional<std::size_t> boundary_end;
        std::optional<std::size_t> first_white;
        for (std::size_t i = w; i < s;) {
            const std::size_t at = i;
            const char32_t c = ut::next_char(text, i);
            char32_t follower = ' ';
            if (i < s) {
                std::size_t peek = i;
                follower = ut::next_char(text, peek);
            }
            if (ut::is_white_space(c) && !first_white)
                first_white = at;
            if (c == '\n' || ((c == '.' || c == '!' || c == '?') && ut::is_white_space(follower))) {
                boundary_end = i;
            }
        }
        if (boundary_end) {
            start = *boundary_end;
        } else if (w != 0) {
            start = first_white.value_or(s);
            lead = true;
        }
    }

    std::size_t end = chars_after(text, start);
    if (end < e) {
        start = s;
        lead = s != 0;
        end = chars_after(text, s);
    }
    std::size_t cut = end;
    if (end != text.size() && end >= e && !white_at(text, end)) {
        for (std::size_t i = e; i < end;) {
            const std::size_t at = i;
            if (ut::is_white_space(ut::next_char(text, i)))
                cut = at;
        }
    }

    std::string body;
    bool pending_space = false;
    const std::string_view part = text.substr(start, cut - start);
    for (std::size_t i = 0; i < part.size();) {
        const std::size_t at = i;
        const char32_t c = ut::next_char(part, i);
        if (ut::is_white_space(c)) {
            pending_space = !body.empty();
            continue;
        }
        if (pending_space)
            body.push_back(' ');
        pending_space = false;
        body.append(part.substr(at, i - at));
    }
    for (;;) {
        const std::string_view b = body;
        if (!b.empty() && std::string_view(",-:;").find(b.back()) != std::string_view::npos) {
            body.pop_back();
        } else if (b.ends_with("\u2013") || b.ends_with("\u2014")) {
            body.resize(body.size() - 3);
        } else {
            break;
        }
    }
    body = std::string(ut::trim(body));

    std::string excerpt;
    if (lead)
        excerpt += "\u2026";
    excerpt += body;
    if (end < text.size())
        excerpt += "\u2026";
    return excerpt;
}

}  // namespace parvex_model::search
