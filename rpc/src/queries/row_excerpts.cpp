// Row excerpts and highlight words of search lists.
#include "parvex_rpc/row_excerpts.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include <parvex_model/unicode_text.hpp>

namespace parvex_rpc::rpc::queries {

namespace {

namespace ut = parvex_model::unicode_text;
using parvex_model::mail::Thread;

bool excerpt_contains_any(const std::string& lowered, const std::vector<std::string>& terms) {
    return std::any_of(terms.begin(), terms.end(), [&](const std::string& term) {
        return !term.empty() && lowered.find(term) != std::string::npos;
    });
}

bool excerpt_has_attachment(const Thread& thread) {
    return std::any_of(thread.messages.begin(), thread.messages.end(), [](const auto& m) {
        return std::any_of(m.attachments.begin(), m.attachments.end(),
                           [](const auto& a) { return !a.embedded; });
    });
}

// Code points of a text with the byte offset where each starts.
struct ExcerptChar {
    std::size_t at;
    char32_t c;
};

std::vector<ExcerptChar> excerpt_chars(std::string_view text) {
    std::vector<ExcerptChar> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        const char32_t c = ut::next_char(text, i);
        out.push_back({at, c});
        if (i <= at)  // never stall on a malformed byte
            i = at + 1;
    }
    return out;
}

// Appends the whole words around the occurrences of `term` in `lowered` that are longer than it.
void widen_occurrences(const std::string& lowered, const std::string& term,
                       std::vector<std::string>& words) {
    const auto chars = excerpt_chars(lowered);
    auto index_at = [&](std::size_t byte) {
        auto it = std::lower_bound(chars.begin(), chars.end(), byte,
                                   [](const ExcerptChar& ch, std::size_t b) { return ch.at < b; });
        return static_cast<std::size_t>(it - chars.begin());
    };
    std::size_t from = 0;
    while (from <= lowered.size()) {
        const std::size_t found = lowered.find(term, from);
        if (found == std::string::npos)
            break;
        const std::size_t end = found + term.size();
        std::size_t first = index_at(found);
        std::size_t last = index_at(end);  // one past the occurrence
        while (first > 0 && ut::is_alphanumeric(chars[first - 1].c))
            --first;
        while (last < chars.size() && ut::is_alphanumeric(chars[last].c))
            ++last;
        const std::size_t begin_byte = first < chars.size() ? chars[first].at : lowered.size();
        const std::size_t end_byte = last < chars.size() ? chars[last].at : lowered.size();
        std::string word = lowered.substr(begin_byte, end_byte - begin_byte);
        if (word != term && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(std::move(word));
        from = end;
    }
}

}  // namespace

std::string row_excerpt(const Thread& thread, const std::string& query,
                        const std::vector<std::string>& terms, const StoredExcerpt* stored,
                        bool remote_results) {
    // 1. What the store cut from a message body; an older message names its sender.
    if (stored != nullptr) {
        if (stored->first && !thread.messages.empty() && thread.messages.back().id != *stored->first) {
            for (const auto& m : thread.messages) {
                if (m.id == *stored->first)
                    return "Earlier \u00b7 " + m.from + ": " + stored->second;
            }
        }
        return stored->second;
    }
    // 2. A sender whose name or address holds a term.
    for (const auto& m : thread.messages) {
        if (excerpt_contains_any(ut::lowercase(m.from + " " + m.email), terms))
            return "From " + m.from + " <" + m.email + ">";
    }
    // 3. The filters the query names (exact, case-sensitive operators).
    std::vector<std::string_view> filters;
    if (query.find("has:attachment") != std::string::npos && excerpt_has_attachment(thread))
        filters.push_back("Has attachment");
    if (query.find("after:") != std::string::npos || query.find("before:") != std::string::npos ||
        query.find("newer_than:") != std::string::npos)
        filters.push_back("Date match");
    if (query.find("is:unread") != std::string::npos)
        filters.push_back("Unread");
    if (query.find("is:starred") != std::string::npos)
        filters.push_back("Starred");
    if (!filters.empty()) {
        std::string out;
        for (const auto& f : filters) {
            out += f;
            out += " \u00b7 ";
        }
        return out + thread.snippet;
    }
    // 4. The subject or the snippet holds a term.
    if (excerpt_contains_any(ut::lowercase(thread.subject + " " + thread.snippet), terms))
        return thread.snippet;
    // 5. Found where the row cannot show why.
    return (remote_results ? "Gmail match \u00b7 " : "Downloaded match \u00b7 ") + thread.snippet;
}

std::vector<std::string> row_highlights(const std::vector<std::string>& terms,
                                        const std::string& subject, const std::string& excerpt,
                                        const std::string& from) {
    if (terms.empty())
        return {};
    std::vector<std::string> words = terms;
    for (const std::string* text : {&subject, &excerpt, &from}) {
        const std::string lowered = ut::lowercase(*text);
        for (const auto& raw : terms) {
            const std::string term = ut::lowercase(raw);
            if (term.empty())
                continue;
            widen_occurrences(lowered, term, words);
        }
    }
    return words;
}

}  // namespace parvex_rpc::rpc::queries
