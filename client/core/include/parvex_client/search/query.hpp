// How the client reads a search query for its own display and suggestions (the engine parses
// queries for the search itself): tokens split at white space outside double quotes, operator
// tokens ("from:", "is:unread" …), the text people are looked up by, and the sender address of a
// recent search.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_client::search {

// The tokens of `text` in order (slices of it). A double quote flips an in-quotes state and stays
// in its token; Unicode white space outside quotes ends a token; empty tokens are dropped.
std::vector<std::string_view> query_tokens(std::string_view text);
// One leading "-" dropped, a ":" preceded by one or more ASCII letters or underscores.
bool is_operator(std::string_view token);
// Starts with "from:" (ASCII letter case ignored); a leading "-" makes it false.
bool is_from_token(std::string_view token);
// The text the panel looks people up by: the address being typed after a last "from:", else the
// plain words when no sender is chosen yet; none when there is nothing to look up.
std::optional<std::string> people_query(std::string_view text);
// The address of a recent search that is exactly one "from:" token with a plausible address.
std::optional<std::string_view> sender_recent(std::string_view text);

}  // namespace parvex_client::search
