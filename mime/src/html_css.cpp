#include "parvex_mime/html_css.hpp"

#include <array>

#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::html::css {
namespace {

using parvex_model::unicode_text::ascii_lowercase;

bool ws(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ws(s.back()))
        s.remove_suffix(1);
    return s;
}

template <typename F>
void for_each_declaration(std::string_view style, F f) {
    std::size_t start = 0;
    while (start <= style.size()) {
        std::size_t semi = style.find(';', start);
        std::string_view piece = style.substr(
            start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        if (!trim(piece).empty())
            f(trim(piece));
        if (semi == std::string_view::npos)
            break;
        start = semi + 1;
    }
}

}  // namespace

std::vector<std::string_view> style_attribute_values(std::string_view html) {
    std::vector<std::string_view> out;
    std::string l = ascii_lowercase(html);
    std::size_t pos = 0;
    while (true) {
        std::size_t m = l.find("style", pos);
        if (m == std::string::npos)
            break;
        pos = m + 5;
        if (m == 0 || !ws(l[m - 1]))
            continue;
        std::size_t p = m + 5;
        while (p < l.size() && ws(l[p]))
            ++p;
        if (p >= l.size() || l[p] != '=') {
            pos = std::max(pos, p);
            continue;
        }
        ++p;
        while (p < l.size() && ws(l[p]))
            ++p;
        if (p >= l.size() || l[p] != '"') {
            pos = std::max(pos, p);
            continue;
        }
        std::size_t close = l.find('"', p + 1);
        if (close == std::string::npos) {
            pos = p + 1;
            continue;
        }
        out.push_back(html.substr(p + 1, close - p - 1));
        pos = close + 1;
    }
    return out;
}

bool contains_tag(std::string_view html, std::string_view name) {
    std::string needle = "<" + std::string(name);
    std::size_t pos = 0;
    while (true) {
        std::size_t m = html.find(needle, pos);
        if (m == std::string_view::npos)
            return false;
        std::size_t after = m + needle.size();
        if (after < html.size() && (ws(html[after]) || html[after] == '/' || html[after] == '>'))
            return true;
        pos = after;
    }
}

bool legibility_safe_property(std::string_view p) {
    static constexpr std::array<std::string_view, 11> kSuffixes = {
        "",        "-top",         "-right",     "-bottom",       "-left",      "-block",
        "-inline", "-block-start", "-block-end", "-inline-start", "-inline-end"};
    for (std::string_view base : {"margin", "padding"}) {
        if (p.substr(0, base.size()) == base) {
            for (auto s : kSuffixes) {
                if (p.substr(base.size()) == s)
                    return true;
            }
        }
    }
    static constexpr std::array<std::string_view, 31> kNames = {"width",
                                                                "height",
                                                                "min-width",
                                                                "max-width",
                                                                "min-height",
                                                                "max-height",
                                                                "display",
                                                                "direction",
                                                                "vertical-align",
                                                                "table-layout",
                                                                "border-spacing",
                                                                "border-collapse",
                                                                "font-family",
                                                                "font-size",
                                                                "font-style",
                                                                "font-weight",
                                                                "line-height",
                                                                "letter-spacing",
                                                                "word-spacing",
                                                                "text-align",
                                                                "text-indent",
                                                                "text-transform",
                                                                "white-space",
                                                                "word-wrap",
                                                                "word-break",
                                                                "overflow-wrap",
                                                                "text-decoration",
                                                                "text-decoration-line",
                                                                "text-decoration-style",
                                                                "text-decoration-skip-ink",
                                                                "text-decoration-thickness"};
    for (auto n : kNames) {
        if (p == n)
            return true;
    }
    return false;
}

bool legibility_safe_page(std::string_view page) {
    std::string l = ascii_lowercase(page);
    if (contains_tag(l, "style") || contains_tag(l, "img") || contains_tag(l, "font"))
        return false;
    for (std::string_view attr :
         {"color", "bgcolor", "text", "link", "vlink", "alink", "background"}) {
        std::size_t pos = 0;
        while ((pos = l.find(attr, pos)) != std::string::npos) {
            std::size_t after = pos + attr.size();
            if (pos > 0 && ws(l[pos - 1])) {
                std::size_t p = after;
                while (p < l.size() && ws(l[p]))
                    ++p;
                if (p < l.size() && l[p] == '=')
                    return false;
            }
            pos = after;
        }
    }
    for (std::string_view style : style_attribute_values(page)) {
        if (style.find('\\') != std::string_view::npos)
            return false;
        bool bad = false;
        for_each_declaration(style, [&](std::string_view decl) {
            std::size_t colon = decl.find(':');
            if (colon == std::string_view::npos) {
                bad = true;
                return;
            }
            std::string_view name = trim(decl.substr(0, colon));
            std::string_view value = trim(decl.substr(colon + 1));
            if (name.empty() || value.empty()) {
                bad = true;
                return;
            }
            for (char c : name) {
                if (!alpha(c) && c != '-')
                    bad = true;
            }
            if (!legibility_safe_property(ascii_lowercase(name)))
                bad = true;
        });
        if (bad)
            return false;
    }
    for (std::string_view word : {"color", "background"}) {
        std::size_t pos = 0;
        while ((pos = l.find(word, pos)) != std::string::npos) {
            std::size_t p = pos + word.size();
            while (p < l.size() && ws(l[p]))
                ++p;
            if (p < l.size() && l[p] == ':')
                return false;
            pos += word.size();
        }
    }
    return true;
}

bool negative_margin(std::string_view page) {
    for (std::string_view style : style_attribute_values(page)) {
        bool found = false;
        for_each_declaration(style, [&](std::string_view decl) {
            std::size_t colon = decl.find(':');
            if (colon == std::string_view::npos)
                return;
            std::string name = ascii_lowercase(trim(decl.substr(0, colon)));
            if (name.size() >= 6 && name.rfind("margin", 0) == 0 &&
                decl.substr(colon + 1).find('-') != std::string_view::npos) {
                found = true;
            }
        });
        if (found)
            return true;
    }
    return false;
}

std::string pin_viewport_units_in_css(std::string_view css) {
    std::string out;
    out.reserve(css.size() + 8);
    const std::size_t n = css.size();
    auto copy_through = [&](std::size_t from, std::size_t to) {
        out.append(css.substr(from, to - from));
        return to;
    };
    auto ident = [](char c) { return alpha(c) || digit(c) || c == '_' || c == '-'; };
    std::size_t i = 0;
    while (i < n) {
        char c = css[i];
        if (i + 4 <= n && lower(c) == 'u' && lower(css[i + 1]) == 'r' && lower(css[i + 2]) == 'l' &&
            css[i + 3] == '(') {
            std::size_t p = i + 4;
            while (p < n && ws(css[p]))
                ++p;
            if (p < n && (css[p] == '"' || css[p] == '\'' || css.substr(p, 6) == "&quot;")) {
                i = copy_through(i, i + 4);
                continue;
            }
            std::size_t close = css.find(')', i + 4);
            i = copy_through(i, close == std::string_view::npos ? n : close + 1);
            continue;
        }
        if (c == '"' || c == '\'') {
            std::size_t close = css.find(c, i + 1);
            i = copy_through(i, close == std::string_view::npos ? n : close + 1);
            continue;
        }
        if (css.substr(i, 6) == "&quot;") {
            std::size_t close = css.find("&quot;", i + 6);
            i = copy_through(i, close == std::string_view::npos ? n : close + 6);
            continue;
        }
        if (css.substr(i, 2) == "/*") {
            std::size_t close = css.find("*/", i + 2);
            i = copy_through(i, close == std::string_view::npos ? n : close + 2);
            continue;
        }
        bool may_start = i == 0 || !ident(css[i - 1]);
        if (may_start && (digit(c) || c == '+' || c == '-' || c == '.')) {
            std::size_t p = i;
            if (css[p] == '+' || css[p] == '-')
                ++p;
            std::size_t digits = 0;
            while (p < n && digit(css[p])) {
                ++p;
                ++digits;
            }
            if (p + 1 < n && css[p] == '.' && digit(css[p + 1])) {
                ++p;
                while (p < n && digit(css[p])) {
                    ++p;
                    ++digits;
                }
            }
            if (digits == 0) {
                out += c;
                ++i;
                continue;
            }
            if (p < n && (css[p] == 'e' || css[p] == 'E')) {
                std::size_t q = p + 1;
                if (q < n && (css[q] == '+' || css[q] == '-'))
                    ++q;
                if (q < n && digit(css[q])) {
                    while (q < n && digit(css[q]))
                        ++q;
                    p = q;
                }
            }
            out.append(css.substr(i, p - i));
            i = p;
            for (std::string_view unit : {"dvmax", "vmax", "dvh", "dvb", "vh", "vb"}) {
                if (i + unit.size() > n)
                    continue;
                bool match = true;
                for (std::size_t k = 0; k < unit.size() && match; ++k)
                    match = lower(css[i + k]) == unit[k];
                if (!match)
                    continue;
                std::size_t after = i + unit.size();
                if (after < n && ident(css[after]))
                    continue;
                out += 's';
                out.append(unit[0] == 'd' ? unit.substr(1) : unit);
                i = after;
                break;
            }
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace parvex_mime::html::css
