// A Gmail search on the server, one page at a time: search_list lists a page of matching
// conversations (at most 10), search_read reads their metadata all at once (members of
// GmailClient, client.hpp). Callers keep the next page token between calls; conversations that
// are gone (404, or drafts only) are left out of the page without an error.
#pragma once

#include "parvex_gmail/client.hpp"

#include <parvex_model/mail.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_gmail::search {

inline constexpr std::size_t kPageSize = 10;
inline constexpr std::string_view kPageTooLargeMessage =
    "Gmail exceeded the requested page size. Loading paused.";

struct SearchList {
    std::vector<std::string> ids;  // in Gmail's order
    std::optional<std::string> next_page_token;
};

struct SearchPage {
    std::vector<parvex_model::mail::Thread> threads;  // metadata, one per distinct id still there
    std::vector<std::string> ids;                     // left empty by the metadata reads
    std::optional<std::string> next_page_token;
};

}  // namespace parvex_gmail::search
