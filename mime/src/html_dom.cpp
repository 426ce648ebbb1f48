#include "parvex_mime/html_dom.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "parvex_model/html_entities.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::html_dom {
namespace {

std::string element_name(const GumboElement& el) {
    if (el.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(el.tag);
    GumboStringPiece piece = el.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string_view text(piece.data == nullptr ? "" : piece.data, piece.length);
    std::size_t end = 0;
    while (end < text.size()) {
        char c = text[end];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>')
            break;
        ++end;
    }
    return parvex_model::unicode_text::ascii_lowercase(text.substr(0, end));
}

Namespace to_namespace(GumboNamespaceEnum ns) {
    switch (ns) {
        case GUMBO_NAMESPACE_SVG:
            return Namespace::Svg;
        case GUMBO_NAMESPACE_MATHML:
            return Namespace::MathMl;
        default:
            return Namespace::Html;
    }
}

struct OutputCloser {
    const GumboOptions* options;
    void operator()(GumboOutput* out) const { gumbo_destroy_output(options, out); }
};

// Copies the children of `from` (a gumbo node) below node `to` of `nodes`, iteratively.
bool copy_tree(const GumboVector& top, std::vector<Node>& nodes, std::size_t max_depth) {
    bool truncated = false;
    struct Item {
        const GumboNode* node;
        std::uint32_t parent;
        std::size_t depth;
    };
    std::vector<Item> stack;
    for (unsigned i = top.length; i > 0; --i) {
        stack.push_back({static_cast<const GumboNode*>(top.data[i - 1]), 0, 1});
    }
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        const GumboNode* g = item.node;
        Node n;
        n.parent = item.parent;
        const GumboVector* children = nullptr;
        switch (g->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                if (item.depth > max_depth) {
                    truncated = true;
                    continue;
                }
                const GumboElement& el = g->v.element;
                n.kind = NodeKind::Element;
                n.ns = to_namespace(el.tag_namespace);
                n.name = element_name(el);
                n.attributes.reserve(el.attributes.length);
                for (unsigned a = 0; a < el.attributes.length; ++a) {
                    const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[a]);
                    n.attributes.push_back({attr->name, attr->value});
                }
                n.explicit_start = el.original_tag.length != 0;
                n.explicit_end = el.original_end_tag.length != 0;
                children = &el.children;
                n.children.reserve(children->length);
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                n.kind = NodeKind::Text;
                n.text = g->v.text.text;
                break;
            case GUMBO_NODE_COMMENT:
                n.kind = NodeKind::Comment;
                n.text = g->v.text.text;
                break;
            default:
                continue;
        }
        auto index = static_cast<std::uint32_t>(nodes.size());
        nodes[item.parent].children.push_back(index);
        nodes.push_back(std::move(n));
        if (children != nullptr) {
            for (unsigned i = children->length; i > 0; --i) {
                stack.push_back(
                    {static_cast<const GumboNode*>(children->data[i - 1]), index, item.depth + 1});
            }
        }
    }
    return truncated;
}

bool is_void_name(std::string_view name) {
    return is_void_element(name);
}

// Tags that the parser closes implicitly when a sibling of the same group starts.
int auto_close_group(std::string_view name) {
    if (name == "p")
        return 1;
    if (name == "li")
        return 2;
    if (name == "dt" || name == "dd")
        return 3;
    if (name == "tr")
        return 4;
    if (name == "td" || name == "th")
        return 5;
    if (name == "option" || name == "optgroup")
        return 6;
    if (name == "rb" || name == "rt" || name == "rp" || name == "rtc")
        return 7;
    if (name == "thead" || name == "tbody" || name == "tfoot")
        return 8;
    return 0;
}

bool nesting_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool nesting_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool nesting_raw_text(std::string_view name) {
    return name == "script" || name == "style" || name == "textarea" || name == "title" ||
           name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes";
}

// One tag found by the nesting scan, its name in lower case.
struct ScannedTag {
    std::size_t lt = 0;
    std::size_t gt = 0;
    std::string name;
    bool end_tag = false;
    bool self_closing = false;
};

// The next start or end tag at or after `at`, comments stepped over; `at` moves past it. None at
// the end of the text or at a tag or comment that is never closed.
std::optional<ScannedTag> next_scanned_tag(std::string_view html, std::size_t& at) {
    const std::size_t n = html.size();
    while (at < n) {
        const std::size_t lt = html.find('<', at);
        if (lt == std::string_view::npos || lt + 1 >= n)
            return std::nullopt;
        if (html.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", lt + 4);
            if (end == std::string_view::npos)
                return std::nullopt;
            at = end + 3;
            continue;
        }
        ScannedTag tag;
        tag.lt = lt;
        tag.end_tag = html[lt + 1] == '/';
        const std::size_t name_start = lt + (tag.end_tag ? 2 : 1);
        if (name_start >= n || !nesting_letter(html[name_start])) {
            at = lt + 1;
            continue;
        }
        std::size_t name_end = name_start;
        while (name_end < n && !nesting_space(html[name_end]) && html[name_end] != '/' &&
               html[name_end] != '>')
            ++name_end;
        tag.name = parvex_model::unicode_text::ascii_lowercase(
            html.substr(name_start, name_end - name_start));
        tag.gt = find_tag_end(html, name_end);
        if (tag.gt == std::string_view::npos)
            return std::nullopt;
        tag.self_closing = tag.gt > name_end && html[tag.gt - 1] == '/';
        at = tag.gt + 1;
        return tag;
    }
    return std::nullopt;
}

// Where the raw text of an element named `name` that starts at `from` ends: the "</" of its end
// tag, or none when it runs to the end of the text.
std::optional<std::size_t> raw_text_end(std::string_view html, std::string_view name,
                                        std::size_t from) {
    const std::size_t n = html.size();
    std::size_t at = from;
    while (at < n) {
        const std::size_t p = html.find("</", at);
        if (p == std::string_view::npos)
            return std::nullopt;
        bool match = p + 2 + name.size() <= n;
        for (std::size_t k = 0; match && k < name.size(); ++k) {
            char c = html[p + 2 + k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            match = c == name[k];
        }
        if (match)
            return p;
        at = p + 2;
    }
    return std::nullopt;
}

// Where the content of an element named `name`, whose start tag ends just before `from`, ends:
// just after the end tag that closes it (elements of the same name inside it counted), or the
// end of the text when nothing closes it.
std::size_t cut_subtree_end(std::string_view html, std::string_view name, std::size_t from) {
    std::size_t open = 1;
    std::size_t at = from;
    while (auto tag = next_scanned_tag(html, at)) {
        if (tag->end_tag) {
            if (tag->name == name && --open == 0)
                return at;
            continue;
        }
        if (tag->self_closing || is_void_name(tag->name))
            continue;
        if (tag->name == name) {
            ++open;
        } else if (tag->name == "plaintext") {
            break;
        } else if (nesting_raw_text(tag->name)) {
            auto end = raw_text_end(html, tag->name, at);
            if (!end)
                break;
            at = *end;
        }
    }
    return html.size();
}

// The parser's scope checks walk the stack of open elements, so a page of deeply nested
// elements costs time quadratic in its depth. Before parsing, a cheap model of the element
// stack finds start tags that would open elements beyond the depth limit; those tags are cut
// out of the text so that the parser never builds such a stack. A cut element that
// `cut_with_content` names goes with everything up to its end tag, so that content meant to be
// dropped with its element is never shown in its place. Pages within the limit are parsed
// unchanged. Returns none when nothing needs cutting.
std::optional<std::string> limit_nesting(std::string_view html, const ParseOptions& options) {
    const std::size_t max_depth = options.max_depth;
    // Quick count: with fewer tags than the limit nothing can be too deep.
    std::size_t tags = 0;
    for (std::size_t i = 0; i + 1 < html.size(); ++i) {
        if (html[i] == '<' && nesting_letter(html[i + 1]))
            ++tags;
    }
    if (tags <= max_depth)
        return std::nullopt;

    std::vector<std::string> stack;
    std::vector<std::pair<std::size_t, std::size_t>> cuts;  // [start, end) of dropped text
    std::size_t i = 0;
    while (auto tag = next_scanned_tag(html, i)) {
        std::string& name = tag->name;
        if (tag->end_tag) {
            // Pop to the nearest open element of that name, looking only near the top.
            std::size_t limit = std::min<std::size_t>(stack.size(), 64);
            for (std::size_t k = 1; k <= limit; ++k) {
                if (stack[stack.size() - k] == name) {
                    stack.resize(stack.size() - k);
                    break;
                }
            }
            continue;
        }
        if (is_void_name(name) || tag->self_closing)
            continue;
        if (nesting_raw_text(name)) {
            // Raw text: skip to the matching end tag.
            auto end = raw_text_end(html, name, i);
            if (!end)
                break;
            i = *end;
            continue;
        }
        if (name == "plaintext")
            break;
        int group = auto_close_group(name);
        if (group != 0 && !stack.empty() && auto_close_group(stack.back()) == group)
            stack.pop_back();
        if (stack.size() + 4 >= max_depth) {  // html, body and the context add a few levels
            if (options.cut_with_content && options.cut_with_content(name)) {
                const std::size_t end = cut_subtree_end(html, name, i);
                cuts.emplace_back(tag->lt, end);
                i = end;
            } else {
                cuts.emplace_back(tag->lt, tag->gt + 1);
            }
            continue;
        }
        stack.push_back(std::move(name));
    }
    if (cuts.empty())
        return std::nullopt;
    std::string out;
    out.reserve(html.size());
    std::size_t at = 0;
    for (auto [a, b] : cuts) {
        out.append(html.substr(at, a - at));
        at = b;
    }
    out.append(html.substr(at));
    return out;
}

// Node count guess for reserving the node table up front, which spares the table its
// regrowth: an element per start tag and a text beside each, plus the implied html, head and
// body elements. Capped so that text full of "<" cannot make a huge reservation.
std::size_t estimated_nodes(std::string_view html) {
    constexpr std::size_t kMaxReserved = std::size_t{1} << 15;
    std::size_t start_tags = 0;
    for (std::size_t lt = html.find('<'); lt != std::string_view::npos && lt + 1 < html.size();
         lt = html.find('<', lt + 1)) {
        char c = html[lt + 1];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            ++start_tags;
    }
    return std::min(2 * start_tags + 8, kMaxReserved);
}

}  // namespace

Document parse_document(std::string_view html, const ParseOptions& options) {
    auto limited = limit_nesting(html, options);
    if (limited)
        html = *limited;
    GumboOptions gopts = kGumboDefaultOptions;
    gopts.max_errors = 0;
    std::unique_ptr<GumboOutput, OutputCloser> out(
        gumbo_parse_with_options(&gopts, html.data(), html.size()), OutputCloser{&gopts});
    Document doc;
    doc.truncated_ = limited.has_value();
    doc.nodes_.reserve(estimated_nodes(html));
    doc.nodes_.push_back(Node{NodeKind::Document});
    if (out && out->document != nullptr) {
        doc.truncated_ |=
            copy_tree(out->document->v.document.children, doc.nodes_, options.max_depth);
    }
    return doc;
}

Document parse_fragment(std::string_view html, std::string_view context,
                        const ParseOptions& options) {
    auto limited = limit_nesting(html, options);
    if (limited)
        html = *limited;
    GumboOptions gopts = kGumboDefaultOptions;
    gopts.max_errors = 0;
    std::string ctx(context);
    gopts.fragment_context = gumbo_tag_enum(ctx.c_str());
    gopts.fragment_namespace = GUMBO_NAMESPACE_HTML;
    std::unique_ptr<GumboOutput, OutputCloser> out(
        gumbo_parse_with_options(&gopts, html.data(), html.size()), OutputCloser{&gopts});
    Document doc;
    doc.truncated_ = limited.has_value();
    doc.nodes_.reserve(estimated_nodes(html));
    doc.nodes_.push_back(Node{NodeKind::Document});
    if (out && out->root != nullptr && out->root->type == GUMBO_NODE_ELEMENT) {
        // The fragment's nodes are the children of the parser's context root.
        doc.truncated_ |= copy_tree(out->root->v.element.children, doc.nodes_, options.max_depth);
    }
    return doc;
}

std::size_t find_tag_end(std::string_view html, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        char c = html[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

const Attribute* find_attribute(const Node& node, std::string_view name) {
    for (const auto& a : node.attributes) {
        if (a.name == name)
            return &a;
    }
    return nullptr;
}

bool is_raw_text_element(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kRaw = {
        "style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext", "noscript"};
    return std::find(kRaw.begin(), kRaw.end(), name) != kRaw.end();
}

bool is_void_element(std::string_view name) {
    static constexpr std::array<std::string_view, 18> kVoid = {
        "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
        "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
    return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

std::optional<std::string_view> named_reference(std::string_view name) {
    return parvex_model::html_entities::lookup(name);
}

namespace {

// The standard's replacements for numeric references to C1 control code points.
constexpr std::array<std::uint16_t, 32> kC1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

namespace {

void append_escaped(std::string& out, std::string_view text, bool attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += "&nbsp;";
            ++i;
        } else if (attribute && c == '"') {
            out += "&quot;";
        } else if (!attribute && c == '<') {
            out += "&lt;";
        } else if (!attribute && c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
}

}  // namespace

void append_escaped_text(std::string& out, std::string_view text) {
    append_escaped(out, text, false);
}

void append_escaped_attribute(std::string& out, std::string_view value) {
    append_escaped(out, value, true);
}

std::string decode_html_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        i = amp + 1;
        if (i < text.size() && text[i] == '#') {
            std::size_t p = i + 1;
            bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
            if (hex)
                ++p;
            std::size_t digits_start = p;
            std::uint32_t value = 0;
            bool overflow = false;
            while (p < text.size()) {
                char c = text[p];
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                if (d < 0)
                    break;
                if (!overflow) {
                    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
                    if (value > 0x10FFFF)
                        overflow = true;
                }
                ++p;
            }
            if (p == digits_start) {  // "&#" or "&#x" without digits: not a reference
                out += '&';
                continue;
            }
            if (p < text.size() && text[p] == ';')
                ++p;
            std::uint32_t c = value;
            if (overflow || c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                c = 0xFFFD;
            } else if (c >= 0x80 && c <= 0x9F) {
                c = kC1[c - 0x80];
            }
            parvex_model::unicode_text::append_utf8(out, static_cast<char32_t>(c));
            i = p;
            continue;
        }
        // Named: the longest listed name that the text starts with.
        std::size_t end = i;
        while (end < text.size() && is_alnum(text[end]) && end - i < 40)
            ++end;
        bool semicolon = end < text.size() && text[end] == ';';
        std::optional<std::string_view> found;
        std::size_t found_len = 0;
        if (semicolon) {
            found = named_reference(text.substr(i, end - i + 1));
            if (found)
                found_len = end - i + 1;
        }
        if (!found) {
            for (std::size_t len = end - i; len > 0; --len) {
                auto r = named_reference(text.substr(i, len));
                if (r) {
                    found = r;
                    found_len = len;
                    break;
                }
            }
        }
        if (found) {
            out.append(*found);
            i += found_len;
        } else {
            out += '&';
        }
    }
    return out;
}

void for_each_token(const Document& document, const std::function<bool(const Token&)>& visit) {
    // Iterative walk: (node, children visited?) pairs.
    std::vector<std::pair<std::uint32_t, bool>> stack;
    const Node& root = document.root();
    for (auto it = root.children.rbegin(); it != root.children.rend(); ++it)
        stack.emplace_back(*it, false);
    while (!stack.empty()) {
        auto [index, closing] = stack.back();
        stack.pop_back();
        const Node& n = document.node(index);
        if (n.kind == NodeKind::Text) {
            if (!visit(Token{Token::Kind::Text, {}, nullptr, n.text}))
                return;
            continue;
        }
        if (n.kind == NodeKind::Comment) {
            if (!visit(Token{Token::Kind::Comment, {}, nullptr, n.text}))
                return;
            continue;
        }
        if (n.kind != NodeKind::Element)
            continue;
        if (closing) {
            if (n.explicit_end && !visit(Token{Token::Kind::EndTag, n.name, nullptr, {}}))
                return;
            continue;
        }
        bool is_void = n.ns == Namespace::Html && is_void_element(n.name);
        if (n.explicit_start &&
            !visit(Token{Token::Kind::StartTag, n.name, &n.attributes, {}, is_void})) {
            return;
        }
        stack.emplace_back(index, true);
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
            stack.emplace_back(*it, false);
    }
}

void tokenize(std::string_view html, const std::function<bool(const Token&)>& visit) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto lower = [](std::string_view v) {
        std::string out(v);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    };
    const std::size_t n = html.size();
    std::size_t i = 0;
    std::string text;
    auto flush_text = [&](std::string_view raw, bool decode) {
        if (raw.empty())
            return true;
        text = decode ? decode_html_entities(raw) : std::string(raw);
        return visit(Token{Token::Kind::Text, {}, nullptr, text});
    };
    while (i < n) {
        std::size_t lt = html.find('<', i);
        std::size_t text_end = lt == std::string_view::npos ? n : lt;
        // Find the next real markup start; a "<" that starts nothing stays text.
        while (lt != std::string_view::npos) {
            bool markup =
                lt + 1 < n && (alpha(html[lt + 1]) || html[lt + 1] == '!' || html[lt + 1] == '?' ||
                               (html[lt + 1] == '/' && lt + 2 < n && alpha(html[lt + 2])));
            if (markup)
                break;
            lt = html.find('<', lt + 1);
        }
        text_end = lt == std::string_view::npos ? n : lt;
        if (!flush_text(html.substr(i, text_end - i), true))
            return;
        if (lt == std::string_view::npos)
            return;
        i = lt;
        if (html.compare(i, 4, "<!--") == 0) {
            std::size_t end = html.find("-->", i + 4);
            std::string_view body =
                html.substr(i + 4, end == std::string_view::npos ? n - i - 4 : end - i - 4);
            if (!visit(Token{Token::Kind::Comment, {}, nullptr, body}))
                return;
            i = end == std::string_view::npos ? n : end + 3;
            continue;
        }
        if (html[i + 1] == '!' || html[i + 1] == '?') {
            std::size_t end = html.find('>', i + 2);
            std::string_view body =
                html.substr(i + 2, end == std::string_view::npos ? n - i - 2 : end - i - 2);
            if (!visit(Token{Token::Kind::Comment, {}, nullptr, body}))
                return;
            i = end == std::string_view::npos ? n : end + 1;
            continue;
        }
        bool end_tag = html[i + 1] == '/';
        std::size_t p = i + (end_tag ? 2 : 1);
        std::size_t name_start = p;
        while (p < n && !ws(html[p]) && html[p] != '/' && html[p] != '>')
            ++p;
        std::string name = lower(html.substr(name_start, p - name_start));
        std::vector<Attribute> attributes;
        bool self_closing = false;
        bool closed = false;
        while (p < n) {
            char c = html[p];
            if (ws(c)) {
                ++p;
                continue;
            }
            if (c == '>') {
                closed = true;
                ++p;
                break;
            }
            if (c == '/') {
                self_closing = p + 1 < n && html[p + 1] == '>';
                ++p;
                continue;
            }
            std::size_t a = p;
            ++p;  // the first character may be "="
            while (p < n && !ws(html[p]) && html[p] != '/' && html[p] != '>' && html[p] != '=')
                ++p;
            std::string attr_name = lower(html.substr(a, p - a));
            std::string value;
            std::size_t q = p;
            while (q < n && ws(html[q]))
                ++q;
            if (q < n && html[q] == '=') {
                ++q;
                while (q < n && ws(html[q]))
                    ++q;
                if (q < n && (html[q] == '"' || html[q] == '\'')) {
                    std::size_t close = html.find(html[q], q + 1);
                    std::size_t stop = close == std::string_view::npos ? n : close;
                    value = decode_html_entities(html.substr(q + 1, stop - q - 1));
                    p = close == std::string_view::npos ? n : close + 1;
                } else {
                    std::size_t v = q;
                    while (q < n && !ws(html[q]) && html[q] != '>')
                        ++q;
                    value = decode_html_entities(html.substr(v, q - v));
                    p = q;
                }
            }
            bool duplicate = false;
            for (const auto& existing : attributes)
                duplicate = duplicate || existing.name == attr_name;
            if (!duplicate && !end_tag)
                attributes.push_back({std::move(attr_name), std::move(value)});
        }
        if (!closed)
            return;  // a tag cut off by the end of the text is dropped
        i = p;
        if (end_tag) {
            if (!visit(Token{Token::Kind::EndTag, name, nullptr, {}}))
                return;
            continue;
        }
        if (!visit(Token{Token::Kind::StartTag,
                         name,
                         &attributes,
                         {},
                         self_closing || is_void_element(name)})) {
            return;
        }
        if (name == "plaintext") {
            flush_text(html.substr(i), false);
            return;
        }
        bool rcdata = name == "title" || name == "textarea";
        if (rcdata || is_raw_text_element(name)) {
            std::string close = "</" + name;
            std::size_t at = i;
            std::size_t found = n;
            while (at < n) {
                std::size_t m = html.find("</", at);
                if (m == std::string_view::npos)
                    break;
                if (lower(html.substr(m, close.size())) == close &&
                    (m + close.size() >= n || ws(html[m + close.size()]) ||
                     html[m + close.size()] == '/' || html[m + close.size()] == '>')) {
                    found = m;
                    break;
                }
                at = m + 2;
            }
            if (!flush_text(html.substr(i, found - i), rcdata))
                return;
            i = found;
        }
    }
}

}  // namespace parvex_mime::html_dom
