// Who an answer to one received message goes to and is sent from. Header texts are read with
// the lenient address-list parser; addresses compare by their full Unicode lower-case form, the
// form the store keeps the account's sent-from addresses in.
#include "parvex_rpc/reply.hpp"

#include <iterator>
#include <utility>

#include <parvex_mime/recipients.hpp>
#include <parvex_model/unicode_text.hpp>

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

std::vector<Person> unique_recipients(const std::vector<std::string_view>& texts,
                                      std::set<std::string>& seen) {
    std::vector<Person> out;
    for (const auto text : texts) {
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
    return note_to_self_among(message, own_set(account_address, own_addresses));
}

bool note_to_self_among(const parvex_model::mail::Message& message,
                        const std::set<std::string>& own) {
    if (!own.contains(reply_trimmed_lower(message.email)))
        return false;
    auto seen = own;
    const std::string cc = message.cc.value_or("");
    return unique_recipients({message.to, cc}, seen).empty();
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
    return reply_recipients_among(message, own_set(account_address, own_addresses), reply_all);
}

Targets reply_recipients_among(const parvex_model::mail::Message& message,
                               const std::set<std::string>& own, bool reply_all) {
    std::vector<Person> to;
    std::vector<Person> cc;
    const std::string cc_text = message.cc.value_or("");
    if (note_to_self_among(message, own)) {
        std::set<std::string> seen;
        const auto address = reply_address(message);
        to = unique_recipients({address}, seen);
    } else {
        auto seen = own;
        const bool from_account = seen.contains(reply_trimmed_lower(message.email));
        if (from_account) {
            to = unique_recipients({message.to}, seen);
            cc = unique_recipients({cc_text}, seen);
            if (to.empty()) {
                to = std::move(cc);
                cc.clear();
            } else if (!reply_all) {
                cc.clear();
            }
        } else if (reply_all) {
            const auto address = reply_address(message);
            to = unique_recipients({address, message.to}, seen);
            cc = unique_recipients({cc_text}, seen);
        } else {
            const auto address = reply_address(message);
            to = unique_recipients({address}, seen);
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

namespace {

Targets reply_targets_of(std::vector<Person> to, std::vector<Person> cc) {
    Targets out;
    out.to = reply_joined(to);
    if (!cc.empty())
        out.cc = reply_joined(cc);
    out.people = std::move(to);
    out.people.insert(out.people.end(), cc.begin(), cc.end());
    return out;
}

}  // namespace

ReplyAndAll reply_targets_among(const parvex_model::mail::Message& message,
                                const std::set<std::string>& own) {
    const std::string cc_text = message.cc.value_or("");
    if (note_to_self_among(message, own)) {
        std::set<std::string> seen;
        const auto address = reply_address(message);
        auto to = unique_recipients({address}, seen);
        return {reply_targets_of(to, {}), reply_targets_of(to, {})};
    }
    auto seen = own;
    if (seen.contains(reply_trimmed_lower(message.email))) {
        auto to = unique_recipients({message.to}, seen);
        auto cc = unique_recipients({cc_text}, seen);
        if (to.empty())
            return {reply_targets_of(cc, {}), reply_targets_of(cc, {})};
        return {reply_targets_of(to, {}), reply_targets_of(to, std::move(cc))};
    }
    // The reply's people are those of the sender's address; a reply to all goes on from there
    // with the same addresses seen.
    const auto address = reply_address(message);
    auto to = unique_recipients({address}, seen);
    ReplyAndAll out;
    out.reply = reply_targets_of(to, {});
    auto others = unique_recipients({message.to}, seen);
    to.insert(to.end(), std::make_move_iterator(others.begin()),
              std::make_move_iterator(others.end()));
    auto cc = unique_recipients({cc_text}, seen);
    out.all = reply_targets_of(std::move(to), std::move(cc));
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
