// The search side of a list row: which text explains why a conversation matched a search (its
// excerpt) and which words the row highlights. Used by the rows of search lists and of the
// search field's conversation suggestions.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <parvex_model/mail.hpp>

namespace parvex_rpc::rpc::queries {

// What the store cut from a message body for the query: the message it came from (none when it
// was not cut from a body) and the text.
using StoredExcerpt = std::pair<std::optional<std::string>, std::string>;

// The excerpt of a conversation row for a non-empty query: the stored match, else a sender
// match, else the filters the query names, else a subject or snippet match, else the snippet
// marked as a Gmail or a downloaded match. `terms` are the query's highlight terms; the result
// is not cut yet.
std::string row_excerpt(const parvex_model::mail::Thread& thread, const std::string& query,
                        const std::vector<std::string>& terms, const StoredExcerpt* stored,
                        bool remote_results);

// The highlight words of a row: the terms, then every longer word around an occurrence of a
// term in the row's (cut) subject, excerpt and sender name, lowercased, each once.
std::vector<std::string> row_highlights(const std::vector<std::string>& terms,
                                        const std::string& subject, const std::string& excerpt,
                                        const std::string& from);

}  // namespace parvex_rpc::rpc::queries
