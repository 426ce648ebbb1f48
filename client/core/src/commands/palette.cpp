#include "parvex_client/commands/palette.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <tuple>

namespace parvex_client::commands {
namespace {

bool all_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool white_space(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

// The code points of valid UTF-8; a broken sequence reads as U+FFFD so that it never matches a
// real letter by accident.
std::u32string code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto size = static_cast<std::int32_t>(s.size());
    std::int32_t i = 0;
    while (i < size) {
        UChar32 c = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
        U8_NEXT(bytes, i, size, c);
#pragma GCC diagnostic pop
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::vector<std::u32string> words_of(std::string_view s) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (const char32_t c : code_points(s)) {
        if (white_space(static_cast<UChar32>(c))) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}


template <typename View>
bool tail_equal(View a, std::size_t from_a, View b, std::size_t from_b) {
    if (from_a > a.size() || from_b > b.size())
        return from_a >= a.size() && from_b >= b.size();
    return a.substr(from_a) == b.substr(from_b);
}

// One character added, missing, replaced, or two neighbours swapped.
template <typename View>
bool one_typo(View w, View v) {
    const std::size_t a = w.size();
    const std::size_t c = v.size();
    const std::size_t shorter = std::min(a, c);
    std::size_t e = 0;
    while (e < shorter && w[e] == v[e])
        ++e;
    if (e == shorter)
        return a != c;
    if (c < a)
        return tail_equal(v, e, w, e + 1);
    if (c > a)
        return tail_equal(v, e + 1, w, e);
    if (tail_equal(v, e + 1, w, e + 1))
        return true;
    return e + 1 < a && v[e] == w[e + 1] && v[e + 1] == w[e] && tail_equal(v, e + 2, w, e + 2);
}

// Views hold characters: bytes of ASCII text, or code points.
template <typename View>
std::optional<unsigned> word_score(View w, View v) {
    if (w == v)
        return 0;
    if (v.starts_with(w))
        return 1;
    const std::size_t a = w.size();
    const std::size_t c = v.size();
    if (a > 2 && (a > c ? a - c : c - a) <= 1 && one_typo(w, v))
        return 3;
    if (a < 2)
        return std::nullopt;
    // The letters of w in v, in order.
    std::size_t at = 0;
    std::size_t last = 0;
    for (const auto ch : w) {
        const auto found = v.find(ch, at);
        if (found == View::npos)
            return std::nullopt;
        last = found;
        at = found + 1;
    }
    const std::size_t gap = last + 1 - a;
    if (gap > std::max<std::size_t>(a, 4))
        return std::nullopt;
    return static_cast<unsigned>(gap + 5);
}

template <typename View>
std::optional<unsigned> words_match(const std::vector<View>& text_words,
                                    const std::vector<View>& query_words) {
    if (text_words.empty())
        return std::nullopt;
    unsigned total = 4;
    for (const auto& w : query_words) {
        std::optional<unsigned> best;
        for (const auto& v : text_words) {
            const auto score = word_score(w, v);
            if (score && (!best || *score < *best))
                best = score;
            if (best == 0u)
                break;
        }
        if (!best)
            return std::nullopt;
        total += *best;
    }
    return total;
}

// Splits ASCII text at white space into views of it, reusing `out`.
void ascii_split(std::string_view s, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && ascii_space(s[i]))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && !ascii_space(s[i]))
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
}

std::optional<unsigned> word_match(std::string_view t, std::string_view q) {
    if (all_ascii(t) && all_ascii(q)) {
        // The common case allocates nothing once the buffers have grown.
        thread_local std::vector<std::string_view> text_words;
        thread_local std::vector<std::string_view> query_words;
        ascii_split(t, text_words);
        ascii_split(q, query_words);
        return words_match(text_words, query_words);
    }
    const auto text_words = words_of(t);
    const auto query_words = words_of(q);
    std::vector<std::u32string_view> text_views(text_words.begin(), text_words.end());
    std::vector<std::u32string_view> query_views(query_words.begin(), query_words.end());
    return words_match(text_views, query_views);
}

}  // namespace

PaletteChoice PaletteChoice::make(unsigned number, std::string title, icons::IconName icon,
                                  MailCommand command) {
    PaletteChoice choice;
    choice.id = "command:" + std::to_string(number);
    choice.title = std::move(title);
    choice.command = std::move(command);
    choice.icon = icon;
    return choice;
}

DialogPlace picker_dialog_place(bool commands, double width, double height) {
    if (commands)
        return {std::min(0.13 * height, 120.0), std::min(width - 40, 600.0)};
    return {std::min(0.16 * height, 155.0), std::min(width - 40, 580.0)};
}

std::string palette_fold(std::string_view text) {
    if (all_ascii(text)) {
        std::size_t begin = 0;
        std::size_t end = text.size();
        while (begin < end && ascii_space(text[begin]))
            ++begin;
        while (end > begin && ascii_space(text[end - 1]))
            --end;
        std::string out(text.substr(begin, end - begin));
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::int32_t begin = 0;
    std::int32_t end = u.length();
    while (begin < end && white_space(u.char32At(begin)))
        begin = u.moveIndex32(begin, 1);
    while (end > begin) {
        const std::int32_t before = u.moveIndex32(end, -1);
        if (!white_space(u.char32At(before)))
            break;
        end = before;
    }
    std::string out;
    u.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}

namespace {

// The folded text in a reused buffer: no allocation for ASCII text once it has grown.
std::string_view fold_into(std::string_view text, std::string& buffer) {
    if (!all_ascii(text)) {
        buffer = palette_fold(text);
        return buffer;
    }
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && ascii_space(text[begin]))
        ++begin;
    while (end > begin && ascii_space(text[end - 1]))
        --end;
    buffer.assign(text.substr(begin, end - begin));
    for (char& ch : buffer) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return buffer;
}

}  // namespace

std::optional<unsigned> palette_query_score(std::string_view text, std::string_view query) {
    thread_local std::string buffer;
    const std::string_view t = fold_into(text, buffer);
    if (t == query)
        return 0;
    if (t.starts_with(query))
        return 1;
    if (query.empty() || t.find(query) != std::string::npos)
        return 2;
    return word_match(t, query);
}

std::vector<PaletteChoice> filter_palette_choices(std::vector<PaletteChoice> choices,
                                                  std::string_view query) {
    const std::string q = palette_fold(query);
    struct Kept {
        std::size_t position;
        unsigned score;
        std::size_t section;  // index into `sections`
    };
    struct Section {
        std::string_view name;
        unsigned best;
        std::size_t first;
    };
    std::vector<Kept> kept;
    kept.reserve(choices.size());
    std::vector<Section> sections;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& choice = choices[i];
        std::optional<unsigned> score;
        if (q.empty()) {
            score = choice.quiet ? 100u : 0u;
        } else {
            score = palette_query_score(choice.title, q);
            for (const auto keyword : choice.keywords) {
                if (score == 0u)
                    break;
                const auto s = palette_query_score(keyword, q);
                if (s && (!score || *s < *score))
                    score = s;
            }
        }
        if (!score)
            continue;
        // About a dozen sections: a linear search is the cheap one.
        auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const Section& s) { return s.name == choice.section; });
        if (section == sections.end()) {
            sections.push_back({choice.section, *score, i});
            section = std::prev(sections.end());
        } else {
            section->best = std::min(section->best, *score);
        }
        kept.push_back({i, *score, static_cast<std::size_t>(section - sections.begin())});
    }
    const auto key = [&](const Kept& k) {
        const auto& section = sections[k.section];
        return std::make_tuple(q.empty() && choices[k.position].quiet, section.best, section.first,
                               k.score, k.position);
    };
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Kept& a, const Kept& b) { return key(a) < key(b); });
    std::vector<PaletteChoice> out;
    out.reserve(kept.size());
    for (const auto& k : kept)
        out.push_back(std::move(choices[k.position]));
    return out;
}

}  // namespace parvex_client::commands
