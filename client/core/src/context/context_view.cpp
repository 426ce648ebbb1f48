#include "parvex_client/context/context_view.hpp"

#include <algorithm>
#include <set>

#include "parvex_client/sidebar/label_tree.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::context {
namespace {

std::string context_ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view context_trim(std::string_view s) {
    while (!s.empty() && std::string_view(" \t\n\r\v\f").find(s.front()) != std::string_view::npos)
        s.remove_prefix(1);
    while (!s.empty() && std::string_view(" \t\n\r\v\f").find(s.back()) != std::string_view::npos)
        s.remove_suffix(1);
    return s;
}

bool context_same_address(std::string_view a, std::string_view b) {
    return context_ascii_lower(context_trim(a)) == context_ascii_lower(context_trim(b));
}

std::vector<std::string> context_split(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = name.find('/', start);
        parts.emplace_back(name.substr(start, slash == name.npos ? name.npos : slash - start));
        if (slash == name.npos)
            return parts;
        start = slash + 1;
    }
}

std::string context_tail(const std::vector<std::string>& parts, std::size_t depth) {
    const auto from = parts.size() > depth ? parts.size() - depth : 0;
    std::string out;
    for (auto i = from; i < parts.size(); ++i) {
        if (i > from)
            out += '/';
        out += parts[i];
    }
    return out;
}

void context_contact(const ContextInputs& in, ContextView& v) {
    const auto& panel = *in.panel;
    std::optional<ContactView> c;
    if (panel.correspondent && v.recent_current) {
        c = ContactView{panel.correspondent->email, panel.correspondent->name,
                        panel.correspondent->avatar_png};
    } else if (!v.recent_current && in.target && panel.people_account == in.account_id) {
        if (auto it = panel.people.find(*in.target); it != panel.people.end())
            c = ContactView{it->second.second.email, it->second.second.name,
                            it->second.second.avatar_png};
    }
    if (!c && in.list_row && !in.list_row->email.empty())
        c = ContactView{in.list_row->email, in.list_row->from, std::nullopt};
    if (!c)
        return;
    if (in.open_thread) {
        c->avatar_png.reset();
        const auto& messages = in.open_thread->messages;
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            if (context_same_address(it->email, c->email)) {
                c->avatar_png = it->avatar_png;
                break;
            }
        }
    }
    const auto name = context_trim(c->name);
    c->name_shown = !name.empty() && !context_same_address(name, c->email);
    c->copied = panel.copied == c->email;
    v.contact = std::move(c);
}

}  // namespace

std::vector<std::string> label_chip_names(const std::vector<std::string>& names) {
    std::vector<std::vector<std::string>> parts;
    for (const auto& n : names)
        parts.push_back(context_split(n));
    std::vector<std::size_t> depth(names.size(), 1);
    while (true) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < names.size(); ++i)
            keys.push_back(sidebar::lower(context_tail(parts[i], depth[i])));
        bool raised = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            for (std::size_t j = 0; j < names.size(); ++j) {
                if (i != j && keys[i] == keys[j]) {
                    if (depth[i] < parts[i].size()) {
                        ++depth[i];
                        raised = true;
                    }
                    break;
                }
            }
        }
        if (!raised)
            break;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out.push_back(context_tail(parts[i], depth[i]));
    return out;
}

std::string with_search_filter(std::string_view query, std::string_view filter) {
    while (!query.empty() &&
           std::string_view(" \t\n\r\v\f").find(query.back()) != std::string_view::npos)
        query.remove_suffix(1);
    const std::string trimmed(query);
    const bool takes_value = !filter.empty() && (filter.back() == ':' || filter.back() == '"');
    if (!takes_value) {
        std::size_t i = 0;
        while (i < trimmed.size()) {
            const auto start = trimmed.find_first_not_of(" \t\n\r\v\f", i);
            if (start == std::string::npos)
                break;
            const auto end = trimmed.find_first_of(" \t\n\r\v\f", start);
            const auto piece = trimmed.substr(start, end == std::string::npos ? end : end - start);
            if (context_ascii_lower(piece) == context_ascii_lower(filter))
                return trimmed;
            i = end == std::string::npos ? trimmed.size() : end;
        }
    }
    if (context_trim(trimmed).empty())
        return std::string(filter);
    return trimmed + " " + std::string(filter);
}

std::string inbox_unread_text(std::uint64_t count) {
    if (count == 0)
        return "No unread conversations in Inbox.";
    if (count == 1)
        return "1 unread conversation in Inbox";
    return std::to_string(count) + " unread conversations in Inbox";
}

ContextView context_view(const ContextInputs& in) {
    ContextView v;
    const auto& panel = *in.panel;
    v.search_tips = in.search_tips;
    v.target = in.target;
    v.inbox_unread = in.snapshot ? in.snapshot->unread_count : 0;
    v.can_compose = in.can_compose;
    v.can_search = in.can_search;
    v.attachments_expanded = panel.attachments_expanded;
    v.recent_current =
        panel.loaded_key && *panel.loaded_key == ContextKey{in.account_id, in.target};
    if (!in.target)
        return v;
    context_contact(in, v);

    // The other people who wrote, oldest first, without the account's own address.
    if (in.open_thread) {
        const std::string own = in.snapshot ? in.snapshot->address : std::string();
        std::vector<PersonView> people;
        for (const auto& m : in.open_thread->messages) {
            if (!context_trim(own).empty() && context_same_address(own, m.email))
                continue;
            if (std::any_of(people.begin(), people.end(),
                            [&](const auto& p) { return context_same_address(p.email, m.email); }))
                continue;
            people.push_back({m.from, m.email, m.avatar_png});
        }
        if (people.size() >= 2)
            v.people = std::move(people);
        for (const auto& m : in.open_thread->messages) {
            for (const auto& a : m.attachments) {
                if (a.embedded)
                    continue;
                v.attachments.push_back(
                    {m.id, a.id, m.id + ":" + a.id, a.name, a.content_type, a.size});
            }
        }
    }

    // Facts and labels: the list row's, else the open conversation's.
    auto& facts = v.conversation;
    std::vector<std::string> label_ids;
    if (in.list_row) {
        facts.starred = in.list_row->starred;
        facts.muted = in.list_row->muted;
        facts.snoozed_until = in.list_row->snoozed_until;
        facts.reminder = in.list_row->reminder;
        label_ids = in.list_row->labels;
    } else if (in.open_thread) {
        const auto& t = *in.open_thread;
        facts.starred = std::find(t.labels.begin(), t.labels.end(), "STARRED") != t.labels.end();
        facts.muted = t.muted.value_or(false);
        facts.snoozed_until = t.snoozed_until;
        facts.reminder = t.reminder;
        label_ids = t.labels;
    }
    facts.can_label = in.can_label;
    facts.can_star = in.can_star;
    facts.can_mute = in.can_mute;
    if (in.snapshot) {
        std::vector<const parvex_protocol::snapshot::MailLabel*> chosen;
        std::set<std::string> taken;
        for (const auto& id : label_ids) {
            for (const auto& l : in.snapshot->labels) {
                if (l.type == parvex_protocol::snapshot::LabelType::User && l.id == id) {
                    if (taken.insert(id).second)
                        chosen.push_back(&l);
                    break;
                }
            }
        }
        std::vector<std::string> names;
        for (const auto* l : chosen)
            names.push_back(l->name);
        const auto chips = label_chip_names(names);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            LabelChipView chip{chosen[i]->id, chosen[i]->name, chips[i], std::nullopt};
            if (chosen[i]->color)
                chip.mark = sidebar::label_mark(*chosen[i]->color, false);
            facts.labels.push_back(std::move(chip));
        }
    }

    // Recent conversations with the contact, without the one in focus.
    if (v.recent_current) {
        for (const auto& r : panel.rows) {
            if (r.id == *in.target)
                continue;
            if (v.recent.size() == 4)
                break;
            v.recent.push_back({r.id, r.subject.empty() ? "(No subject)" : r.subject,
                                r.from + " \u00b7 " + r.subject, r.unread, r.date});
        }
    }
    const bool named = v.contact && !context_trim(v.contact->name).empty();
    v.recent_title =
        named ? "More from " + std::string(context_trim(v.contact->name)) : "Recent conversations";
    v.see_all = v.contact && !v.contact->email.empty() && panel.rows.size() > 4;
    return v;
}

}  // namespace parvex_client::context
