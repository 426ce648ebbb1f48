// The split proposals and the engine operations around them: gathering the inputs, running the
// computation on a blocking worker, and recording a dismissal.
#include "parvex_core/splits/suggestions.hpp"

#include "parvex_core/splits/frames.hpp"
#include "parvex_core/splits/team.hpp"

#include <parvex_model/snooze.hpp>
#include <parvex_model/triage.hpp>
#include <parvex_model/unicode_text.hpp>

#include <algorithm>
#include <map>

namespace parvex_core::splits {

namespace {

namespace text = parvex_model::unicode_text;
using parvex_model::mail::Thread;
using IdSet = std::vector<std::string>;  // sorted, distinct

struct Candidate {
    std::string id;
    std::string name;
    std::string query;
    std::size_t min_matches = 2;

    Candidate(std::string id_, std::string_view name_, std::string query_, std::size_t min)
        : id(std::move(id_)), query(std::move(query_)), min_matches(min) {
        std::string cut;
        std::size_t chars = 0;
        for (std::size_t i = 0; i < name_.size() && chars < 40; ++chars) {
            const std::size_t start = i;
            (void)text::next_char(name_, i);
            cut.append(name_.substr(start, i - start));
        }
        name = std::string(text::trim(cut));
    }
};

IdSet suggestion_set(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::size_t suggestion_overlap(const IdSet& a, const IdSet& b) {
    std::size_t n = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++n;
            ++i;
            ++j;
        }
    }
    return n;
}

IdSet selected_by(const std::vector<const Thread*>& examined, std::string_view query,
                  const std::vector<parvex_model::labels::MailLabel>& labels, std::int64_t now) {
    const auto matcher = parvex_model::triage::split_matcher(query, labels, now);
    std::vector<std::string> ids;
    for (const auto* t : examined) {
        if (matcher.matches(*t))
            ids.push_back(t->id);
    }
    return suggestion_set(std::move(ids));
}

bool message_carries(const Thread& t, const parvex_model::mail::Message& m, std::string_view l) {
    const auto& labels = m.effective_labels(t.labels);
    return std::find(labels.begin(), labels.end(), l) != labels.end();
}

}  // namespace

std::vector<SplitSuggestion> split_suggestions(
    const std::vector<Thread>& threads, const std::vector<parvex_model::labels::MailLabel>& labels,
    const std::set<std::string>& deleting,
    const parvex_model::preferences::MailPreferences& preferences, std::string_view address,
    std::int64_t now) {
    std::vector<const Thread*> examined;
    for (const auto& t : threads) {
        if (parvex_model::triage::in_folder(t, parvex_model::triage::Folder::Inbox))
            examined.push_back(&t);
    }
    auto ids_where = [&](auto pred) {
        std::vector<std::string> ids;
        for (const auto* t : examined) {
            if (pred(*t))
                ids.push_back(t->id);
        }
        return suggestion_set(std::move(ids));
    };
    std::vector<IdSet> comparisons;
    comparisons.push_back(ids_where([](const Thread&) { return true; }));
    const auto& hidden = preferences.hidden_splits;
    auto is_hidden = [&](std::string_view id) {
        return std::find(hidden.begin(), hidden.end(), id) != hidden.end();
    };
    if (!is_hidden("Important"))
        comparisons.push_back(ids_where([](const Thread& t) { return t.has_label("IMPORTANT"); }));
    if (!is_hidden("Other"))
        comparisons.push_back(ids_where([](const Thread& t) { return !t.has_label("IMPORTANT"); }));
    for (const auto& s : preferences.splits)
        comparisons.push_back(selected_by(examined, s.query, labels, now));

    const std::string own = text::lowercase(text::trim(address));
    const auto own_domain = parvex_model::triage::sender_domain(own);
    const auto team = team_domain(own);

    std::vector<Candidate> candidates;
    if (team)
        candidates.emplace_back("team:" + *team, "Team", "domain:" + *team, 2);
    candidates.emplace_back("calendar", "Calendar", "has:invite", 2);
    candidates.emplace_back("news", "News", "is:newsletter", 2);
    candidates.emplace_back("notifications", "Notifications", "is:notification", 2);

    // The two busiest user labels.
    std::vector<std::pair<std::size_t, const parvex_model::labels::MailLabel*>> counted;
    const auto visible = parvex_model::snooze::visible_labels(labels);
    for (const auto& l : visible) {
        if (l.type != parvex_model::labels::LabelType::User || deleting.contains(l.id))
            continue;
        std::size_t n = 0;
        for (const auto* t : examined)
            n += t->has_label(l.id) ? 1 : 0;
        counted.emplace_back(n, &l);
    }
    std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second->name < b.second->name;
    });
    for (std::size_t i = 0; i < counted.size() && i < 2; ++i) {
        const auto& l = *counted[i].second;
        const auto slash = l.name.rfind('/');
        const std::string leaf = slash == std::string::npos ? l.name : l.name.substr(slash + 1);
        std::string query = text::contains_white_space(l.name) ? "label:\"" + l.name + "\""
                                                                : "label:" + l.name;
        if (l.name.find('"') != std::string::npos ||
            parvex_model::triage::validate_split_query(query))
            query = "label:" + l.id;
        candidates.emplace_back("label:" + l.id, leaf, std::move(query), 2);
    }
    for (auto [c, name] : {std::pair{"promotions", "Promotions"}, std::pair{"social", "Social"},
                           std::pair{"updates", "Updates"}, std::pair{"forums", "Forums"}})
        candidates.emplace_back(std::string("category:") + c, name,
                                std::string("label:category_") + c, 2);

    // People statistics.
    struct SenderStat {
        std::size_t count = 0;
        std::string name;
    };
    struct DomainStat {
        std::size_t count = 0;
        std::set<std::string> addresses;
    };
    std::map<std::string, SenderStat> senders;
    std::map<std::string, DomainStat> domains;
    for (const auto* t : examined) {
        std::set<std::string> seen_addresses;
        std::set<std::string> seen_domains;
        for (const auto& m : t->messages) {
            if (message_carries(*t, m, "SPAM") || message_carries(*t, m, "TRASH"))
                continue;
            const std::string a = text::lowercase(text::trim(m.email));
            const auto d = parvex_model::triage::sender_domain(a);
            if (!d || a == own || message_carries(*t, m, "SENT"))
                continue;
            if (seen_addresses.insert(a).second) {
                auto& s = senders[a];
                ++s.count;
                s.name = m.from;
            }
            auto& dom = domains[*d];
            if (seen_domains.insert(*d).second)
                ++dom.count;
            dom.addresses.insert(a);
        }
    }
    std::vector<std::pair<std::size_t, Candidate>> people;
    auto organisation = [&](const std::string& d) {
        auto it = domains.find(d);
        return it != domains.end() && it->second.addresses.size() >= 2 && !is_freemail_domain(d);
    };
    for (const auto& [d, stat] : domains) {
        if (organisation(d) && d != own_domain)
            people.emplace_back(stat.count, Candidate("domain:" + d, d, "domain:" + d, 3));
    }
    for (const auto& [a, stat] : senders) {
        const auto d = parvex_model::triage::sender_domain(a);
        if (d && organisation(*d))
            continue;
        const auto trimmed = text::trim(stat.name);
        people.emplace_back(stat.count,
                            Candidate("sender:" + a, trimmed.empty() ? std::string_view(a) : trimmed,
                                      "from:" + a, 3));
    }
    std::stable_sort(people.begin(), people.end(), [](const auto& x, const auto& y) {
        if (x.first != y.first)
            return x.first > y.first;
        return x.second.id < y.second.id;
    });
    std::size_t taken = 0;
    for (auto& [count, candidate] : people) {
        if (count < 3 || taken == 2)
            continue;
        candidates.push_back(std::move(candidate));
        ++taken;
    }

    std::vector<SplitSuggestion> out;
    const auto& dismissed = preferences.dismissed_suggestions;
    for (const auto& c : candidates) {
        if (out.size() >= kMaxSuggestions)
            break;
        if (std::find(dismissed.begin(), dismissed.end(), c.id) != dismissed.end() ||
            c.name.empty() || parvex_model::triage::validate_split_query(c.query))
            continue;
        auto selected = selected_by(examined, c.query, labels, now);
        if (selected.size() < c.min_matches)
            continue;
        bool repeats = false;
        for (const auto& e : comparisons) {
            const std::size_t shared = suggestion_overlap(selected, e);
            if (5 * shared >= 4 * (selected.size() + e.size() - shared)) {
                repeats = true;
                break;
            }
        }
        if (repeats)
            continue;
        out.push_back({c.id, c.name, c.query, selected.size()});
        comparisons.push_back(std::move(selected));
    }
    return out;
}

}  // namespace parvex_core::splits

namespace parvex_core::engine {

Task<EngineResult<splits::SuggestionList>> Engine::split_suggestions(std::string account_id) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    auto reading = parvex_store::co_call(
        store_.inbox_threads(s->account_id, splits::kSuggestionThreads));
    auto inbox = co_await std::move(reading);
    if (!inbox.ok())
        co_return parvex_base::Err{EngineError(std::move(inbox).error())};
    auto labelling = read_labels(s->account_id);
    auto labels = co_await std::move(labelling);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    auto deleting = s->deleting_labels();
    auto preferring = read_preferences(s->account_id);
    auto prefs = co_await std::move(preferring);
    if (!prefs.ok())
        co_return parvex_base::Err{std::move(prefs).error()};
    const bool partial = inbox->second;
    auto compute = [threads = std::move(inbox->first), directory = std::move(labels).value(),
                    deleting = std::move(deleting), preferences = std::move(prefs).value(),
                    address = s->email, at = std::max<std::int64_t>(now(), 0)]() {
        return splits::split_suggestions(threads, directory, deleting, preferences, address, at);
    };
    auto computing = runtime_.blocking().run(std::move(compute));
    auto proposals = co_await std::move(computing);
    co_return splits::SuggestionList{std::move(proposals), partial};
}

Task<EngineResult<void>> Engine::dismiss_split_suggestion(std::string account_id, std::string id) {
    std::function<parvex_store::StoreResult<void>(parvex_model::preferences::MailPreferences&)>
        change = [id](parvex_model::preferences::MailPreferences& prefs)
        -> parvex_store::StoreResult<void> {
        auto& list = prefs.dismissed_suggestions;
        if (std::find(list.begin(), list.end(), id) != list.end())
            return {};
        while (list.size() > splits::kMaxDismissed - 1)
            list.erase(list.begin());
        list.push_back(id);
        return {};
    };
    auto updating = update_preferences<void>(std::move(account_id), std::move(change));
    co_return co_await std::move(updating);
}

}  // namespace parvex_core::engine
