#include "sanitizer.hpp"

#include "parvex_mime/html_dom.hpp"
#include "parvex_mime/url.hpp"

namespace parvex_mime::detail {
namespace {

using html_dom::Namespace;
using html_dom::NodeKind;

bool is_url_attribute(std::string_view name) {
    static const std::unordered_set<std::string_view> kUrl = {
        "href",     "src",      "cite",       "action", "formaction", "background",
        "poster",   "longdesc", "lowsrc",     "dynsrc", "data",       "codebase",
        "manifest", "ping",     "xlink:href", "usemap"};
    return kUrl.count(name) != 0;
}

// Style sheet text is written raw; an end tag inside it could close the element early when
// the output is parsed again, so "</" before "style" is broken up.
void append_style_text(std::string& out, std::string_view v) {
    std::size_t i = 0;
    while (i < v.size()) {
        std::size_t lt = v.find("</", i);
        if (lt == std::string_view::npos) {
            out.append(v.substr(i));
            break;
        }
        out.append(v.substr(i, lt - i));
        std::string_view rest = v.substr(lt + 2, 5);
        bool style = rest.size() == 5;
        for (std::size_t k = 0; style && k < 5; ++k) {
            char c = rest[k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            style = c == "style"[k];
        }
        out += style ? "<\\/" : "</";
        i = lt + 2;
    }
}

bool allowed_attribute(const SanitizerConfig& c, std::string_view tag, std::string_view attr) {
    if (c.generic_attributes.count(attr) != 0)
        return true;
    auto it = c.tag_attributes.find(tag);
    return it != c.tag_attributes.end() && it->second.count(attr) != 0;
}

void write_start_tag(std::string& out, const html_dom::Node& node, const SanitizerConfig& c) {
    std::vector<html_dom::Attribute> attrs;
    attrs.reserve(node.attributes.size() + 2);
    // (a) allow-lists
    for (const auto& a : node.attributes) {
        if (allowed_attribute(c, node.name, a.name))
            attrs.push_back(a);
    }
    // (b) attributes set on every element of this name, and the link relation
    auto set_attr = [&](std::string_view name, std::string_view value) {
        for (auto& a : attrs) {
            if (a.name == name) {
                a.value = value;
                return;
            }
        }
        attrs.push_back({std::string(name), std::string(value)});
    };
    if (auto it = c.set_tag_attribute_values.find(node.name);
        it != c.set_tag_attribute_values.end()) {
        for (const auto& [name, value] : it->second)
            set_attr(name, value);
    }
    if (c.link_rel && node.name == "a")
        set_attr("rel", *c.link_rel);
    out += '<';
    out += node.name;
    for (auto& a : attrs) {
        // (c) the attribute filter
        if (c.filter) {
            auto r = c.filter(node.name, a.name, a.value);
            if (r.action == html::FilterResult::Action::Remove)
                continue;
            if (r.action == html::FilterResult::Action::Replace)
                a.value = std::move(r.value);
        }
        // (d) URL schemes and the relative-URL rule
        if (is_url_attribute(a.name)) {
            auto parsed = url::parse(a.value);
            if (parsed) {
                if (c.url_schemes.count(parsed->scheme) == 0)
                    continue;
            } else {
                std::optional<std::string> replaced;
                if (c.relative)
                    replaced = c.relative(a.value);
                if (!replaced)
                    continue;
                a.value = std::move(*replaced);
            }
        }
        if (a.name == "style" && html::css_can_run_script(a.value))
            continue;
        out += ' ';
        out += a.name;
        out += "=\"";
        html_dom::append_escaped_attribute(out, a.value);
        out += '"';
    }
    out += '>';
}

}  // namespace

std::string sanitize(std::string_view input, const SanitizerConfig& config) {
    html_dom::ParseOptions options;
    // An element removed with its content is removed whole also where the depth limit cuts it.
    options.cut_with_content = [&config](std::string_view name) {
        return config.clean_content_tags.count(name) != 0;
    };
    html_dom::Document doc = html_dom::parse_fragment(input, "div", options);
    std::string out;
    out.reserve(input.size());
    // Work items: a node to visit, or an end tag to write (index with the high flag).
    struct Item {
        std::uint32_t node;
        bool close;
        bool raw;  // text children are written raw (inside a kept style element)
    };
    std::vector<Item> stack;
    const auto& root = doc.root();
    for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) {
        stack.push_back({*it, false, false});
    }
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        const html_dom::Node& n = doc.node(item.node);
        if (item.close) {
            out += "</";
            out += n.name;
            out += '>';
            continue;
        }
        switch (n.kind) {
            case NodeKind::Text:
                if (item.raw) {
                    if (!html::css_can_run_script(n.text))
                        append_style_text(out, n.text);
                } else {
                    html_dom::append_escaped_text(out, n.text);
                }
                continue;
            case NodeKind::Comment:
            case NodeKind::Document:
                continue;
            case NodeKind::Element:
                break;
        }
        // Foreign (SVG, MathML) elements never survive, content included.
        if (n.ns != Namespace::Html)
            continue;
        if (config.clean_content_tags.count(n.name) != 0)
            continue;
        bool keep = config.tags.count(n.name) != 0;
        bool raw = item.raw;
        if (keep) {
            write_start_tag(out, n, config);
            raw = n.name == "style";
            if (html_dom::is_void_element(n.name))
                continue;  // void: no children, no end tag
            stack.push_back({item.node, true, false});
        }
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
            stack.push_back({*it, false, raw});
        }
    }
    return out;
}

}  // namespace parvex_mime::detail
