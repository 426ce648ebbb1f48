// Who a reply goes to and is sent from, and the split of a recipient field being typed. Pure
// functions over the message record and the address sets they are given.
#include <algorithm>
#include <unordered_map>

#include <parvex_mime/recipients.hpp>
#include <parvex_model/unicode_text.hpp>

#include "parvex_rpc/compose/drafts.hpp"

namespace parvex_rpc::rpc::actions::reply {

namespace {

namespace recipients = parvex_mime::recipients;
using parvex_model::unicode_text::lowercase;

std::string reply_trimmed_lower(std::string_view text) {
    return lowercase(recipients::trim_unicode(text));
}

std::string reply_joined(const std::vector<Person>& people) {
    std::string out;
    for (const auto& p : people) {
        if (!out.empty())
            out += ", ";
        out += written(p);
    }
    return out;
}

bool reply_ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

std::set<std::string> own_set(std::string_view account_address,
                              const std::set<std::string>& own_addresses) {
    std::set<std::string> out;
    for (const auto& a : own_addresses)
        out.insert(reply_trimmed_lower(a));
    out.insert(reply_trimmed_lower(account_address));
    return out;
}

std::vector<Person> unique_recipients(const std::vector<std::string>& texts,
                                      std::set<std::string>& seen) {
    std::vector<Person> out;
    for (const auto& text : texts) {
        auto parsed = recipients::parse_recipients_lenient(text);
        if (!parsed.empty()) {
            for (auto& r : parsed) {
                if (!seen.insert(lowercase(r.address)).second)
                    continue;
                out.push_back(Person{r.name.value_or(""), std::move(r.address)});
            }
            continue;
        }
        auto trimmed = recipients::trim_unicode(text);
        if (!trimmed.empty())
            out.push_back(Person{std::string(trimmed), {}});
    }
    return out;
}

bool note_to_self(const parvex_model::mail::Message& message, std::string_view account_address,
                  const std::set<std::string>& own_addresses) {
    auto own = own_set(account_address, own_addresses);
    if (!own.contains(reply_trimmed_lower(message.email)))
        return false;
    auto seen = own;
    return unique_recipients({message.to, message.cc.value_or("")}, seen).empty();
}

std::string reply_address(const parvex_model::mail::Message& message) {
    std::string name = message.from;
    if (name == message.email || name == "Unknown sender")
        name.clear();
    if (!message.reply_addresses)
        return format_recipient(name, message.email);
    auto parsed = recipients::parse_recipients_lenient(*message.reply_addresses);
    if (parsed.size() == 1 && parsed.front().name.value_or("").empty() && !name.empty())
        return format_recipient(name, parsed.front().address);
    return *message.reply_addresses;
}

Targets reply_recipients(const parvex_model::mail::Message& message,
                         std::string_view account_address,
                         const std::set<std::string>& own_addresses, bool reply_all) {
    std::vector<Person> to;
    std::vector<Person> cc;
    if (note_to_self(message, account_address, own_addresses)) {
        std::set<std::string> seen;
        to = unique_recipients({reply_address(message)}, seen);
    } else {
        auto seen = own_set(account_address, own_addresses);
        const bool from_account = seen.contains(reply_trimmed_lower(message.email));
        if (from_account) {
            to = unique_recipients({message.to}, seen);
            cc = unique_recipients({message.cc.value_or("")}, seen);
            if (to.empty()) {
                to = std::move(cc);
                cc.clear();
            } else if (!reply_all) {
                cc.clear();
            }
        } else if (reply_all) {
            to = unique_recipients({reply_address(message), message.to}, seen);
            cc = unique_recipients({message.cc.value_or("")}, seen);
        } else {
            to = unique_recipients({reply_address(message)}, seen);
        }
    }
    Targets out;
    out.to = reply_joined(to);
    if (!cc.empty())
        out.cc = reply_joined(cc);
    out.people = std::move(to);
    out.people.insert(out.people.end(), cc.begin(), cc.end());
    return out;
}

std::string format_recipient(std::string_view name, std::string_view address) {
    if (name.empty())
        return std::string(address);
    std::string escaped;
    for (char c : name) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "\"" + escaped + "\" <" + std::string(address) + ">";
}

std::string written(const Person& person) {
    if (person.email.empty())
        return person.name;
    return format_recipient(person.name, person.email);
}

bool valid_recipients(std::string_view text) {
    if (recipients::trim_unicode(text).empty())
        return false;
    return !recipients::parse_recipients_lenient(text).empty();
}

std::optional<std::string> reply_from(const parvex_model::mail::Message& message,
                                      std::string_view account_address,
                                      const std::set<std::string>& identities, bool to_self) {
    std::vector<std::string> candidates;
    if (!to_self)
        candidates.push_back(message.email);
    for (auto& r : recipients::parse_recipients_lenient(message.to))
        candidates.push_back(std::move(r.address));
    for (auto& r : recipients::parse_recipients_lenient(message.cc.value_or("")))
        candidates.push_back(std::move(r.address));
    for (const auto& c : candidates) {
        if (!identities.contains(lowercase(c)))
            continue;
        if (reply_ascii_iequal(c, account_address))
            return std::nullopt;
        return c;
    }
    return std::nullopt;
}

std::set<std::string> address_set(const std::vector<std::string>& texts) {
    std::set<std::string> out;
    for (const auto& text : texts) {
        for (const auto& r : recipients::parse_recipients_lenient(text))
            out.insert(lowercase(r.address));
    }
    return out;
}

}  // namespace parvex_rpc::rpc::actions::reply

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
