// The recipients of a reply and of a reply to all, from one received message.
#include "parvex_rpc/reply.hpp"

#include <parvex_mime/recipients.hpp>

namespace parvex_rpc::rpc::reply {

namespace {

using parvex_protocol::reader::ReplyPerson;

bool reply_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string reply_trim(std::string_view text) {
    while (!text.empty() && reply_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && reply_space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string reply_lower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string reply_written(const ReplyPerson& person) {
    return person.email.empty() ? person.name : format_recipient(person.name, person.email);
}

std::string reply_joined(const std::vector<ReplyPerson>& people) {
    std::string out;
    for (const auto& p : people) {
        if (!out.empty())
            out += ", ";
        out += reply_written(p);
    }
    return out;
}

}  // namespace

std::set<std::string> own_set(std::string_view account_address,
                              const std::set<std::string>& own_addresses) {
    std::set<std::string> out;
    for (const auto& a : own_addresses)
        out.insert(reply_lower(reply_trim(a)));
    out.insert(reply_lower(reply_trim(account_address)));
    return out;
}

std::vector<ReplyPerson> unique_recipients(const std::vector<std::string_view>& texts,
                                           std::set<std::string>& seen) {
    std::vector<ReplyPerson> out;
    for (const auto text : texts) {
        auto parsed = parvex_mime::recipients::parse_recipients_lenient(text);
        if (parsed.empty()) {
            auto trimmed = reply_trim(text);
            if (!trimmed.empty())
                out.push_back(ReplyPerson{std::move(trimmed), ""});
            continue;
        }
        for (auto& r : parsed) {
            if (!seen.insert(reply_lower(r.address)).second)
                continue;
            out.push_back(ReplyPerson{r.name.value_or(""), std::move(r.address)});
        }
    }
    return out;
}

bool note_to_self(const parvex_model::mail::Message& message, std::string_view account_address,
                  const std::set<std::string>& own_addresses) {
    const auto own = own_set(account_address, own_addresses);
    if (!own.contains(reply_lower(reply_trim(message.email))))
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
    auto parsed = parvex_mime::recipients::parse_recipients_lenient(*message.reply_addresses);
    if (parsed.size() == 1 && (!parsed[0].name || parsed[0].name->empty()) && !name.empty())
        return format_recipient(name, parsed[0].address);
    return *message.reply_addresses;
}

std::string format_recipient(std::string_view name, std::string_view address) {
    if (name.empty())
        return std::string(address);
    std::string escaped;
    for (char c : name) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else
            escaped += c;
    }
    return "\"" + escaped + "\" <" + std::string(address) + ">";
}

parvex_protocol::reader::ReplyTargets reply_recipients(const parvex_model::mail::Message& message,
                                                       std::string_view account_address,
                                                       const std::set<std::string>& own_addresses,
                                                       bool reply_all) {
    std::vector<ReplyPerson> to;
    std::vector<ReplyPerson> cc;
    const std::string cc_text = message.cc.value_or("");
    if (note_to_self(message, account_address, own_addresses)) {
        std::set<std::string> seen;
        const auto address = reply_address(message);
        to = unique_recipients({address}, seen);
    } else {
        auto seen = own_set(account_address, own_addresses);
        if (seen.contains(reply_lower(reply_trim(message.email)))) {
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
    parvex_protocol::reader::ReplyTargets out;
    out.to = reply_joined(to);
    if (!cc.empty())
        out.cc = reply_joined(cc);
    out.people = std::move(to);
    out.people.insert(out.people.end(), std::make_move_iterator(cc.begin()),
                      std::make_move_iterator(cc.end()));
    return out;
}

}  // namespace parvex_rpc::rpc::reply
