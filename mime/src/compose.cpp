#include "parvex_mime/compose.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "composer_internal.hpp"
#include "parvex_mime/composer.hpp"
#include "parvex_mime/html_dom.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::compose {

namespace ut = parvex_model::unicode_text;
namespace dom = parvex_mime::html_dom;
using parvex_model::draft::DraftFormat;

namespace {

std::optional<std::string> no_attribute(std::string_view, std::string_view, std::string_view) {
    return std::nullopt;
}

const composer_detail::Policy& markdown_policy() {
    static const composer_detail::Policy policy{
        {"p",   "div", "br", "strong", "b",     "em",         "i",   "u",    "s",
         "del", "a",   "ul", "ol",     "li",    "blockquote", "pre", "code", "h1",
         "h2",  "h3",  "hr", "table",  "thead", "tbody",      "tr",  "th",   "td"},
        {"script", "style", "textarea", "option", "noscript"},
        [](std::string_view element, std::string_view attribute,
           std::string_view value) -> std::optional<std::string> {
            if (element == "a" && attribute == "href")
                return composer_detail::safe_link(value);
            if (element == "a" && attribute == "title")
                return std::string(value);
            if (element == "ol" && attribute == "start")
                return composer_detail::list_start_filter(value);
            return std::nullopt;
        }};
    return policy;
}

const composer_detail::Policy& preview_policy() {
    static const composer_detail::Policy policy{
        {"a",    "abbr",       "acronym", "area",    "article", "aside", "b",     "bdi",
         "bdo",  "br",         "caption", "center",  "cite",    "code",  "col",   "colgroup",
         "data", "dd",         "del",     "details", "dfn",     "div",   "dl",    "dt",
         "em",   "figcaption", "figure",  "footer",  "h1",      "h2",    "h3",    "h4",
         "h5",   "h6",         "header",  "hgroup",  "hr",      "i",     "img",   "ins",
         "kbd",  "li",         "map",     "mark",    "nav",     "ol",    "p",     "pre",
         "q",    "rp",         "rt",      "rtc",     "ruby",    "s",     "samp",  "small",
         "span", "strike",     "strong",  "sub",     "summary", "sup",   "table", "tbody",
         "td",   "th",         "thead",   "time",    "tr",      "tt",    "u",     "ul",
         "var",  "wbr"},
        {"blockquote", "script", "style"},
        no_attribute};
    return policy;
}

// ---- HTML as plain text ----

bool is_block(std::string_view name) {
    static constexpr std::array<std::string_view, 38> kBlocks = {
        "address", "article", "aside",   "blockquote", "body", "caption",  "center",     "dd",
        "details", "dialog",  "div",     "dl",         "dt",   "fieldset", "figcaption", "figure",
        "footer",  "form",    "h1",      "h2",         "h3",   "h4",       "h5",         "h6",
        "header",  "hgroup",  "hr",      "li",         "main", "nav",      "ol",         "p",
        "pre",     "section", "summary", "table",      "tr",   "ul"};
    return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end();
}

bool is_spaced_block(std::string_view name) {
    return name == "p" || name == "h1" || name == "h2" || name == "h3" || name == "h4" ||
           name == "h5" || name == "h6" || name == "pre" || name == "table" ||
           name == "blockquote" || name == "hr";
}

bool is_skipped(std::string_view name) {
    return name == "script" || name == "style" || name == "head" || name == "title" ||
           name == "template" || name == "noscript" || name == "textarea" || name == "select" ||
           name == "iframe" || name == "object";
}

class PlainWriter {
  public:
    std::string out;

    void text(std::string_view t, bool pre, bool struck) {
        for (std::size_t i = 0; i < t.size();) {
            char32_t c = ut::next_char(t, i);
            if (pre) {
                if (c == '\n') {
                    newline();
                    continue;
                }
                if (c == '\r')
                    continue;
                put(c, struck);
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                if (!line_empty_)
                    space_ = true;
                continue;
            }
            if (space_) {
                space_ = false;
                put(U' ', struck);
            }
            put(c, struck);
        }
    }

    void block(bool spaced) {
        end_line();
        if (spaced && !out.empty())
            blank_ = true;
    }

    void newline() {
        if (line_empty_)
            start_line();
        out += '\n';
        line_empty_ = true;
        space_ = false;
    }

    void cell() {
        if (!line_empty_) {
            space_ = false;
            out += " | ";
        }
    }

    void rule() {
        end_line();
        text("---", false, false);
        end_line();
    }

    void push_quote() { ++quote_; }
    void pop_quote() {
        if (quote_ > 0)
            --quote_;
    }
    void push_list(bool ordered) { lists_.push_back(ordered ? 1 : 0); }
    void pop_list() {
        if (!lists_.empty())
            lists_.pop_back();
    }
    void item() {
        end_line();
        if (lists_.empty())
            return;
        int& n = lists_.back();
        marker_ = n == 0 ? std::string("* ") : std::to_string(n++) + ". ";
    }

  private:
    bool line_empty_ = true;
    bool space_ = false;
    bool blank_ = false;
    int quote_ = 0;
    std::vector<int> lists_;  // 0: bullets; else the next number
    std::string marker_;

    void end_line() {
        if (!line_empty_) {
            out += '\n';
            line_empty_ = true;
        }
        space_ = false;
    }

    void start_line() {
        if (blank_) {
            blank_ = false;
            for (int q = 0; q < quote_; ++q)
                out += '>';
            out += '\n';
        }
        for (int q = 0; q < quote_; ++q)
            out += "> ";
        if (!lists_.empty())
            out.append((lists_.size() - 1) * 2, ' ');
        out += marker_;
        marker_.clear();
    }

    void put(char32_t c, bool struck) {
        if (line_empty_) {
            start_line();
            line_empty_ = false;
        }
        ut::append_utf8(out, c);
        if (struck)
            ut::append_utf8(out, 0x336);
    }
};

std::string render_plain(const dom::Document& doc) {
    PlainWriter w;
    struct Frame {
        std::uint32_t node;
        std::size_t next;
    };
    std::vector<Frame> stack{{0, 0}};
    int pre = 0;
    int struck = 0;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const dom::Node& n = doc.node(f.node);
        if (f.next >= n.children.size()) {
            if (n.kind == dom::NodeKind::Element) {
                const std::string& name = n.name;
                if (name == "pre")
                    --pre;
                if (name == "s" || name == "del" || name == "strike")
                    --struck;
                if (name == "blockquote")
                    w.pop_quote();
                if (name == "ul" || name == "ol")
                    w.pop_list();
                if (is_block(name))
                    w.block(is_spaced_block(name));
            }
            stack.pop_back();
            continue;
        }
        std::uint32_t index = n.children[f.next++];
        const dom::Node& c = doc.node(index);
        if (c.kind == dom::NodeKind::Text) {
            w.text(c.text, pre > 0, struck > 0);
            continue;
        }
        if (c.kind != dom::NodeKind::Element || is_skipped(c.name))
            continue;
        const std::string& name = c.name;
        if (name == "br") {
            w.newline();
            continue;
        }
        if (name == "hr") {
            w.block(true);
            w.rule();
            continue;
        }
        if (is_block(name))
            w.block(is_spaced_block(name));
        if (name == "td" || name == "th")
            w.cell();
        if (name == "pre")
            ++pre;
        if (name == "s" || name == "del" || name == "strike")
            ++struck;
        if (name == "blockquote")
            w.push_quote();
        if (name == "ul" || name == "ol")
            w.push_list(name == "ol");
        if (name == "li")
            w.item();
        stack.push_back({index, 0});
    }
    return std::move(w.out);
}

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t begin = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        char32_t c = ut::next_char(text, i);
        if (ut::is_white_space(c)) {
            if (begin != std::string_view::npos)
                words.push_back(text.substr(begin, at - begin));
            begin = std::string_view::npos;
        } else if (begin == std::string_view::npos) {
            begin = at;
        }
    }
    if (begin != std::string_view::npos)
        words.push_back(text.substr(begin));
    return words;
}

struct CmarkFree {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

std::string render_markdown(std::string_view markdown) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    const int options = CMARK_OPT_UNSAFE;
    std::unique_ptr<cmark_parser, CmarkFree> parser(cmark_parser_new(options));
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, CmarkFree> doc(cmark_parser_finish(parser.get()));
    if (!doc)
        return {};
    char* html =
        cmark_render_html(doc.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
    if (!html)
        return {};
    std::string result(html);
    cmark_get_default_mem_allocator()->free(html);
    return result;
}

}  // namespace

std::string markdown_html(std::string_view markdown) {
    std::string rendered = render_markdown(markdown);
    if (composer_detail::too_complex(rendered))
        return composer::text_html(composer_detail::simple_text(rendered));
    return composer_detail::sanitize_html(rendered, markdown_policy());
}

std::string html_to_plain(std::string_view html) {
    std::string text = composer_detail::too_complex(html)
                           ? composer_detail::simple_text(html)
                           : render_plain(dom::parse_fragment(html, "div"));
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

OutgoingBody outgoing_body(const parvex_model::draft::Draft& draft) {
    if (draft.format == DraftFormat::Markdown) {
        std::string html = markdown_html(draft.body);
        std::string text = html_to_plain(html);
        return OutgoingBody{std::move(text), std::move(html)};
    }
    if (draft.format == DraftFormat::Html) {
        if (draft.html) {
            std::string reduced = composer::reduce_html(*draft.html).html;
            if (!ut::is_blank(reduced)) {
                std::string text = html_to_plain(reduced);
                return OutgoingBody{std::move(text), std::move(reduced)};
            }
        }
        return OutgoingBody{};
    }
    return OutgoingBody{draft.body, std::nullopt};
}

bool same_text(std::string_view a, std::string_view b) {
    return words_of(a) == words_of(b);
}

bool contains_html(std::string_view text) {
    static constexpr std::array<std::string_view, 30> kTags = {
        "a",    "b",    "i",    "p",    "s",    "u",     "br",    "em",     "ul",     "ol",
        "li",   "h1",   "h2",   "h3",   "hr",   "tr",    "td",    "div",    "pre",    "img",
        "html", "head", "body", "span", "code", "style", "table", "script", "strong", "blockquote"};
    if (composer_detail::too_complex(text))
        return false;
    bool found = false;
    dom::Document doc = dom::parse_document(text);
    dom::for_each_token(doc, [&](const dom::Token& token) {
        if (token.kind == dom::Token::Kind::StartTag &&
            std::find(kTags.begin(), kTags.end(), token.name) != kTags.end()) {
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

std::string draft_preview(std::string_view text) {
    std::string plain = contains_html(text)
                            ? html_to_plain(composer_detail::sanitize_html(text, preview_policy()))
                            : std::string(text);
    std::string result;
    std::size_t start = 0;
    while (start <= plain.size()) {
        std::size_t lf = plain.find('\n', start);
        std::string_view line = std::string_view(plain).substr(
            start, lf == std::string::npos ? std::string::npos : lf - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view trimmed = ut::trim(line);
        const bool quoted = (!trimmed.empty() && trimmed.front() == '>') ||
                            (trimmed.rfind("On ", 0) == 0 && trimmed.size() >= 6 &&
                             trimmed.substr(trimmed.size() - 6) == "wrote:") ||
                            trimmed == "-----Original Message-----";
        if (quoted)
            break;
        for (std::string_view word : words_of(line)) {
            if (!result.empty())
                result += ' ';
            result += word;
        }
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return result;
}

}  // namespace parvex_mime::compose
