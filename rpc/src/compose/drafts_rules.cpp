// The split of a recipient field being typed and the literal suggestion rule. Pure functions over
// the records they are given.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include <parvex_mime/recipients.hpp>
#include <parvex_model/unicode_text.hpp>

#include "parvex_rpc/compose/drafts.hpp"

namespace parvex_rpc::rpc::actions::suggest {

namespace {

struct Gathered {
    std::string name;
    std::string address;
    std::int64_t time = 0;
};

using GatherMap = std::unordered_map<std::string, Gathered>;

void suggest_add(GatherMap& map, std::string_view own_lower, std::string_view name,
                 const std::string& address, std::int64_t time) {
    if (address.empty())
        return;
    auto key = parvex_model::unicode_text::lowercase(address);
    if (key == own_lower)
        return;
    auto it = map.find(key);
    if (it == map.end()) {
        map.emplace(std::move(key), Gathered{std::string(name), address, time});
        return;
    }
    auto& entry = it->second;
    if (entry.time < time) {
        entry.address = address;
        entry.time = time;
        if (!name.empty())
            entry.name = std::string(name);
    } else if (entry.name.empty() && !name.empty()) {
        entry.name = std::string(name);
    }
}

}  // namespace

Split split_field(std::string_view value) {
    bool quoted = false;
    bool escaped = false;
    bool angled = false;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '<')
            angled = true;
        else if (c == '>')
            angled = false;
        else if (c == ',' && !angled)
            last = i;
    }
    Split out;
    const std::size_t start = last ? *last + 1 : 0;
    out.head = std::string(value.substr(0, start));
    out.fragment = std::string(parvex_mime::recipients::trim_unicode(value.substr(start)));
    return out;
}

std::vector<Contact> literal_matches(const std::vector<parvex_model::mail::Thread>& threads,
                                     const std::vector<parvex_model::draft::Draft>& drafts,
                                     std::string_view own_address,
                                     const std::set<std::string>& chosen, std::string_view query,
                                     std::size_t limit) {
    namespace recipients = parvex_mime::recipients;
    const auto own = parvex_model::unicode_text::lowercase(own_address);
    GatherMap map;
    for (const auto& thread : threads) {
        for (const auto& m : thread.messages) {
            const std::string_view sender = m.from == m.email ? std::string_view{} : m.from;
            for (const auto& r : recipients::parse_recipients_lenient(m.email))
                suggest_add(map, own, sender, r.address, m.date);
            for (const auto& r : recipients::parse_recipients_lenient(m.to))
                suggest_add(map, own, r.name.value_or(""), r.address, m.date);
            for (const auto& r : recipients::parse_recipients_lenient(m.cc.value_or("")))
                suggest_add(map, own, r.name.value_or(""), r.address, m.date);
        }
    }
    for (const auto& d : drafts) {
        for (const auto* text : {&d.to}) {
            for (const auto& r : recipients::parse_recipients_lenient(*text))
                suggest_add(map, own, r.name.value_or(""), r.address, d.updated_at);
        }
        for (const auto* text : {&d.cc, &d.bcc}) {
            if (!*text)
                continue;
            for (const auto& r : recipients::parse_recipients_lenient(**text))
                suggest_add(map, own, r.name.value_or(""), r.address, d.updated_at);
        }
    }
    std::vector<std::pair<std::string, Contact>> found;
    for (const auto& [key, entry] : map) {
        if (chosen.contains(parvex_model::unicode_text::lowercase(entry.address)))
            continue;
        auto text = parvex_model::unicode_text::lowercase(entry.name + " " + entry.address);
        if (text.find(query) == std::string::npos)
            continue;
        found.emplace_back(parvex_model::unicode_text::lowercase(entry.address),
                           Contact{entry.name, entry.address, entry.time});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.second.last_used != b.second.last_used)
            return a.second.last_used > b.second.last_used;
        return a.first < b.first;
    });
    std::vector<Contact> out;
    for (std::size_t i = 0; i < found.size() && i < limit; ++i)
        out.push_back(std::move(found[i].second));
    return out;
}

}  // namespace parvex_rpc::rpc::actions::suggest
