#include "parvex_mime/composer.hpp"

#include <algorithm>
#include <array>

#include "composer_internal.hpp"
#include "parvex_mime/compose.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::composer {

namespace ut = parvex_model::unicode_text;
using composer_detail::Piece;

namespace {

constexpr std::size_t kMaxListDepth = 8;
constexpr std::size_t kMaxQuoteDepth = 16;
constexpr std::size_t kMaxQuoteMarkers = 16;
constexpr char32_t kNbsp = 0xA0;

const composer_detail::Policy& reduce_policy() {
    static const composer_detail::Policy policy{
        {"address", "article", "aside",      "blockquote", "caption", "center", "dd",     "div",
         "dl",      "dt",      "figcaption", "figure",     "footer",  "h1",     "h2",     "h3",
         "h4",      "h5",      "h6",         "header",     "hr",      "li",     "main",   "nav",
         "ol",      "p",       "pre",        "section",    "table",   "tbody",  "td",     "tfoot",
         "th",      "thead",   "tr",         "ul",         "a",       "abbr",   "b",      "big",
         "br",      "cite",    "code",       "del",        "em",      "font",   "i",      "ins",
         "kbd",     "mark",    "q",          "s",          "small",   "span",   "strike", "strong",
         "sub",     "sup",     "tt",         "u"},
        {"script", "style", "textarea", "option", "noscript", "title"},
        [](std::string_view element, std::string_view attribute,
           std::string_view value) -> std::optional<std::string> {
            if (element == "a" && attribute == "href")
                return composer_detail::safe_link(value);
            if (element == "ol" && attribute == "start")
                return composer_detail::list_start_filter(value);
            return std::nullopt;
        }};
    return policy;
}

bool is_paragraph_breaking(std::string_view name) {
    static constexpr std::array<std::string_view, 28> kNames = {
        "address", "article", "aside",      "caption", "center", "dd",    "div",
        "dl",      "dt",      "figcaption", "figure",  "footer", "h1",    "h2",
        "h3",      "h4",      "h5",         "h6",      "header", "hr",    "main",
        "nav",     "p",       "section",    "table",   "tbody",  "thead", "tfoot"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool is_ascii_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

int rank(std::string_view mark) {
    if (mark == "a")
        return 0;
    if (mark == "strong")
        return 1;
    if (mark == "em")
        return 2;
    if (mark == "u")
        return 3;
    return 4;
}

struct Mark {
    std::string_view name;
    std::optional<std::string> href;
    friend bool operator==(const Mark&, const Mark&) = default;
};

struct MarkEntry {
    Mark mark;
    bool active;
};

struct Run {
    std::vector<Mark> marks;
    bool is_break = false;
    std::string text;
};

struct Block {
    enum class Kind { Quote, List, Item, Row, Pre };
    Kind kind;
    bool emitted = false;
    bool ordered = false;
    bool implicit = false;
    bool first_cell = true;
    std::size_t start_at = 0;
    std::size_t content_at = 0;
};

class Reducer {
  public:
    explicit Reducer(std::size_t reserve) { out_.reserve(reserve); }

    bool has_text = false;

    void start(const Piece& p) {
        if (auto mark = mark_name(p.name)) {
            Mark m{*mark, std::nullopt};
            if (*mark == "a") {
                for (const auto& [name, value] : p.attrs) {
                    if (name == "href") {
                        m.href = value;
                        break;
                    }
                }
            }
            bool active = !(m.name == "a" && !m.href);
            for (const auto& e : marks_) {
                if (e.active && e.mark.name == m.name)
                    active = false;
            }
            marks_.push_back({std::move(m), active});
            return;
        }
        const std::string& name = p.name;
        if (name == "br") {
            br();
        } else if (name == "ul" || name == "ol") {
            close_paragraph();
            if (list_depth_ < kMaxListDepth) {
                prepare_nested();
                ++list_depth_;
                Block b{Block::Kind::List};
                b.emitted = true;
                b.ordered = name == "ol";
                b.start_at = out_.size();
                out_ += b.ordered ? "<ol" : "<ul";
                for (const auto& [attr, value] : p.attrs) {
                    if (attr == "start") {
                        if (value != "1")
                            out_ += " start=\"" + value + "\"";
                        break;
                    }
                }
                out_ += '>';
                b.content_at = out_.size();
                blocks_.push_back(b);
            } else {
                blocks_.push_back(Block{Block::Kind::List});
            }
        } else if (name == "li") {
            close_paragraph();
            if (top_is_implicit_item())
                pop_and_close();
            Block* s = structural();
            Block item{Block::Kind::Item};
            if (s && s->kind == Block::Kind::List && s->emitted) {
                out_ += "<li>";
                item.emitted = true;
                item.content_at = out_.size();
            }
            blocks_.push_back(item);
        } else if (name == "tr") {
            close_paragraph();
            blocks_.push_back(Block{Block::Kind::Row});
        } else if (name == "td" || name == "th") {
            for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
                if (it->kind == Block::Kind::Item && it->implicit)
                    continue;
                if (it->kind == Block::Kind::Row) {
                    if (it->first_cell) {
                        it->first_cell = false;
                    } else {
                        pending_space_.reset();
                        append({}, " | ");
                    }
                }
                break;
            }
        } else if (name == "pre") {
            close_paragraph();
            blocks_.push_back(Block{Block::Kind::Pre});
        } else if (name == "blockquote") {
            close_paragraph();
            if (quote_depth_ < kMaxQuoteDepth) {
                prepare_nested();
                ++quote_depth_;
                out_ += "<blockquote type=\"cite\">";
                Block b{Block::Kind::Quote};
                b.emitted = true;
                b.content_at = out_.size();
                blocks_.push_back(b);
            } else {
                blocks_.push_back(Block{Block::Kind::Quote});
            }
        } else if (is_paragraph_breaking(name)) {
            close_paragraph();
        }
    }

    void end(const Piece& p) {
        const std::string& name = p.name;
        if (mark_name(name)) {
            if (!marks_.empty())
                marks_.pop_back();
            return;
        }
        if (name == "ul" || name == "ol" || name == "li" || name == "tr" || name == "pre" ||
            name == "blockquote") {
            close_paragraph();
            if (top_is_implicit_item())
                pop_and_close();
            if (blocks_.empty())
                return;
            const Block& top = blocks_.back();
            bool closes = false;
            switch (top.kind) {
                case Block::Kind::Item:
                    closes = name == "li";
                    break;
                case Block::Kind::Row:
                    closes = name == "tr";
                    break;
                case Block::Kind::Pre:
                    closes = name == "pre";
                    break;
                case Block::Kind::List:
                    closes = name == "ul" || name == "ol";
                    break;
                case Block::Kind::Quote:
                    closes = name == "blockquote";
                    break;
            }
            if (closes)
                pop_and_close();
            return;
        }
        if (is_paragraph_breaking(name))
            close_paragraph();
    }

    void text(const std::string& t) {
        if (!has_text) {
            for (std::size_t i = 0; i < t.size();) {
                if (!ut::is_white_space(ut::next_char(t, i))) {
                    has_text = true;
                    break;
                }
            }
        }
        bool in_pre = std::any_of(blocks_.begin(), blocks_.end(),
                                  [](const Block& b) { return b.kind == Block::Kind::Pre; });
        if (in_pre) {
            std::size_t start = 0;
            bool first = true;
            while (true) {
                std::size_t lf = t.find('\n', start);
                std::string segment =
                    t.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
                if (!first) {
                    if (!paragraph_)
                        br();
                    close_paragraph();
                }
                first = false;
                if (!segment.empty()) {
                    for (char& c : segment) {
                        if (c == '\t' || c == '\r' || c == '\f')
                            c = ' ';
                    }
                    append({}, segment);
                }
                if (lf == std::string::npos)
                    break;
                start = lf + 1;
            }
            return;
        }
        std::size_t i = 0;
        while (i < t.size()) {
            std::size_t j = i;
            const bool space = is_ascii_space(t[i]);
            while (j < t.size() && is_ascii_space(t[j]) == space)
                ++j;
            if (!space) {
                if (pending_space_) {
                    std::vector<Mark> m = std::move(*pending_space_);
                    pending_space_.reset();
                    append(m, " ");
                }
                append(current_marks(), t.substr(i, j - i));
            } else if (paragraph_ && !paragraph_->empty() && !paragraph_->back().is_break &&
                       !pending_space_ &&
                       !(paragraph_->back().text.size() > 0 &&
                         paragraph_->back().text.back() == ' ')) {
                pending_space_ = current_marks();
            }
            i = j;
        }
    }

    std::string finish() {
        close_paragraph();
        while (!blocks_.empty())
            pop_and_close();
        return std::move(out_);
    }

  private:
    std::string out_;
    std::vector<MarkEntry> marks_;
    std::vector<Block> blocks_;
    std::optional<std::vector<Run>> paragraph_;
    std::optional<std::vector<Mark>> pending_space_;
    std::size_t quote_depth_ = 0;
    std::size_t list_depth_ = 0;

    Block* structural() {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
            if (it->kind == Block::Kind::Row || it->kind == Block::Kind::Pre)
                continue;
            return &*it;
        }
        return nullptr;
    }

    // The innermost emitted block that holds content: what new content is written into.
    // Blocks past the depth limits are not emitted and are looked through.
    Block* emitted_structural() {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
            if (it->kind == Block::Kind::Row || it->kind == Block::Kind::Pre || !it->emitted)
                continue;
            return &*it;
        }
        return nullptr;
    }

    bool top_is_implicit_item() const {
        return !blocks_.empty() && blocks_.back().kind == Block::Kind::Item &&
               blocks_.back().implicit;
    }

    void pop_and_close() {
        Block b = blocks_.back();
        blocks_.pop_back();
        close(b);
    }

    void push_implicit_item() {
        out_ += "<li>";
        Block item{Block::Kind::Item};
        item.emitted = true;
        item.implicit = true;
        item.content_at = out_.size();
        blocks_.push_back(item);
    }

    void prepare_nested() {
        Block* s = emitted_structural();
        if (s && s->kind == Block::Kind::List)
            push_implicit_item();
        s = emitted_structural();
        if (s && s->kind == Block::Kind::Item && out_.size() == s->content_at)
            out_ += "<div><br></div>";
    }

    void close(const Block& b) {
        if (!b.emitted)
            return;
        switch (b.kind) {
            case Block::Kind::Quote:
                --quote_depth_;
                if (out_.size() == b.content_at)
                    out_ += "<div><br></div>";
                out_ += "</blockquote>";
                break;
            case Block::Kind::List:
                --list_depth_;
                if (out_.size() == b.content_at) {
                    out_.resize(b.start_at);
                } else {
                    out_ += b.ordered ? "</ol>" : "</ul>";
                }
                break;
            case Block::Kind::Item:
                if (out_.size() == b.content_at)
                    out_ += "<div><br></div>";
                out_ += "</li>";
                break;
            default:
                break;
        }
    }

    void open_paragraph() {
        if (paragraph_)
            return;
        // Text directly in a list, or in items of lists past the depth limit, gets an item of
        // the list it is written into.
        Block* s = emitted_structural();
        if (s && s->kind == Block::Kind::List)
            push_implicit_item();
        paragraph_.emplace();
        pending_space_.reset();
    }

    void append(const std::vector<Mark>& marks, std::string_view text) {
        open_paragraph();
        if (!paragraph_->empty() && !paragraph_->back().is_break &&
            paragraph_->back().marks == marks) {
            paragraph_->back().text += text;
            return;
        }
        paragraph_->push_back(Run{marks, false, std::string(text)});
    }

    void br() {
        open_paragraph();
        if (pending_space_) {
            std::vector<Mark> m = std::move(*pending_space_);
            pending_space_.reset();
            append(m, " ");
        }
        paragraph_->push_back(Run{current_marks(), true, {}});
    }

    std::vector<Mark> current_marks() const {
        std::vector<Mark> active;
        for (const auto& e : marks_) {
            if (e.active)
                active.push_back(e.mark);
        }
        std::stable_sort(active.begin(), active.end(),
                         [](const Mark& a, const Mark& b) { return rank(a.name) < rank(b.name); });
        return active;
    }

    void write_open(const Mark& m) {
        if (!m.href) {
            out_ += '<';
            out_ += m.name;
            out_ += '>';
            return;
        }
        out_ += "<a href=\"";
        const std::string& h = *m.href;
        for (std::size_t i = 0; i < h.size(); ++i) {
            if (h[i] == '&') {
                out_ += "&amp;";
            } else if (h[i] == '"') {
                out_ += "&quot;";
            } else if (h[i] == '\xC2' && i + 1 < h.size() && h[i + 1] == '\xA0') {
                out_ += "&nbsp;";
                ++i;
            } else {
                out_ += h[i];
            }
        }
        out_ += "\">";
    }

    void close_paragraph() {
        pending_space_.reset();
        if (!paragraph_)
            return;
        std::vector<Run> runs = std::move(*paragraph_);
        paragraph_.reset();

        // Protect spaces that a browser would collapse: leading, doubled and line-final ones.
        constexpr char32_t kNone = 0xFFFFFFFF;
        char32_t prev = kNone;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (runs[r].is_break) {
                prev = kNone;
                continue;
            }
            bool later_text = false;
            for (std::size_t k = r + 1; k < runs.size() && !runs[k].is_break; ++k) {
                if (!runs[k].text.empty()) {
                    later_text = true;
                    break;
                }
            }
            std::string rewritten;
            const std::string& text = runs[r].text;
            for (std::size_t i = 0; i < text.size();) {
                char32_t c = ut::next_char(text, i);
                if (c == ' ' && (prev == kNone || prev == ' ' || prev == kNbsp ||
                                 (i == text.size() && !later_text)))
                    c = kNbsp;
                ut::append_utf8(rewritten, c);
                prev = c;
            }
            runs[r].text = std::move(rewritten);
        }

        out_ += "<div>";
        std::vector<Mark> open;
        for (const auto& run : runs) {
            std::size_t common = 0;
            while (common < open.size() && common < run.marks.size() &&
                   open[common] == run.marks[common])
                ++common;
            while (open.size() > common) {
                out_ += "</";
                out_ += open.back().name;
                out_ += '>';
                open.pop_back();
            }
            for (std::size_t k = common; k < run.marks.size(); ++k) {
                write_open(run.marks[k]);
                open.push_back(run.marks[k]);
            }
            if (run.is_break) {
                out_ += "<br>";
            } else {
                for (std::size_t i = 0; i < run.text.size();)
                    push_escaped(ut::next_char(run.text, i), out_);
            }
        }
        while (!open.empty()) {
            out_ += "</";
            out_ += open.back().name;
            out_ += '>';
            open.pop_back();
        }
        out_ += "</div>";
    }
};

}  // namespace

void push_escaped(char32_t ch, std::string& out) {
    switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case kNbsp:
            out += "&nbsp;";
            break;
        default:
            ut::append_utf8(out, ch);
    }
}

std::optional<std::string_view> mark_name(std::string_view tag) {
    if (tag == "a")
        return "a";
    if (tag == "b" || tag == "strong")
        return "strong";
    if (tag == "i" || tag == "em")
        return "em";
    if (tag == "u")
        return "u";
    if (tag == "s" || tag == "del" || tag == "strike")
        return "s";
    return std::nullopt;
}

ReducedHtml reduce_html(std::string_view html) {
    if (composer_detail::too_complex(html)) {
        std::string text = composer_detail::simple_text(html);
        return ReducedHtml{text_html(text), !ut::is_blank(text)};
    }
    std::vector<Piece> pieces = composer_detail::sanitize_pieces(html, reduce_policy());
    // A byte-order mark at the very start is not text.
    if (!pieces.empty() && pieces.front().kind == Piece::Kind::Text &&
        pieces.front().text.rfind("\xEF\xBB\xBF", 0) == 0)
        pieces.front().text.erase(0, 3);
    Reducer reducer(html.size());
    for (const auto& p : pieces) {
        switch (p.kind) {
            case Piece::Kind::Start:
                reducer.start(p);
                break;
            case Piece::Kind::End:
                reducer.end(p);
                break;
            case Piece::Kind::Text:
                reducer.text(p.text);
                break;
        }
    }
    bool has_text = reducer.has_text;
    return ReducedHtml{reducer.finish(), has_text};
}

bool is_composer_html(std::string_view html) {
    return reduce_html(html).html == html;
}

std::string text_html(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, stop - start);
        start = lf == std::string_view::npos ? text.size() : lf + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        std::size_t level = 0;
        while (level < kMaxQuoteMarkers && !line.empty() && line.front() == '>') {
            line.remove_prefix(1);
            if (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            ++level;
        }
        for (; depth < level; ++depth)
            out += "<blockquote type=\"cite\">";
        for (; depth > level; --depth)
            out += "</blockquote>";

        if (ut::is_blank(line)) {
            out += "<div><br></div>";
            continue;
        }
        std::u32string chars;
        for (std::size_t i = 0; i < line.size();) {
            char32_t c = ut::next_char(line, i);
            if (c != '\r')
                chars.push_back(c);
        }
        out += "<div>";
        char32_t prev = 0;
        for (std::size_t k = 0; k < chars.size(); ++k) {
            char32_t c = chars[k];
            if (c == '\t' || c == ' ') {
                bool protect = k == 0 || prev == ' ' || prev == kNbsp || k + 1 == chars.size();
                c = protect ? kNbsp : U' ';
            }
            push_escaped(c, out);
            prev = c;
        }
        out += "</div>";
    }
    for (; depth > 0; --depth)
        out += "</blockquote>";
    return out;
}

parvex_model::draft::Draft with_composer_html(parvex_model::draft::Draft draft, std::string html) {
    draft.body = compose::html_to_plain(html);
    draft.html = std::move(html);
    draft.format = parvex_model::draft::DraftFormat::Html;
    draft.signature_span.reset();
    return draft;
}

namespace {

std::string composer_html_of(const parvex_model::draft::Draft& draft) {
    using parvex_model::draft::DraftFormat;
    if (draft.format == DraftFormat::Markdown)
        return reduce_html(compose::markdown_html(draft.body)).html;
    if (draft.format == DraftFormat::Html)
        return reduce_html(draft.html.value_or("")).html;
    if (!draft.html || ut::is_blank(*draft.html))
        return text_html(draft.body);
    ReducedHtml reduced = reduce_html(*draft.html);
    return reduced.has_text ? std::move(reduced.html) : text_html(draft.body);
}

}  // namespace

parvex_model::draft::Draft html_draft(const parvex_model::draft::Draft& draft) {
    return with_composer_html(draft, composer_html_of(draft));
}

std::vector<std::string> message_words(const parvex_model::draft::Draft& draft) {
    const std::string html = composer_html_of(draft);
    // Composer HTML is well formed, so the sanitiser keeps all of it and gives its tokens.
    static const composer_detail::Policy keep_all{
        {"div", "br", "blockquote", "ul", "ol", "li", "a", "strong", "em", "u", "s"},
        {},
        [](std::string_view, std::string_view, std::string_view) -> std::optional<std::string> {
            return std::nullopt;
        }};
    std::string text;
    if (composer_detail::too_complex(html)) {
        text = composer_detail::simple_text(html);
    } else {
        for (const auto& p : composer_detail::sanitize_pieces(html, keep_all)) {
            if (p.kind == Piece::Kind::Text) {
                text += p.text;
            } else if (!mark_name(p.name)) {
                text += ' ';
            }
        }
    }
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t begin = i;
        char32_t c = ut::next_char(text, i);
        if (ut::is_alphanumeric(c)) {
            word.append(text, begin, i - begin);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

}  // namespace parvex_mime::composer
