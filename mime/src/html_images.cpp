#include "parvex_mime/html_images.hpp"

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "parvex_base/percent_encoding.hpp"
#include "parvex_mime/charset.hpp"
#include "parvex_mime/html.hpp"
#include "parvex_mime/recipients.hpp"
#include "parvex_mime/url.hpp"
#include "sanitizer.hpp"

namespace parvex_mime::html::images {
namespace {

bool starts_with_cid(std::string_view s) {
    if (s.size() < 4)
        return false;
    auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return l(s[0]) == 'c' && l(s[1]) == 'i' && l(s[2]) == 'd' && s[3] == ':';
}

// An attribute value as the cleaner wrote it, with its character references decoded. One pass
// into a new string: a decoded "&" never starts another reference ("&amp;lt;" is "&lt;").
std::string decode_image_attribute(std::string_view value) {
    static constexpr std::pair<std::string_view, std::string_view> kReferences[] = {
        {"&lt;", "<"},  {"&gt;", ">"},          {"&quot;", "\""},
        {"&#39;", "'"}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
    std::string out;
    out.reserve(value.size());
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t amp = value.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(value.substr(pos));
            break;
        }
        out.append(value.substr(pos, amp - pos));
        pos = amp + 1;
        std::string_view decoded = "&";
        for (const auto& [reference, text] : kReferences) {
            if (value.substr(amp).starts_with(reference)) {
                decoded = text;
                pos = amp + reference.size();
                break;
            }
        }
        out.append(decoded);
    }
    return out;
}

}  // namespace

std::string normalize_content_id(std::string_view value) {
    std::string_view v = value;
    if (v.size() > 3 && starts_with_cid(v))
        v.remove_prefix(4);
    if (!v.empty() && v.front() == '<') {
        v.remove_prefix(1);
        if (!v.empty() && v.back() == '>')
            v.remove_suffix(1);
    } else if (!v.empty() && v.back() == '>') {
        v.remove_suffix(1);
    }
    v = recipients::trim_unicode(v);
    std::string decoded = parvex_base::percent_decode(v);
    if (charset::is_valid_utf8(decoded))
        return decoded;
    return std::string(v);
}

std::vector<ImageTag> image_tags(std::string_view html, const std::vector<std::string>& schemes) {
    if (limits::too_complex(html))
        return {};
    detail::SanitizerConfig c;
    c.tags = {"img"};
    c.clean_content_tags = {"script", "style"};
    c.tag_attributes = {{"img", {"src", "width", "height", "style"}}};
    for (const auto& s : schemes)
        c.url_schemes.insert(s);
    std::string cleaned = detail::sanitize(html, c);

    std::vector<ImageTag> out;
    std::string_view s = cleaned;
    std::size_t pos = 0;
    while (true) {
        std::size_t start = s.find("<img", pos);
        if (start == std::string_view::npos)
            break;
        std::size_t end = s.find('>', start + 4);
        if (end == std::string_view::npos)
            break;
        std::string_view tag = s.substr(start + 4, end - start - 4);
        ImageTag t;
        std::size_t p = 0;
        while (true) {
            std::size_t eq = tag.find("=\"", p);
            if (eq == std::string_view::npos)
                break;
            std::string_view before = tag.substr(p, eq - p);
            while (!before.empty() && before.back() == ' ')
                before.remove_suffix(1);
            std::size_t sp = before.rfind(' ');
            std::string_view name = sp == std::string_view::npos ? before : before.substr(sp + 1);
            std::size_t close = tag.find('"', eq + 2);
            if (close == std::string_view::npos)
                break;
            std::string value = decode_image_attribute(tag.substr(eq + 2, close - eq - 2));
            if (name == "src")
                t.src = std::move(value);
            else if (name == "width")
                t.width = std::move(value);
            else if (name == "height")
                t.height = std::move(value);
            else if (name == "style")
                t.style = std::move(value);
            p = close + 1;
        }
        out.push_back(std::move(t));
        pos = end + 1;
    }
    return out;
}

std::vector<std::string> inline_image_ids(std::string_view html) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& tag : image_tags(html, {"cid"})) {
        if (tag.src.size() > 3 && starts_with_cid(tag.src)) {
            std::string id = normalize_content_id(tag.src);
            if (seen.insert(id).second)
                out.push_back(std::move(id));
        }
    }
    return out;
}

}  // namespace parvex_mime::html::images
