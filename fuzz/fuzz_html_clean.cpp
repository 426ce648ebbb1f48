// The HTML cleaner of received mail (and the composer's reduction and the text rendering): for
// any input, parsing the output as a browser would finds nothing that can run script, no foreign
// content, and only web, mail and raster image URLs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "parvex_mime/composer.hpp"
#include "parvex_mime/gmail.hpp"
#include "parvex_mime/html.hpp"
#include "parvex_mime/html_dom.hpp"
#include "parvex_mime/html_limits.hpp"

namespace {

namespace html = parvex_mime::html;
namespace dom = parvex_mime::html_dom;
using parvex_fuzz::require;

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool runs_script(const std::string& value) {
    std::string url;
    for (char c : lower(html::compact_url(value))) {
        if (static_cast<unsigned char>(c) > 32)
            url += c;
    }
    for (std::string_view bad : {"javascript:", "vbscript:", "livescript:", "data:text",
                                 "data:image/svg", "data:application"}) {
        if (url.rfind(bad, 0) == 0)
            return true;
    }
    return false;
}

void is_inert(const std::string& output, bool composer) {
    const auto doc = dom::parse_fragment(output, "body");
    for (const auto& n : doc.nodes()) {
        if (n.kind != dom::NodeKind::Element)
            continue;
        require(n.ns == dom::Namespace::Html, "no foreign content survives");
        for (std::string_view bad :
             {"script", "iframe", "object", "embed", "frame", "frameset", "form", "input",
              "button", "textarea", "select", "base", "meta", "link", "svg", "math", "template",
              "applet", "noscript", "xmp", "plaintext", "noembed", "video", "audio", "source"}) {
            require(n.name != bad, "no element that can run script or load content survives");
        }
        if (composer)
            require(n.name != "style", "composer HTML has no style element");
        for (const auto& a : n.attributes) {
            require(!(a.name.size() >= 2 && a.name[0] == 'o' && a.name[1] == 'n'),
                    "no event handler attribute survives");
            for (std::string_view url_attribute :
                 {"action", "formaction", "srcset", "xlink:href", "background", "poster",
                  "dynsrc", "lowsrc", "data", "ping", "cite", "longdesc", "usemap"}) {
                require(a.name != url_attribute, "no other URL attribute survives");
            }
            if (a.name == "href" || a.name == "src") {
                require(!runs_script(a.value), "no link or source is a script URL");
                auto scheme = html::parsed_scheme(a.value);
                if (!scheme) {
                    require(a.value.rfind("https://", 0) == 0,
                            "a link without a scheme is an upgraded https link");
                    continue;
                }
                require(*scheme == "http" || *scheme == "https" || *scheme == "mailto" ||
                            (*scheme == "data" && a.name == "src" && html::raster_data_uri(a.value)),
                        "links are web, mail or raster image URLs");
            }
            if (a.name == "style")
                require(!html::css_can_run_script(a.value), "no style attribute can run script");
        }
        if (n.name == "style") {
            for (auto child : n.children)
                require(!html::css_can_run_script(doc.node(child).text),
                        "no style element can run script");
        }
    }
}

// Characters that gumbo replaces with U+FFFD when it reads them as raw text, though it decodes
// them from character references: C0 and C1 controls other than white space, and
// noncharacters. Composer HTML that holds one reads back with U+FFFD in its place.
bool has_parser_replaced_characters(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t c = b;
        std::size_t n = 1;
        if (b >= 0xF0 && i + 3 < s.size()) {
            c = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            n = 4;
        } else if (b >= 0xE0 && i + 2 < s.size()) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if (b >= 0xC0 && i + 1 < s.size()) {
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        }
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') ||
                             (c >= 0x7F && c <= 0x9F);
        const bool nonchar = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
        if (control || nonchar)
            return true;
        i += n;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = parvex_fuzz::as_text(data, size);
    if (!html::limits::too_complex(input)) {
        const html::InlineImageMap images = {{"part1", "https://mail.example/img/1"}};
        is_inert(html::sanitize_mail(input, images), false);
        (void)html::root_attributes(input, "body", images);
        (void)html::root_attributes(input, "html", images);
    }
    const auto reduced = parvex_mime::composer::reduce_html(input);
    is_inert(reduced.html, true);
    if (!has_parser_replaced_characters(reduced.html))
        require(parvex_mime::composer::is_composer_html(reduced.html), "reduced HTML is composer HTML");
    (void)parvex_mime::gmail::html_to_text(input);
    return 0;
}
