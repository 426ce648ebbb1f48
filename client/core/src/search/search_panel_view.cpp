#include "parvex_client/search/search_panel_view.hpp"

#include <algorithm>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/kit/dates.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_client/search/query.hpp"

namespace parvex_client::search {
namespace {

std::string panel_view_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

SuggestionItem panel_heading(std::string text) {
    SuggestionItem h;
    h.kind = SuggestionItem::Kind::Heading;
    h.title = std::move(text);
    return h;
}

const char* row_heading(RowKey::Kind kind) {
    switch (kind) {
        case RowKey::Kind::Person:
            return "People";
        case RowKey::Kind::Conversation:
            return "Conversations";
        default:
            return nullptr;
    }
}

SuggestionItem panel_suggestion(const SearchPanel& panel, const PanelRow& row, std::size_t i,
                                std::string_view typed, double now) {
    SuggestionItem item;
    item.row = i;
    switch (row.kind) {
        case RowKey::Kind::Recent: {
            item.kind = SuggestionItem::Kind::Recent;
            item.id = "recent-search-" + std::to_string(i);
            item.title = row.recent;
            item.label = row.recent;
            if (auto sender = sender_recent(row.recent)) {
                item.sender = true;
                const auto it = panel.known_people.find(panel_view_lower(*sender));
                const bool named =
                    it != panel.known_people.end() && it->second && !it->second->name.empty();
                item.title = named ? it->second->name : std::string(*sender);
                item.detail = named ? std::string(*sender) : std::string();
                item.label = item.title;
            }
            break;
        }
        case RowKey::Kind::Search:
            item.kind = SuggestionItem::Kind::Search;
            item.id = "search-all";
            item.title = std::string(typed);
            item.label = "Search all mail for \u201c" + std::string(typed) + "\u201d";
            break;
        case RowKey::Kind::Person: {
            item.kind = SuggestionItem::Kind::Person;
            item.id = "search-person-" + std::to_string(i);
            const bool named = !row.person.name.empty();
            item.title = named ? row.person.name : row.person.email;
            item.detail = named ? row.person.email : std::string();
            item.label = item.title;
            item.count = std::to_string(row.person.conversations) +
                         (row.person.conversations == 1 ? " conversation" : " conversations");
            break;
        }
        case RowKey::Kind::Conversation: {
            item.kind = SuggestionItem::Kind::Conversation;
            item.id = "search-conversation-" + std::to_string(i);
            const auto& hit = row.conversation;
            item.title =
                rpc::trim_unicode(hit.subject).empty() ? std::string("(No subject)") : hit.subject;
            item.label = item.title;
            const auto date = static_cast<double>(hit.date);
            item.detail = hit.from + " \u00b7 " +
                          (kit::dates::same_day(date, now) ? kit::dates::stamp(date)
                                                           : kit::dates::date_label(false, date));
            break;
        }
    }
    return item;
}

}  // namespace

SearchPanelModel search_panel_model(const app::MailApp& app, double now) {
    SearchPanelModel m;
    const int phase = app.search_phase();
    if (phase == 0)
        return m;
    const auto& panel = app.search.panel;
    const std::string typed(rpc::trim_unicode(app.search.query));
    if (phase == 1 || phase == 2) {
        m.face = SearchPanelModel::Face::Suggestions;
        const auto rows = app.search_panel_rows();
        const auto highlighted = panel.highlighted_index(rows);
        if (phase == 1) {
            auto recent = panel_heading("Recent");
            recent.clear = !rows.empty();
            m.items.push_back(std::move(recent));
            if (rows.empty()) {
                SuggestionItem none;
                none.kind = SuggestionItem::Kind::NoRecent;
                none.title = "No recent searches";
                m.items.push_back(std::move(none));
            }
        }
        const char* last = nullptr;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const char* h = row_heading(rows[i].kind);
            if (h && (!last || std::string_view(h) != last))
                m.items.push_back(panel_heading(h));
            last = h;
            auto item = panel_suggestion(panel, rows[i], i, typed, now);
            item.highlighted = i == highlighted;
            m.items.push_back(std::move(item));
        }
        return m;
    }
    m.face = SearchPanelModel::Face::Filters;
    const std::string effective = app.effective_search_query();
    static constexpr const char* kChipIds[] = {"search-filter-from", "search-filter-attachments",
                                               "search-filter-unread", "search-filter-recent"};
    const auto tokens = query_tokens(effective);
    for (std::size_t i = 0; i < kQuickFilters.size(); ++i) {
        const auto filter = kQuickFilters[i];
        FilterChip chip;
        chip.filter = filter;
        chip.id = kChipIds[i];
        chip.active = std::any_of(tokens.begin(), tokens.end(),
                                  [&](std::string_view t) { return filter_matches(filter, t); });
        chip.label = panel.filter_label(filter, effective);
        chip.accessible = chip.active ? "Remove " + chip.label : chip.label;
        m.chips.push_back(std::move(chip));
    }
    if (app.snapshot && app.snapshot->search_state.query == effective) {
        const auto& state = app.snapshot->search_state;
        if (state.status == "limited") {
            m.incomplete = true;
            m.note = std::string(rpc::trim_unicode(state.message.value_or("")));
            m.retry = true;
        } else if (state.status == "offline" || state.status == "error") {
            m.retry = true;
        }
    }
    const auto* list = app.current_list_snapshot();
    const std::uint64_t total = list ? list->total : 0;
    m.count =
        std::to_string(total) + (total == 1 ? " result" : " results") + (m.retry ? " \u00b7" : "");
    return m;
}

}  // namespace parvex_client::search
