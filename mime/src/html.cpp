#include "parvex_mime/html.hpp"

#include <cstdint>

#include "parvex_mime/html_dom.hpp"
#include "parvex_mime/html_images.hpp"
#include "parvex_mime/url.hpp"
#include "parvex_model/unicode_text.hpp"
#include "sanitizer.hpp"

namespace parvex_mime::html {
namespace {

using parvex_model::unicode_text::ascii_lowercase;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(s[i]) != prefix[i])
            return false;
    }
    return true;
}

detail::SanitizerConfig mail_config(const InlineImageMap& images) {
    detail::SanitizerConfig c;
    c.tags = {"address", "article",    "aside", "footer", "header",  "h1",    "h2",
              "h3",      "h4",         "h5",    "h6",     "hgroup",  "main",  "nav",
              "section", "blockquote", "dd",    "div",    "dl",      "dt",    "figcaption",
              "figure",  "hr",         "li",    "ol",     "p",       "pre",   "ul",
              "a",       "abbr",       "b",     "bdi",    "bdo",     "br",    "cite",
              "code",    "data",       "del",   "dfn",    "em",      "i",     "kbd",
              "mark",    "q",          "rb",    "rp",     "rt",      "rtc",   "ruby",
              "s",       "samp",       "small", "span",   "strong",  "sub",   "sup",
              "time",    "u",          "var",   "wbr",    "caption", "col",   "colgroup",
              "table",   "tbody",      "td",    "tfoot",  "th",      "thead", "tr",
              "style",   "img",        "font",  "center"};
    c.clean_content_tags = {"script", "textarea", "option",   "iframe",   "object", "embed",
                            "svg",    "math",     "template", "noscript", "title"};
    c.generic_attributes = {"style", "class",  "id",    "dir",    "lang",    "title",
                            "align", "valign", "width", "height", "bgcolor", "hidden"};
    c.tag_attributes = {
        {"a", {"href", "name", "target"}},
        {"img", {"src", "alt", "border"}},
        {"table", {"border", "cellpadding", "cellspacing", "role"}},
        {"td", {"colspan", "rowspan"}},
        {"th", {"colspan", "rowspan", "scope"}},
        {"font", {"color", "face", "size"}},
        {"ol", {"start", "type"}},
        {"li", {"value"}},
    };
    c.set_tag_attribute_values = {{"a", {{"target", "_blank"}}}};
    c.link_rel = "noreferrer noopener";
    c.url_schemes = {"http", "https", "mailto", "data", "cid"};
    c.relative = [](std::string_view v) { return protocol_relative.evaluate(v); };
    c.filter = [&images](std::string_view el, std::string_view attr, std::string_view value) {
        return mail_attribute_filter(el, attr, value, images);
    };
    return c;
}

// CSS text with escapes resolved, comments and white space removed, in lower case.
std::string css_normal_form(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    for (std::size_t i = 0; i < css.size(); ++i) {
        char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            std::size_t end = css.find("*/", i + 2);
            if (end == std::string_view::npos)
                break;
            i = end + 1;
            continue;
        }
        if (c == '\\' && i + 1 < css.size()) {
            std::size_t j = i + 1;
            std::uint32_t cp = 0;
            int digits = 0;
            while (j < css.size() && digits < 6) {
                char h = css[j];
                int v = (h >= '0' && h <= '9')   ? h - '0'
                        : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                        : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                 : -1;
                if (v < 0)
                    break;
                cp = cp * 16 + static_cast<std::uint32_t>(v);
                ++digits;
                ++j;
            }
            if (digits > 0) {
                if (j < css.size() && (css[j] == ' ' || css[j] == '\t' || css[j] == '\n'))
                    ++j;
                if (cp < 0x80) {
                    char e = lower(static_cast<char>(cp));
                    if (e != ' ' && e != '\t' && e != '\n' && e != '\r' && e != '\f' && e != 0)
                        out += e;
                } else {
                    out += '?';
                }
                i = j - 1;
                continue;
            }
            out += lower(css[i + 1]);
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0)
            continue;
        out += lower(c);
    }
    return out;
}

}  // namespace

std::string_view debug_text(DocumentVariant variant) {
    return variant == DocumentVariant::Mac ? "Mac" : "Ios";
}

std::string sanitize_mail(std::string_view input, const InlineImageMap& images) {
    InlineImageMap copy = images;  // the filter owns its own copy for the whole run
    return detail::sanitize(input, mail_config(copy));
}

std::string compact_url(std::string_view value) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
            s.remove_prefix(1);
        while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
            s.remove_suffix(1);
        return s;
    };
    std::string_view t = trim(value);
    std::string removed;
    removed.reserve(t.size());
    for (char c : t) {
        if (c != '\t' && c != '\n' && c != '\r')
            removed += c;
    }
    return std::string(trim(removed));
}

std::optional<std::string> parsed_scheme(std::string_view value) {
    auto u = url::parse(value);
    if (!u)
        return std::nullopt;
    return u->scheme;
}

bool raster_data_uri(std::string_view value) {
    if (value.size() <= 10)
        return false;
    std::string l = ascii_lowercase(value);
    if (l.rfind("data:image/", 0) != 0)
        return false;
    std::size_t b = l.find(";base64,", 11);
    if (b == std::string::npos)
        return false;
    std::string_view sub = std::string_view(l).substr(11, b - 11);
    for (std::string_view t :
         {"png", "gif", "bmp", "jpeg", "webp", "tiff", "avif", "heic", "heif"}) {
        if (sub == t)
            return true;
    }
    return false;
}

std::optional<std::string> ProtocolRelative::evaluate(std::string_view value) const {
    if (value.size() >= 2 && value.substr(0, 2) == "//")
        return "https:" + std::string(value);
    return std::nullopt;
}

FilterResult mail_attribute_filter(std::string_view element, std::string_view attribute,
                                   std::string_view value, const InlineImageMap& images) {
    using A = FilterResult::Action;
    if (element == "a" && attribute == "href") {
        std::string v = compact_url(value);
        auto scheme = parsed_scheme(v);
        if (!scheme || *scheme == "http" || *scheme == "https" || *scheme == "mailto") {
            return {A::Replace, std::move(v)};
        }
        return {A::Remove, {}};
    }
    if (element == "img" && attribute == "src") {
        std::string v = compact_url(value);
        if (v.size() >= 4 && starts_with_ci(v, "cid:")) {
            auto it = images.find(images::normalize_content_id(v));
            v = it == images.end() ? std::string() : it->second;
        }
        if (v.size() >= 2 && v.substr(0, 2) == "//")
            v = "https:" + v;
        auto scheme = parsed_scheme(v);
        if (!scheme)
            return {A::Replace, std::move(v)};
        if (*scheme == "data") {
            if (!raster_data_uri(v))
                v.clear();
            return {A::Replace, std::move(v)};
        }
        if (*scheme == "http" || *scheme == "https")
            return {A::Replace, std::move(v)};
        return {A::Remove, {}};
    }
    return {A::Keep, {}};
}

bool css_can_run_script(std::string_view css) {
    // Fast path: nothing that could start one of the patterns.
    if (css.find_first_of("\\eEjJvVbB-") == std::string_view::npos)
        return false;
    std::string n = css_normal_form(css);
    for (std::string_view bad : {"expression(", "javascript:", "vbscript:", "livescript:",
                                 "-moz-binding", "behavior:", "behaviour:"}) {
        if (n.find(bad) != std::string::npos)
            return true;
    }
    return false;
}

namespace limits {

bool too_many_attributes(std::string_view s) {
    auto ws = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos)
            return false;
        std::size_t p = lt + 1;
        bool tag = false;
        if (p < n && alpha(s[p])) {
            tag = true;
        } else if (p + 1 < n && s[p] == '/' && alpha(s[p + 1])) {
            tag = true;
        }
        if (!tag) {
            i = p;
            continue;
        }
        std::size_t j = p;
        if (s[j] != '/') {
            while (j < n && !ws(s[j]) && s[j] != '/' && s[j] != '>')
                ++j;
        }
        if (j >= n)
            return false;
        std::size_t count = 0;
        bool in_name = false;
        bool seen = false;
        bool closed = false;
        while (j < n) {
            char c = s[j];
            if (ws(c)) {
                if (in_name) {
                    in_name = false;
                    seen = true;
                }
                ++j;
                continue;
            }
            if (c == '/') {
                in_name = false;
                seen = false;
                ++j;
                continue;
            }
            if (c == '>') {
                closed = true;
                ++j;
                break;
            }
            if (c == '=' && (in_name || seen)) {
                in_name = false;
                seen = false;
                ++j;
                while (j < n && ws(s[j]))
                    ++j;
                if (j >= n)
                    return false;
                if (s[j] == '"' || s[j] == '\'') {
                    std::size_t close = s.find(s[j], j + 1);
                    if (close == std::string_view::npos)
                        return false;
                    j = close + 1;
                } else {
                    while (j < n && !ws(s[j]) && s[j] != '>')
                        ++j;
                    if (j >= n)
                        return false;
                }
                continue;
            }
            if (!in_name) {
                in_name = true;
                seen = false;
                if (++count > kMaxAttributes)
                    return true;
            }
            ++j;
        }
        if (!closed)
            return false;
        i = j;
    }
    return false;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

bool too_complex(std::string_view html) {
    return (html.size() > kMaxHtmlChars && char_count(html) > kMaxHtmlChars) ||
           too_many_attributes(html);
}

}  // namespace limits

// ---- Root attributes ----

std::string root_attributes(std::string_view input, std::string_view tag,
                            const InlineImageMap& images) {
    std::string lowered = ascii_lowercase(input);
    std::vector<std::string_view> segments;
    auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    std::size_t i = 0;
    const std::size_t n = input.size();
    while (true) {
        std::size_t lt = input.find('<', i);
        if (lt == std::string_view::npos)
            break;
        std::string_view after = input.substr(lt);
        if (after.substr(0, 4) == "<!--") {
            std::size_t end = input.find("-->", lt + 4);
            if (end == std::string_view::npos)
                break;
            i = end + 3;
            continue;
        }
        if (after.substr(0, 2) == "<!" || after.substr(0, 2) == "<?" ||
            after.substr(0, 2) == "</") {
            std::size_t end = input.find('>', lt + 1);
            if (end == std::string_view::npos)
                break;
            i = end + 1;
            continue;
        }
        std::size_t name_end = lt + 1;
        while (name_end < n && alnum(input[name_end]))
            ++name_end;
        if (name_end == lt + 1) {
            i = lt + 1;
            continue;
        }
        if (name_end >= n)
            break;
        std::string name = ascii_lowercase(input.substr(lt + 1, name_end - lt - 1));
        std::size_t gt = html_dom::find_tag_end(input, name_end);
        if (gt == std::string_view::npos)
            break;
        if (name.size() == 4 && name == ascii_lowercase(tag)) {
            std::string_view seg = input.substr(name_end, gt - name_end);
            while (!seg.empty() && seg.back() == '/')
                seg.remove_suffix(1);
            segments.push_back(seg);
            i = gt + 1;
            continue;
        }
        if (name == "plaintext")
            break;
        static constexpr std::string_view kRaw[] = {"xmp",      "style",    "title",
                                                    "iframe",   "script",   "noembed",
                                                    "noframes", "noscript", "textarea"};
        bool raw = false;
        for (auto r : kRaw)
            raw = raw || name == r;
        if (raw) {
            std::size_t close = lowered.find("</" + name, gt + 1);
            if (close == std::string::npos)
                break;
            i = close;
            continue;
        }
        i = gt + 1;
    }

    std::vector<std::pair<std::string, std::string>> attrs;
    for (auto seg : segments) {
        bool blank = true;
        for (char c : seg) {
            if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'))
                blank = false;
        }
        if (blank)
            continue;
        std::string cleaned = sanitize_mail("<div" + std::string(seg) + "></div>", images);
        std::size_t div = cleaned.find("<div");
        if (div == std::string::npos)
            continue;
        std::size_t close = cleaned.find('>', div);
        if (close == std::string::npos)
            continue;
        std::string_view text = std::string_view(cleaned).substr(div + 4, close - div - 4);
        std::size_t pos = 0;
        while (true) {
            std::size_t eq = text.find("=\"", pos);
            if (eq == std::string_view::npos)
                break;
            std::string_view name = text.substr(pos, eq - pos);
            while (!name.empty() &&
                   (name.front() == ' ' || name.front() == '\t' || name.front() == '\n'))
                name.remove_prefix(1);
            while (!name.empty() &&
                   (name.back() == ' ' || name.back() == '\t' || name.back() == '\n'))
                name.remove_suffix(1);
            std::size_t end = text.find('"', eq + 2);
            if (end == std::string_view::npos)
                break;
            std::string_view value = text.substr(eq + 2, end - eq - 2);
            bool dup = false;
            for (const auto& a : attrs)
                dup = dup || a.first == name;
            if (!dup)
                attrs.emplace_back(std::string(name), std::string(value));
            pos = end + 1;
        }
    }
    std::string out;
    for (const auto& [name, value] : attrs) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
    }
    return out;
}

}  // namespace parvex_mime::html
