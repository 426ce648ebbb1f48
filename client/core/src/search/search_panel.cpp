#include "parvex_client/search/search_panel.hpp"

#include <algorithm>
#include <charconv>

#include "parvex_client/search/query.hpp"

namespace parvex_client::search {
namespace {

std::string panel_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

bool panel_starts(std::string_view token, std::string_view prefix) {
    return token.size() >= prefix.size() && panel_lower(token.substr(0, prefix.size())) == prefix;
}

std::string panel_join(const std::vector<std::string_view>& tokens) {
    std::string out;
    for (const auto token : tokens) {
        if (!out.empty())
            out += ' ';
        out += token;
    }
    return out;
}

std::optional<std::string_view> first_match(QuickFilter filter, std::string_view effective) {
    for (const auto token : query_tokens(effective)) {
        if (filter_matches(filter, token))
            return token;
    }
    return std::nullopt;
}

}  // namespace

RowKey PanelRow::key() const {
    switch (kind) {
        case RowKey::Kind::Recent:
            return {kind, recent};
        case RowKey::Kind::Person:
            return {kind, panel_lower(person.email)};
        case RowKey::Kind::Conversation:
            return {kind, conversation.id};
        case RowKey::Kind::Search:
            break;
    }
    return {RowKey::Kind::Search, {}};
}

Chosen PanelRow::chosen() const {
    switch (kind) {
        case RowKey::Kind::Recent:
            return {Chosen::Kind::Recall, recent, {}};
        case RowKey::Kind::Person:
            return {Chosen::Kind::Person, {}, person};
        case RowKey::Kind::Conversation:
            return {Chosen::Kind::Conversation, conversation.id, {}};
        case RowKey::Kind::Search:
            break;
    }
    return {};
}

std::string_view filter_token(QuickFilter filter) {
    switch (filter) {
        case QuickFilter::From:
            return "from:";
        case QuickFilter::Attachments:
            return "has:attachment";
        case QuickFilter::Unread:
            return "is:unread";
        case QuickFilter::NewerThan:
            return "newer_than:30d";
    }
    return {};
}

bool filter_matches(QuickFilter filter, std::string_view token) {
    switch (filter) {
        case QuickFilter::From:
            return panel_starts(token, "from:");
        case QuickFilter::Attachments:
            return panel_lower(token) == "has:attachment";
        case QuickFilter::Unread:
            return panel_lower(token) == "is:unread";
        case QuickFilter::NewerThan:
            return panel_starts(token, "newer_than:");
    }
    return false;
}

void SearchPanel::reset() {
    highlighted.reset();
    people = {};
    conversations = {};
    known_people.clear();
}

std::vector<PanelRow> SearchPanel::rows(int phase, std::string_view text,
                                        const std::vector<std::string>& recent) const {
    std::vector<PanelRow> out;
    if (phase == 1) {
        for (const auto& r : recent) {
            PanelRow row;
            row.kind = RowKey::Kind::Recent;
            row.recent = r;
            out.push_back(std::move(row));
        }
    } else if (phase == 2) {
        out.push_back(PanelRow{});
        // Suggestions found for another text are never shown.
        if (people.first == text) {
            for (std::size_t i = 0; i < people.second.size() && i < 3; ++i) {
                PanelRow row;
                row.kind = RowKey::Kind::Person;
                row.person = people.second[i];
                out.push_back(std::move(row));
            }
        }
        if (conversations.first == text) {
            for (std::size_t i = 0; i < conversations.second.size() && i < 3; ++i) {
                PanelRow row;
                row.kind = RowKey::Kind::Conversation;
                row.conversation = conversations.second[i];
                out.push_back(std::move(row));
            }
        }
    }
    return out;
}

std::size_t SearchPanel::highlighted_index(const std::vector<PanelRow>& rows) const {
    if (!highlighted || rows.empty())
        return 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key() == *highlighted)
            return i;
    }
    return 0;
}

bool SearchPanel::move_highlight(const std::vector<PanelRow>& rows, int step) {
    if (rows.empty())
        return false;
    const auto last = static_cast<std::ptrdiff_t>(rows.size()) - 1;
    const auto at = std::clamp(static_cast<std::ptrdiff_t>(highlighted_index(rows)) + step,
                               std::ptrdiff_t{0}, last);
    highlighted = rows[static_cast<std::size_t>(at)].key();
    return true;
}

Chosen SearchPanel::chosen(const std::vector<PanelRow>& rows) const {
    const auto i = highlighted_index(rows);
    if (i < rows.size())
        return rows[i].chosen();
    return {};
}

PanelOutcome SearchPanel::activate(const Chosen& chosen, bool by_mouse, std::string_view field) {
    PanelOutcome out;
    switch (chosen.kind) {
        case Chosen::Kind::Recall:
            out.field = chosen.text;
            out.events.push_back({PanelEvent::Kind::Submit, true});
            break;
        case Chosen::Kind::Person: {
            auto tokens = query_tokens(field);
            const std::string added = "from:" + chosen.person.email;
            if (!tokens.empty() && panel_starts(tokens.back(), "from:")) {
                // The address being typed is replaced.
                tokens.pop_back();
            } else {
                // The plain words were the lookup; an earlier sender gives way.
                std::erase_if(
                    tokens, [](std::string_view t) { return !is_operator(t) || is_from_token(t); });
            }
            tokens.push_back(added);
            known_people[panel_lower(chosen.person.email)] = chosen.person;
            out.field = panel_join(tokens) + " ";
            out.focus_field = true;
            out.events.push_back({PanelEvent::Kind::Submit, false});
            break;
        }
        case Chosen::Kind::Conversation: {
            PanelEvent e;
            e.kind = PanelEvent::Kind::OpenConversation;
            e.thread_id = chosen.text;
            e.by_mouse = by_mouse;
            out.events.push_back(std::move(e));
            break;
        }
        case Chosen::Kind::Search:
            out.events.push_back({PanelEvent::Kind::Submit, true});
            break;
    }
    return out;
}

PanelOutcome SearchPanel::toggle_filter(QuickFilter filter, std::string_view effective,
                                        std::string_view field) const {
    PanelOutcome out;
    const bool on = first_match(filter, effective).has_value();
    if (on) {
        PanelEvent e;
        e.kind = PanelEvent::Kind::ClearFilter;
        e.filter = filter;
        out.events.push_back(e);
    }
    auto tokens = query_tokens(field);
    std::erase_if(tokens, [&](std::string_view t) { return filter_matches(filter, t); });
    if (!on)
        tokens.push_back(filter_token(filter));
    out.field = panel_join(tokens);
    if (filter == QuickFilter::From && !on) {
        // The address is typed right after "from:".
        out.focus_field = true;
        return out;
    }
    out.events.push_back({PanelEvent::Kind::Submit, false});
    return out;
}

void SearchPanel::people_found(std::string text, std::vector<SuggestedPerson> found) {
    for (const auto& person : found)
        known_people[panel_lower(person.email)] = person;
    people = {std::move(text), std::move(found)};
}

std::string SearchPanel::filter_label(QuickFilter filter, std::string_view effective) const {
    const auto token = first_match(filter, effective);
    switch (filter) {
        case QuickFilter::From: {
            if (!token)
                return "From";
            auto address = token->substr(5);
            while (!address.empty() && address.front() == '"')
                address.remove_prefix(1);
            while (!address.empty() && address.back() == '"')
                address.remove_suffix(1);
            if (auto it = known_people.find(panel_lower(address));
                it != known_people.end() && it->second) {
                const auto& name = it->second->name;
                const auto start = name.find_first_not_of(" \t\r\n");
                if (start != std::string::npos) {
                    const auto end = name.find_first_of(" \t\r\n", start);
                    return "From: " + name.substr(start, end == std::string::npos
                                                             ? std::string::npos
                                                             : end - start);
                }
            }
            return "From: " + std::string(address);
        }
        case QuickFilter::Attachments:
            return "Attachments";
        case QuickFilter::Unread:
            return "Unread";
        case QuickFilter::NewerThan: {
            if (!token)
                return "Last 30 days";
            const std::string_view rest = token->substr(11);
            const std::string other = "Newer than " + std::string(rest);
            if (rest.empty())
                return other;
            const char unit_char = static_cast<char>(
                rest.back() >= 'A' && rest.back() <= 'Z' ? rest.back() - 'A' + 'a' : rest.back());
            const char* unit = unit_char == 'd'   ? "day"
                               : unit_char == 'm' ? "month"
                               : unit_char == 'y' ? "year"
                                                  : nullptr;
            if (!unit)
                return other;
            std::string_view digits = rest.substr(0, rest.size() - 1);
            if (!digits.empty() && digits.front() == '+')
                digits.remove_prefix(1);
            if (digits.empty())
                return other;
            std::uint32_t n = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (ec != std::errc() || end != digits.data() + digits.size())
                return other;
            if (n == 1)
                return std::string("Last ") + unit;
            return "Last " + std::to_string(n) + " " + unit + "s";
        }
    }
    return {};
}

}  // namespace parvex_client::search
