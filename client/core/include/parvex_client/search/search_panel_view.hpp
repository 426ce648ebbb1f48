// What the search panel under the field shows in one frame, read from MailApp: the recent
// searches while nothing is typed, the suggestions while a new query is typed (with their section
// headings), and the results bar (quick-filter chips, the count, Gmail's search health) once the
// typed query is the one shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/search/search_panel.hpp"

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::search {

struct SuggestionItem {
    enum class Kind : std::uint8_t { Heading, NoRecent, Recent, Search, Person, Conversation };
    Kind kind = Kind::Heading;
    std::string id;      // the element id ("recent-search-0", "search-all" …); empty for headings
    std::string label;   // the accessible label
    std::string title;   // heading text, query, name or address, subject
    std::string detail;  // address beside a name; "from · date" of a conversation
    std::string count;   // a person's conversations
    bool clear = false;  // the Recent heading carries "Clear"
    bool highlighted = false;
    bool sender = false;  // a recent search of one sender: drawn with an avatar
    std::size_t row = 0;  // the index among the panel's rows
    friend bool operator==(const SuggestionItem&, const SuggestionItem&) = default;
};

struct FilterChip {
    QuickFilter filter = QuickFilter::From;
    std::string id;
    std::string label;
    std::string accessible;
    bool active = false;
    friend bool operator==(const FilterChip&, const FilterChip&) = default;
};

struct SearchPanelModel {
    enum class Face : std::uint8_t { None, Suggestions, Filters };
    Face face = Face::None;
    std::vector<SuggestionItem> items;
    std::vector<FilterChip> chips;
    std::string count;  // "12 results", with " ·" when Gmail can be asked again
    bool incomplete = false;
    std::string note;  // the tooltip of "may be incomplete"
    bool retry = false;
    friend bool operator==(const SearchPanelModel&, const SearchPanelModel&) = default;
};

// `now` in milliseconds since the epoch (conversations of today show their time).
SearchPanelModel search_panel_model(const app::MailApp& app, double now);

}  // namespace parvex_client::search
