// Header decoding: the raw header lines of a Gmail part become the facts a message carries.
// Encoded words declared with Latin labels whose payload is really UTF-8 are relabelled first.
#include "gmail_internal.hpp"
#include "header_parser.hpp"
#include "parvex_mime/charset.hpp"
#include "parvex_mime/gmail.hpp"
#include "parvex_mime/recipients.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::gmail {
namespace {

using detail::first_header;
using detail::iequals;

bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string unfold(std::string_view v) {
    std::string out(v);
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& s) {
    if (!s)
        return std::nullopt;
    std::string_view t = recipients::trim_unicode(*s);
    if (t.empty())
        return std::nullopt;
    return std::string(t);
}

std::optional<std::string> join_mailboxes(const std::optional<std::vector<detail::Mailbox>>& list) {
    if (!list)
        return std::nullopt;
    std::string out;
    for (const auto& m : *list) {
        auto address = trimmed_nonempty(m.address);
        if (!address)
            continue;
        Recipient r{*address, trimmed_nonempty(m.name)};
        if (!out.empty())
            out += ", ";
        out += recipients::format_recipient(r);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::size_t> encoded_word_len(std::string_view text) {
    if (text.size() < 2 || text.substr(0, 2) != "=?")
        return std::nullopt;
    std::size_t cs_end = text.find('?', 2);
    if (cs_end == std::string_view::npos)
        return std::nullopt;
    std::size_t enc_end = text.find('?', cs_end + 1);
    if (enc_end == std::string_view::npos || enc_end == cs_end + 1)
        return std::nullopt;
    for (std::size_t i = cs_end + 1; i < enc_end; ++i) {
        char c = text[i];
        if (c != 'B' && c != 'b' && c != 'Q' && c != 'q')
            return std::nullopt;
    }
    std::size_t text_end = text.find("?=", enc_end + 1);
    if (text_end == std::string_view::npos)
        return std::nullopt;
    for (std::size_t i = enc_end + 1; i < text_end; ++i) {
        if (text[i] == ' ' || text[i] == '?')
            return std::nullopt;
    }
    return text_end + 2;
}

std::optional<EncodedRun> next_encoded_run(std::string_view text) {
    std::size_t start = text.find("=?");
    if (start == std::string_view::npos)
        return std::nullopt;
    auto len = encoded_word_len(text.substr(start));
    if (!len)
        return std::nullopt;
    std::size_t end = start + *len;
    while (true) {
        std::size_t ws = end;
        while (ws < text.size() && is_ws(text[ws]))
            ++ws;
        if (ws == end)
            break;
        auto next = encoded_word_len(text.substr(ws));
        if (!next)
            break;
        end = ws + *next;
    }
    return EncodedRun{text.substr(0, start), text.substr(start, end - start), text.substr(end)};
}

std::string unfold_relabelled(std::string_view value) {
    std::string unfolded = unfold(value);
    std::string_view rest = unfolded;
    std::string out;
    out.reserve(unfolded.size());
    while (true) {
        auto run = next_encoded_run(rest);
        if (!run) {
            out.append(rest);
            break;
        }
        out.append(run->before);
        std::string relabelled;
        std::string payload;
        bool ok = true;
        std::string_view r = run->run;
        while (!r.empty() && ok) {
            std::size_t ws = 0;
            while (ws < r.size() && is_ws(r[ws]))
                ++ws;
            relabelled.append(r.substr(0, ws));
            r.remove_prefix(ws);
            auto len = encoded_word_len(r);
            if (!len) {
                ok = false;
                break;
            }
            std::string_view word = r.substr(0, *len);
            r.remove_prefix(*len);
            auto parsed = detail::parse_encoded_word(word);
            if (!parsed || !charset::is_latin_label(parsed->charset)) {
                ok = false;
                break;
            }
            auto bytes = detail::decode_encoded_payload(*parsed);
            if (!bytes) {
                ok = false;
                break;
            }
            payload += *bytes;
            std::size_t cs_end = word.find('?', 2);
            relabelled += "=?utf-8?";
            relabelled.append(word.substr(cs_end + 1));
        }
        if (ok && charset::is_valid_utf8(payload)) {
            out += relabelled;
        } else {
            out.append(run->run);
        }
        rest = run->after;
    }
    return out;
}

std::optional<std::vector<std::optional<std::string>>> unfold_address(std::string_view value) {
    std::string block = "To: " + std::string(value) + "\r\n\r\n";
    auto view = detail::parse_header_block(block);
    if (!view)
        return std::nullopt;
    auto list = view->addresses("To");
    if (!list)
        return std::nullopt;
    std::vector<std::optional<std::string>> out;
    out.reserve(list->size());
    for (const auto& m : *list)
        out.push_back(m.address);
    return out;
}

ParsedHeaders parse_headers(const std::vector<Header>& headers) {
    std::vector<std::string_view> froms;
    for (const auto& h : headers) {
        if (iequals(h.name, "From"))
            froms.push_back(h.value);
    }
    std::string block;
    for (std::string_view name : {"From", "To", "Cc", "Reply-To", "Subject", "Message-ID"}) {
        const Header* h = first_header(headers, name);
        if (h == nullptr)
            continue;
        std::string value;
        if (name == "Message-ID") {
            value = unfold(h->value);
        } else if (name == "Subject") {
            value = unfold_relabelled(h->value);
        } else {
            std::string a = unfold(h->value);
            std::string b = unfold_relabelled(h->value);
            if (a == b) {
                value = std::move(a);
            } else {
                auto ab = unfold_address(b);
                auto aa = unfold_address(a);
                value = (ab == aa) ? std::move(b) : std::move(a);
            }
        }
        block += name;
        block += ": ";
        block += value;
        block += "\r\n";
    }
    block += "\r\n";
    auto view = detail::parse_header_block(block);

    ParsedHeaders out;
    // From
    std::optional<std::string> display;
    std::optional<std::string> address;
    if (view) {
        if (auto list = view->addresses("From"); list && !list->empty()) {
            display = trimmed_nonempty(list->front().name);
            address = trimmed_nonempty(list->front().address);
        }
    }
    const Header* raw_from = first_header(headers, "From");
    out.email = address ? *address : (raw_from != nullptr ? raw_from->value : std::string());
    out.from =
        display ? *display : (!out.email.empty() ? out.email : std::string("Unknown sender"));
    // Image sender
    if (froms.size() == 1 && !recipients::is_blank(froms[0])) {
        auto list = recipients::parse_recipients_lenient(froms[0]);
        if (list.size() == 1)
            out.image_sender = parvex_model::unicode_text::lowercase(list[0].address);
    }
    // To
    std::optional<std::string> to = view ? join_mailboxes(view->addresses("To")) : std::nullopt;
    if (to) {
        out.to = std::move(*to);
    } else if (const Header* h = first_header(headers, "To")) {
        out.to = h->value;
    }
    // Cc
    out.cc = view ? join_mailboxes(view->addresses("Cc")) : std::nullopt;
    if (!out.cc) {
        if (const Header* h = first_header(headers, "Cc"); h != nullptr && !h->value.empty()) {
            out.cc = h->value;
        }
    }
    // Reply-To
    out.reply_addresses = view ? join_mailboxes(view->addresses("Reply-To")) : std::nullopt;
    // Subject
    std::optional<std::string> subject = view ? view->text("Subject") : std::nullopt;
    if (subject) {
        out.subject = std::move(*subject);
    } else if (const Header* h = first_header(headers, "Subject")) {
        out.subject = h->value;
    }
    // Message-ID
    if (view) {
        auto ids = view->message_ids("Message-ID");
        if (ids && !ids->empty())
            out.message_id = "<" + ids->back() + ">";
    }
    return out;
}

std::string decode_header(std::string_view value) {
    std::string block = "Subject: " + unfold(value) + "\r\n\r\n";
    auto view = detail::parse_header_block(block);
    if (view) {
        if (auto text = view->text("Subject"))
            return *text;
    }
    return std::string(value);
}

std::string recipient_header(std::string_view value) {
    if (recipients::is_blank(value))
        return {};
    std::string fallback = decode_header(value);
    if (value.find("=?") == std::string_view::npos ||
        value.find("\xEE\x80\x80") != std::string_view::npos ||
        value.find("\xEE\x80\x81") != std::string_view::npos) {
        return fallback;
    }
    // Encoded display names may decode to commas or brackets: mask them while parsing.
    std::string masked;
    std::vector<std::string> runs;
    std::string_view rest = value;
    while (auto run = next_encoded_run(rest)) {
        masked.append(run->before);
        masked += "\xEE\x80\x80" + std::to_string(runs.size()) + "\xEE\x80\x81";
        runs.push_back(decode_header(run->run));
        rest = run->after;
    }
    masked.append(rest);
    auto list = recipients::parse_recipients_lenient(masked);
    if (list.empty())
        return fallback;
    for (const auto& r : list) {
        if (r.address.find("\xEE\x80\x80") != std::string::npos ||
            r.address.find("\xEE\x80\x81") != std::string::npos) {
            return fallback;
        }
    }
    std::string joined;
    for (const auto& r : list) {
        std::optional<std::string> name;
        if (r.name) {
            std::string restored;
            std::string_view n = *r.name;
            while (!n.empty()) {
                std::size_t open = n.find("\xEE\x80\x80");
                if (open == std::string_view::npos) {
                    restored.append(n);
                    break;
                }
                restored.append(n.substr(0, open));
                std::size_t close = n.find("\xEE\x80\x81", open + 3);
                if (close == std::string_view::npos) {
                    restored.append(n.substr(open));
                    break;
                }
                std::string_view digits = n.substr(open + 3, close - open - 3);
                std::size_t index = 0;
                bool numeric = !digits.empty() && digits.size() < 10;
                for (char c : digits) {
                    if (c < '0' || c > '9')
                        numeric = false;
                    else
                        index = index * 10 + static_cast<std::size_t>(c - '0');
                }
                if (numeric && index < runs.size())
                    restored += runs[index];
                n.remove_prefix(close + 3);
            }
            // Control characters become spaces (U+0000–U+001F, U+007F–U+009F).
            std::string cleaned;
            for (std::size_t i = 0; i < restored.size(); ++i) {
                auto c = static_cast<unsigned char>(restored[i]);
                if (c < 0x20 || c == 0x7F) {
                    cleaned += ' ';
                } else if (c == 0xC2 && i + 1 < restored.size() &&
                           static_cast<unsigned char>(restored[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(restored[i + 1]) <= 0x9F) {
                    cleaned += ' ';
                    ++i;
                } else {
                    cleaned += restored[i];
                }
            }
            std::string_view t = recipients::trim_unicode(cleaned);
            if (!t.empty())
                name = std::string(t);
        }
        if (!joined.empty())
            joined += ", ";
        joined += recipients::format_recipient(Recipient{r.address, name});
    }
    auto check = recipients::parse_recipients_lenient(joined);
    if (check.size() != list.size())
        return fallback;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (check[i].address != list[i].address)
            return fallback;
    }
    return joined;
}

}  // namespace parvex_mime::gmail
