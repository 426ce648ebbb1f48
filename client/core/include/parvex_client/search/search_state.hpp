// The search state of MailApp: what the search field holds, the query in force and the view
// filters of the list.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/search/search_panel.hpp"
#include "parvex_client/window.hpp"

namespace parvex_client::search {

struct SearchState {
    std::string query;      // as typed
    std::string submitted;  // the query last submitted
    bool active = false;    // a search is in force
    bool unread_only = false;
    bool starred_only = false;
    bool attachments_only = false;
    std::optional<std::string> return_folder;  // shown again when the search closes
    bool restoring = false;                    // the view is being restored to a remembered search
    bool filter_menu_open = false;             // the list's filter control shows its menu
    FocusHandle input_focus;                   // the search field
    std::vector<FocusHandle> filter_focus;     // the panel's quick-filter chips, in focus order
    // The suggestion panel under the field, and its lookup of what is typed: raised by every
    // edit, a lookup or answer of another number is stale; the lookup waits for a pause in typing.
    SearchPanel panel;
    std::uint64_t suggest_seq = 0;
    std::optional<std::chrono::steady_clock::time_point> suggest_due;
    std::string suggest_text;
};

}  // namespace parvex_client::search
