#include <algorithm>

#include "composer_internal.hpp"
#include "parvex_mime/html_dom.hpp"
#include "parvex_mime/html_limits.hpp"
#include "parvex_mime/url.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::composer_detail {

namespace {

namespace dom = parvex_mime::html_dom;

bool listed(const std::vector<std::string_view>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Walks the sanitised tree without recursion, calling the sink for each piece.
template <typename Sink>
void walk(const dom::Document& doc, const Policy& policy, Sink&& sink) {
    struct Frame {
        std::uint32_t node;
        std::size_t next_child;
        bool kept;
    };
    std::vector<Frame> stack;
    stack.push_back({0, 0, false});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const dom::Node& n = doc.node(f.node);
        if (f.next_child >= n.children.size()) {
            if (f.kept && !dom::is_void_element(n.name))
                sink(Piece{Piece::Kind::End, n.name, {}, {}});
            stack.pop_back();
            continue;
        }
        std::uint32_t child_index = n.children[f.next_child++];
        const dom::Node& child = doc.node(child_index);
        switch (child.kind) {
            case dom::NodeKind::Text:
                sink(Piece{Piece::Kind::Text, {}, {}, child.text});
                break;
            case dom::NodeKind::Element: {
                if (listed(policy.dropped, child.name))
                    break;
                bool kept = listed(policy.allowed, child.name);
                if (kept) {
                    Piece start{Piece::Kind::Start, child.name, {}, {}};
                    for (const auto& a : child.attributes) {
                        if (auto v = policy.attribute(child.name, a.name, a.value))
                            start.attrs.emplace_back(a.name, std::move(*v));
                    }
                    sink(std::move(start));
                }
                stack.push_back({child_index, 0, kept});
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

std::vector<Piece> sanitize_pieces(std::string_view html, const Policy& policy) {
    std::vector<Piece> pieces;
    dom::Document doc = dom::parse_fragment(html, "div");
    pieces.reserve(doc.size() * 2);
    walk(doc, policy, [&](Piece p) {
        if (p.kind == Piece::Kind::Text && !pieces.empty() &&
            pieces.back().kind == Piece::Kind::Text) {
            pieces.back().text += p.text;
            return;
        }
        pieces.push_back(std::move(p));
    });
    return pieces;
}

std::string sanitize_html(std::string_view html, const Policy& policy) {
    std::string out;
    out.reserve(html.size());
    dom::Document doc = dom::parse_fragment(html, "div");
    bool after_pre_start = false;
    walk(doc, policy, [&](const Piece& p) {
        switch (p.kind) {
            case Piece::Kind::Start:
                out += '<';
                out += p.name;
                for (const auto& [name, value] : p.attrs) {
                    out += ' ';
                    out += name;
                    out += "=\"";
                    dom::append_escaped_attribute(out, value);
                    out += '"';
                }
                out += '>';
                after_pre_start = p.name == "pre";
                return;
            case Piece::Kind::End:
                out += "</";
                out += p.name;
                out += '>';
                break;
            case Piece::Kind::Text:
                // A parser drops one line feed right after <pre>; keep a leading one.
                if (after_pre_start && !p.text.empty() && p.text.front() == '\n')
                    out += '\n';
                dom::append_escaped_text(out, p.text);
                break;
        }
        after_pre_start = false;
    });
    return out;
}

std::optional<std::string> safe_link(std::string_view value) {
    auto u = url::parse(value);
    if (!u || (u->scheme != "http" && u->scheme != "https" && u->scheme != "mailto"))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> list_start_filter(std::string_view value) {
    std::string_view v = value;
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (n < 1 || n > 99'999)
        return std::nullopt;
    return std::to_string(n);
}

bool too_complex(std::string_view html) {
    return html::limits::too_complex(html);
}

std::string simple_text(std::string_view html) {
    static constexpr std::string_view kBreaking[] = {
        "br", "p",  "div", "li",         "tr",  "h1",    "h2", "h3",
        "h4", "h5", "h6",  "blockquote", "pre", "table", "ul", "ol"};
    std::string text;
    text.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c != '<') {
            std::size_t next = html.find('<', i);
            if (next == std::string_view::npos)
                next = html.size();
            text += html_dom::decode_html_entities(html.substr(i, next - i));
            i = next;
            continue;
        }
        std::size_t close = html.find('>', i);
        if (close == std::string_view::npos)
            break;
        std::string_view tag = html.substr(i + 1, close - i - 1);
        if (!tag.empty() && tag.front() == '/')
            tag.remove_prefix(1);
        std::size_t end = 0;
        while (end < tag.size() && tag[end] != ' ' && tag[end] != '/' && tag[end] != '\t' &&
               tag[end] != '\n')
            ++end;
        std::string name = parvex_model::unicode_text::ascii_lowercase(tag.substr(0, end));
        if (std::find(std::begin(kBreaking), std::end(kBreaking), name) != std::end(kBreaking) &&
            !text.empty() && text.back() != '\n')
            text += '\n';
        i = close + 1;
    }
    return text;
}

}  // namespace parvex_mime::composer_detail
