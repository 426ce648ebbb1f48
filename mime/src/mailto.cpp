#include "parvex_mime/mailto.hpp"

#include "parvex_base/percent_encoding.hpp"
#include "parvex_mime/charset.hpp"
#include "parvex_mime/url.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::mailto {

namespace ut = parvex_model::unicode_text;

namespace {

// Keeps at most `limit` characters, never splitting one.
std::string cut_chars(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < text.size() && count < limit) {
        ut::next_char(text, i);
        ++count;
    }
    return std::string(text.substr(0, i));
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return ut::ascii_lowercase(a) == ut::ascii_lowercase(b);
}

}  // namespace

std::string line(std::string_view text, std::size_t limit) {
    std::string collapsed;
    collapsed.reserve(text.size());
    bool in_run = false;
    for (char c : text) {
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r') {
            if (!in_run)
                collapsed.push_back(' ');
            in_run = true;
        } else {
            collapsed.push_back(c);
            in_run = false;
        }
    }
    return cut_chars(ut::trim(collapsed), limit);
}

std::string recipients(const std::vector<std::string>& values) {
    std::string joined;
    for (const auto& v : values) {
        std::string cleaned = line(v, kMaxRecipientChars);
        if (cleaned.empty())
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += cleaned;
    }
    if (ut::char_count(joined) > kMaxRecipientChars)
        return {};
    return joined;
}

std::optional<MailtoFields> parse_mailto(std::string_view text) {
    if (text.size() > kMaxLinkBytes)
        return std::nullopt;
    std::string_view t = ut::trim(text);
    constexpr std::string_view kScheme = "mailto:";
    if (t.size() < kScheme.size() || !iequals_ascii(t.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    std::string_view rest = t.substr(kScheme.size());
    rest = rest.substr(0, rest.find('#'));
    std::string_view address = rest;
    std::string_view query;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        address = rest.substr(0, q);
        query = rest.substr(q + 1);
    }
    std::string decoded_address = parvex_base::percent_decode(address);
    if (!charset::is_valid_utf8(decoded_address))
        return std::nullopt;

    std::vector<std::string> to{std::move(decoded_address)};
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::optional<std::string> subject;
    std::optional<std::string> body;
    url::for_each_query_pair(query, [&](std::string& n, std::string& v) {
        // A pair that is not UTF-8 once decoded is passed over.
        if (!charset::is_valid_utf8(n) || !charset::is_valid_utf8(v))
            return true;
        const std::string key = ut::ascii_lowercase(n);
        if (key == "to") {
            to.push_back(std::move(v));
        } else if (key == "cc") {
            cc.push_back(std::move(v));
        } else if (key == "bcc") {
            bcc.push_back(std::move(v));
        } else if (key == "subject") {
            if (!subject)
                subject = std::move(v);
        } else if (key == "body") {
            if (!body)
                body = std::move(v);
        }
        return true;
    });

    MailtoFields fields;
    fields.to = recipients(to);
    fields.cc = recipients(cc);
    fields.bcc = recipients(bcc);
    fields.subject = subject ? line(*subject, kMaxSubjectChars) : std::string();
    if (body) {
        std::string b;
        b.reserve(body->size());
        for (std::size_t i = 0; i < body->size(); ++i) {
            char c = (*body)[i];
            if (c == '\r') {
                b.push_back('\n');
                if (i + 1 < body->size() && (*body)[i + 1] == '\n')
                    ++i;
            } else if (c != '\0') {
                b.push_back(c);
            }
        }
        fields.body = cut_chars(b, kMaxBodyChars);
    }
    return fields;
}

}  // namespace parvex_mime::mailto
