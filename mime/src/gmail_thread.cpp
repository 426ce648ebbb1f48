// Conversion of a Gmail conversation into the model's conversation.
#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "gmail_internal.hpp"
#include "header_parser.hpp"
#include "parvex_mime/gmail.hpp"
#include "parvex_mime/html.hpp"
#include "parvex_mime/html_dom.hpp"
#include "parvex_mime/html_images.hpp"
#include "parvex_mime/recipients.hpp"
#include "parvex_model/snippet.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::gmail {
namespace {

namespace mail = parvex_model::mail;
using detail::first_header;
using detail::iequals;
using detail::trim_ascii;
using parvex_model::unicode_text::ascii_lowercase;

std::optional<std::int64_t> parse_date(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    std::string_view s = *text;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > kMax + 1)
            return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

bool blank(std::string_view s) {
    return recipients::is_blank(s);
}

// The first 4096 characters of a text, never splitting a character.
std::string first_chars(std::string_view s, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == limit)
                return std::string(s.substr(0, i));
            ++count;
        }
    }
    return std::string(s);
}

struct Walker {
    std::string_view message_id;
    std::vector<std::string>& plain;
    std::vector<std::string>& html;
    std::vector<mail::Attachment>& attachments;
    std::size_t visited = 0;

    void visit(const MessagePart& part) {
        std::optional<std::string> content_id;
        if (const Header* h = first_header(part.headers, "Content-ID")) {
            std::string_view v = trim_ascii(h->value);
            while (!v.empty() && v.front() == '<')
                v.remove_prefix(1);
            while (!v.empty() && v.back() == '>')
                v.remove_suffix(1);
            if (!v.empty())
                content_id = std::string(v);
        }
        std::optional<std::string> disposition;
        if (const Header* h = first_header(part.headers, "Content-Disposition")) {
            std::string_view v = h->value;
            v = trim_ascii(v.substr(0, v.find(';')));
            if (!v.empty())
                disposition = ascii_lowercase(v);
        }
        std::string_view mime =
            part.mime_type ? std::string_view(*part.mime_type) : std::string_view();
        bool calendar = iequals(mime, "application/ics") || iequals(mime, "text/calendar");
        bool has_bytes = part.body && (part.body->attachment_id || part.body->data);
        bool image = mime.size() >= 6 && iequals(mime.substr(0, 6), "image/");
        bool named = part.filename && !part.filename->empty();
        // A text part that is neither the plain nor the HTML body (text/x-vcard, text/csv,
        // text/x-custom ...) is listed as a file like a named text part, so its content stays
        // reachable, also when Gmail left it behind an attachment id.
        bool other_text = mime.size() > 5 && iequals(mime.substr(0, 5), "text/") &&
                          !iequals(mime, "text/plain") && !iequals(mime, "text/html") && !calendar;
        if (has_bytes && (calendar || named || (content_id && image) || other_text)) {
            mail::Attachment a;
            if (part.body->attachment_id) {
                a.id = *part.body->attachment_id;
            } else {
                a.id = "inline:" + (part.part_id ? *part.part_id
                                    : content_id ? *content_id
                                    : calendar   ? "calendar"
                                                 : "part");
            }
            a.message_id = std::string(message_id);
            a.name = named        ? *part.filename
                     : calendar   ? "invite.ics"
                     : other_text ? "Attachment"
                                  : "Inline image";
            a.content_type = part.mime_type;
            a.content_id = content_id;
            a.inline_data = part.body->data;
            a.disposition = disposition;
            a.part_id = part.part_id;
            a.size = part.body->size;
            a.embedded = false;
            attachments.push_back(std::move(a));
        } else if (part.body && part.body->data) {
            if (iequals(mime, "text/plain")) {
                plain.push_back(decode_body(*part.body->data, part.headers));
            } else if (iequals(mime, "text/html")) {
                html.push_back(decode_body(*part.body->data, part.headers));
            }
        }
    }

    // Depth-first, pre-order, without recursion; bounded in depth and in parts.
    void run(const MessagePart& root) {
        std::vector<std::pair<const MessagePart*, std::size_t>> stack{{&root, 1}};
        while (!stack.empty() && visited < kMaxParts) {
            auto [part, depth] = stack.back();
            stack.pop_back();
            ++visited;
            visit(*part);
            if (depth >= kMaxPartDepth)
                continue;
            for (auto it = part->parts.rbegin(); it != part->parts.rend(); ++it) {
                stack.emplace_back(&*it, depth + 1);
            }
        }
    }
};

}  // namespace

void walk(const MessagePart& part, std::string_view message_id, std::vector<std::string>& plain,
          std::vector<std::string>& html, std::vector<mail::Attachment>& attachments) {
    Walker w{message_id, plain, html, attachments};
    w.run(part);
}

std::optional<std::string> inline_image_type(const std::optional<std::string>& content_type) {
    if (!content_type)
        return std::nullopt;
    std::string_view v = *content_type;
    std::string t = ascii_lowercase(trim_ascii(v.substr(0, v.find(';'))));
    if (t == "image/png" || t == "image/x-png")
        return "image/png";
    if (t == "image/jpeg" || t == "image/jpg" || t == "image/pjpeg")
        return "image/jpeg";
    for (std::string_view same : {"image/gif", "image/bmp", "image/webp", "image/tiff",
                                  "image/avif", "image/heic", "image/heif"}) {
        if (t == same)
            return std::string(same);
    }
    return std::nullopt;
}

void mark_embedded(std::vector<mail::Attachment>& attachments,
                   const std::optional<std::string>& html) {
    std::set<std::string> ids;
    if (html) {
        for (auto& id : html::images::inline_image_ids(*html))
            ids.insert(std::move(id));
    }
    for (auto& a : attachments) {
        a.embedded = inline_image_type(a.content_type).has_value() &&
                     a.disposition != std::optional<std::string>("attachment") && a.content_id &&
                     ids.count(html::images::normalize_content_id(*a.content_id)) != 0;
    }
}

std::string decode_snippet(std::string_view snippet) {
    return parvex_model::snippet::decode_snippet(snippet);
}

std::string html_to_text(std::string_view input) {
    if (html::limits::too_complex(input)) {
        // Too complex to parse: drop anything that looks like a tag.
        std::string out;
        bool in_tag = false;
        for (char c : input) {
            if (c == '<')
                in_tag = true;
            else if (c == '>')
                in_tag = false;
            else if (!in_tag)
                out += c;
        }
        return html_dom::decode_html_entities(out);
    }
    auto doc = html_dom::parse_document(input);
    static const std::set<std::string_view> kBlocks = {
        "address", "article",    "aside",  "blockquote", "center", "dd", "div",  "dl",
        "dt",      "figcaption", "figure", "footer",     "form",   "h1", "h2",   "h3",
        "h4",      "h5",         "h6",     "header",     "hr",     "li", "main", "nav",
        "ol",      "p",          "pre",    "section",    "table",  "tr", "ul"};
    static const std::set<std::string_view> kSkip = {"head",  "script",   "style", "template",
                                                     "title", "noscript", "svg",   "math"};
    std::string out;
    bool pending_space = false;
    auto newline = [&] {
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        pending_space = false;
    };
    struct Item {
        std::uint32_t node;
        bool close;
        bool pre;
    };
    std::vector<Item> stack;
    for (auto it = doc.root().children.rbegin(); it != doc.root().children.rend(); ++it) {
        stack.push_back({*it, false, false});
    }
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        const auto& n = doc.node(item.node);
        if (n.kind == html_dom::NodeKind::Text) {
            if (item.pre) {
                out += n.text;
                continue;
            }
            for (char c : n.text) {
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                    pending_space = true;
                } else {
                    if (pending_space && !out.empty() && out.back() != '\n')
                        out += ' ';
                    pending_space = false;
                    out += c;
                }
            }
            continue;
        }
        if (n.kind != html_dom::NodeKind::Element)
            continue;
        if (item.close) {
            if (kBlocks.count(n.name) != 0)
                newline();
            else if (n.name == "td" || n.name == "th")
                pending_space = true;
            continue;
        }
        if (kSkip.count(n.name) != 0)
            continue;
        if (n.name == "br") {
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            out += '\n';
            pending_space = false;
            continue;
        }
        if (kBlocks.count(n.name) != 0)
            newline();
        if (n.name == "li")
            out += "- ";
        if (n.name == "img") {
            if (const auto* alt = html_dom::find_attribute(n, "alt");
                alt != nullptr && !alt->value.empty()) {
                if (pending_space && !out.empty() && out.back() != '\n')
                    out += ' ';
                out += alt->value;
                pending_space = false;
            }
        }
        stack.push_back({item.node, true, item.pre});
        bool pre = item.pre || n.name == "pre";
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
            stack.push_back({*it, false, pre});
    }
    // Collapse runs of blank lines to one.
    std::string collapsed;
    int newlines = 0;
    for (char c : out) {
        if (c == '\n') {
            if (++newlines > 2)
                continue;
        } else {
            newlines = 0;
        }
        collapsed += c;
    }
    return collapsed;
}

MimeResult<mail::Thread> parse_thread(const GmailThread& thread) {
    if (thread.id.empty() || thread.messages.empty())
        return parvex_base::Err{MimeError::InvalidThread};
    std::vector<mail::Message> messages;
    messages.reserve(thread.messages.size());
    for (const auto& gm : thread.messages) {
        auto date = parse_date(gm.internal_date);
        if (!gm.payload || !date || gm.id.empty())
            return parvex_base::Err{MimeError::InvalidMessage};
        std::vector<std::string> plain;
        std::vector<std::string> html;
        std::vector<mail::Attachment> attachments;
        walk(*gm.payload, gm.id, plain, html, attachments);
        ParsedHeaders h = parse_headers(gm.payload->headers);

        std::optional<std::string> html_body;
        if (!html.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < html.size(); ++i) {
                if (i > 0)
                    joined += '\n';
                joined += html[i];
            }
            if (!blank(joined))
                html_body = std::move(joined);
        }
        mark_embedded(attachments, html_body);

        std::string body;
        if (!plain.empty()) {
            for (std::size_t i = 0; i < plain.size(); ++i) {
                if (i > 0)
                    body += "\n\n";
                body += plain[i];
            }
        } else if (html_body) {
            body = std::string(recipients::trim_unicode(html_to_text(*html_body)));
        }
        if (!html_body && blank(body) && attachments.empty())
            body = "(No text content)";

        mail::Message m;
        m.id = gm.id;
        m.from = std::move(h.from);
        m.email = std::move(h.email);
        m.to = std::move(h.to);
        m.image_sender = std::move(h.image_sender);
        m.cc = std::move(h.cc);
        m.reply_addresses = std::move(h.reply_addresses);
        m.message_id = std::move(h.message_id);
        auto list_header = [&](std::string_view name) -> std::optional<std::string> {
            const Header* hd = first_header(gm.payload->headers, name);
            if (hd == nullptr)
                return std::nullopt;
            std::string v = first_chars(hd->value, 4096);
            if (v.empty())
                return std::nullopt;
            return v;
        };
        // Always set (empty without the header): stored content counts as complete only when
        // the field is present, so leaving it out would fetch such mail again on every read.
        m.list_unsubscribe = list_header("List-Unsubscribe").value_or(std::string());
        m.list_unsubscribe_post = list_header("List-Unsubscribe-Post");
        m.list_id = list_header("List-Id");
        m.list_post = list_header("List-Post");
        m.labels = gm.label_ids;
        m.history_id = gm.history_id;
        m.date = *date;
        m.body = std::move(body);
        m.html = std::move(html_body);
        m.content_version = mail::kCurrentContentVersion;
        m.attachments = std::move(attachments);
        messages.push_back(std::move(m));
    }
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const mail::Message& a, const mail::Message& b) { return a.date < b.date; });

    mail::Thread t;
    t.id = thread.id;
    const auto& first = thread.messages.front();
    std::string subject = parse_headers(first.payload->headers).subject;
    t.subject = blank(subject) ? "(No subject)" : subject;
    for (const auto& m : messages) {
        for (const auto& l : *m.labels)
            t.labels.push_back(l);
    }
    std::sort(t.labels.begin(), t.labels.end());
    t.labels.erase(std::unique(t.labels.begin(), t.labels.end()), t.labels.end());
    if (thread.snippet) {
        t.snippet = decode_snippet(*thread.snippet);
    } else if (thread.messages.back().snippet) {
        t.snippet = decode_snippet(*thread.messages.back().snippet);
    }
    t.messages = std::move(messages);
    if (!t.validate().ok())
        return parvex_base::Err{MimeError::InvalidThread};
    return t;
}

}  // namespace parvex_mime::gmail
