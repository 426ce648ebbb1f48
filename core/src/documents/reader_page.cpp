// The page builder of the reader document and its appearance rules.
#include "parvex_core/documents/reader_document.hpp"

#include <array>

#include <parvex_mime/html_css.hpp>
#include <parvex_mime/html_limits.hpp>
#include <parvex_model/unicode_text.hpp>

namespace parvex_core::documents {

namespace {

namespace css = parvex_mime::html::css;
namespace limits = parvex_mime::html::limits;
namespace ut = parvex_model::unicode_text;

constexpr std::string_view kDesktopViewport = "width=device-width, initial-scale=1";
constexpr std::string_view kIosViewport =
    "width=device-width, initial-scale=1, minimum-scale=1, maximum-scale=1, user-scalable=no";
constexpr std::string_view kDesktopBase =
    "html{overflow:hidden}html:not(#n#n#n){box-sizing:border-box!important;padding:16px "
    "20px!important}html:not(#n#n#n),html:not(#n#n#n)>body{height:auto!important}body{margin:0;"
    "padding:0;font:14px/1.55 -apple-system,BlinkMacSystemFont,sans-serif;color:#202124;"
    "background:#fff}img{max-width:100%;height:auto}a{overflow-wrap:anywhere}";
constexpr std::string_view kDesktopAdaptive =
    ":root{color-scheme:light dark}html:not(#n#n#n){padding:0 20px!important}body{color:"
    "CanvasText;background:transparent}";
constexpr std::string_view kIosBase =
    "html:not(#n#n#n),html:not(#n#n#n)>body{height:auto!important;min-height:0!important}body{"
    "margin:0;font:-apple-system-body;line-height:1.5;overflow-wrap:anywhere}html{-webkit-text-"
    "size-adjust:100%}img{max-width:100%;height:auto}table{max-width:100%}td,th{overflow-wrap:"
    "break-word}pre{white-space:pre-wrap}a{overflow-wrap:anywhere}";
constexpr std::string_view kIosAdaptivePrefix =
    ":root{color-scheme:light dark}body{padding:0 20px;background:transparent}html{background:"
    "transparent}";
constexpr std::string_view kIosLightPrefix =
    ":root{color-scheme:light}html{background:#fff}body{color:#000;background:#fff}body{padding:"
    "16px}";
constexpr std::string_view kAdaptiveAttribute = " data-parvex-appearance=\"adaptive\"";

bool page_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool page_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Rule 2: the name after white space and before optional white space and "=".
bool attribute_like(std::string_view text, std::string_view name) {
    for (std::size_t pos = text.find(name); pos != std::string_view::npos;
         pos = text.find(name, pos + 1)) {
        if (pos == 0 || !page_ws(text[pos - 1]))
            continue;
        std::size_t p = pos + name.size();
        while (p < text.size() && page_ws(text[p]))
            ++p;
        if (p < text.size() && text[p] == '=')
            return true;
    }
    return false;
}

// Rule 4: the word followed by optional white space and ":".
bool declaration_like(std::string_view text, std::string_view word) {
    for (std::size_t pos = text.find(word); pos != std::string_view::npos;
         pos = text.find(word, pos + 1)) {
        std::size_t p = pos + word.size();
        while (p < text.size() && page_ws(text[p]))
            ++p;
        if (p < text.size() && text[p] == ':')
            return true;
    }
    return false;
}

// Calls f(piece) for each non-empty piece of a style value split at ";", trimmed.
template <typename F>
void for_each_style_piece(std::string_view style, F f) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = style.find(';', start);
        const std::string_view piece = ut::trim(style.substr(
            start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (!piece.empty())
            f(piece);
        if (semi == std::string_view::npos)
            return;
        start = semi + 1;
    }
}

// Rule 3 for one style value: true when it keeps the page adaptive.
bool style_keeps_adaptive(std::string_view style) {
    if (style.find('\\') != std::string_view::npos)
        return false;
    bool ok = true;
    for_each_style_piece(style, [&](std::string_view piece) {
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) {
            ok = false;
            return;
        }
        const std::string_view name = ut::trim(piece.substr(0, colon));
        const std::string_view value = ut::trim(piece.substr(colon + 1));
        if (name.empty() || value.empty()) {
            ok = false;
            return;
        }
        for (char c : name) {
            if (!page_ascii_letter(c) && c != '-') {
                ok = false;
                return;
            }
        }
        if (!css::legibility_safe_property(ut::ascii_lowercase(name)))
            ok = false;
    });
    return ok;
}

bool negative_margin_declared(std::string_view style) {
    bool found = false;
    for_each_style_piece(style, [&](std::string_view piece) {
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string name = ut::ascii_lowercase(ut::trim(piece.substr(0, colon)));
        if (name.starts_with("margin") &&
            piece.substr(colon + 1).find('-') != std::string_view::npos)
            found = true;
    });
    return found;
}

}  // namespace

PageLook page_look(std::string_view probe) {
    for (std::string_view tag : {"style", "img", "font"}) {
        if (css::contains_tag(probe, tag))
            return PageLook::Light;
    }
    for (std::string_view name :
         {"color", "bgcolor", "text", "link", "vlink", "alink", "background"}) {
        if (attribute_like(probe, name))
            return PageLook::Light;
    }
    const auto styles = css::style_attribute_values(probe);
    for (std::string_view style : styles) {
        if (!style_keeps_adaptive(style))
            return PageLook::Light;
    }
    if (declaration_like(probe, "color") || declaration_like(probe, "background"))
        return PageLook::Light;
    for (std::string_view style : styles) {
        if (negative_margin_declared(style))
            return PageLook::AdaptiveButLightOnDesktop;
    }
    return PageLook::Adaptive;
}

std::string content_security_policy(bool remote_images) {
    std::string policy =
        "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src data:";
    if (remote_images)
        policy += " https: http:";
    policy +=
        "; font-src 'none'; connect-src 'none'; frame-src 'none'; object-src 'none'; base-uri "
        "'none'; form-action 'none'";
    return policy;
}

std::string pin_body_viewport_units(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Step 2: one tag whose style attributes are pinned; `i` is at its "<", `close` at the next
    // ">". A style value that runs past that ">" extends the tag to the next one after it.
    // Answers false when the text ends inside the tag (the rest was copied).
    auto copy_tag = [&](std::size_t close) {
        std::size_t p = i;
        while (p < close) {
            if (text.compare(p, 8, " style=\"") == 0) {
                const std::size_t end = text.find('"', p + 8);
                if (end != std::string_view::npos) {
                    out.append(text.substr(p, 8));
                    out += css::pin_viewport_units_in_css(text.substr(p + 8, end - p - 8));
                    p = end;
                    if (p >= close) {
                        close = text.find('>', p + 1);
                        if (close == std::string_view::npos) {
                            out.append(text.substr(p));
                            i = n;
                            return false;
                        }
                    }
                    continue;
                }
            }
            out += text[p++];
        }
        out += '>';
        i = close + 1;
        return true;
    };
    while (i < n) {
        if (text.compare(i, 6, "<style") == 0) {
            const std::size_t gt = text.find('>', i);
            if (gt != std::string_view::npos) {
                out.append(text.substr(i, gt + 1 - i));
                const std::size_t end = text.find("</style", gt + 1);
                if (end == std::string_view::npos) {
                    out.append(text.substr(gt + 1));
                    return out;
                }
                out += css::pin_viewport_units_in_css(text.substr(gt + 1, end - gt - 1));
                i = end;
                continue;
            }
        }
        if (text[i] == '<' && i + 1 < n && page_ascii_letter(text[i + 1])) {
            const std::size_t gt = text.find('>', i);
            if (gt == std::string_view::npos) {
                out.append(text.substr(i));
                return out;
            }
            if (!copy_tag(gt))
                return out;
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::size_t json_string_length(std::string_view text) {
    std::size_t length = 2;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
            length += 2;
        else if (c < 0x20)
            length += 6;
        else
            ++length;
    }
    return length;
}

namespace {

std::string assemble_page(std::string_view appearance_attribute, std::string_view html_attributes,
                          std::string_view policy, std::string_view viewport,
                          std::string_view style, std::string_view body) {
    std::string page;
    page.reserve(body.size() + style.size() + policy.size() + 512);
    page += "<!doctype html><html";
    page += appearance_attribute;
    page += html_attributes;
    page += "><head><meta http-equiv=\"Content-Security-Policy\" content=\"";
    page += policy;
    page += "\"><meta name=\"referrer\" content=\"no-referrer\"><meta name=\"viewport\" content=\"";
    page += viewport;
    page += "\"><style>";
    page += style;
    page += "</style></head>";
    page += body;
    page += "</html>";
    return page;
}

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return 0;
    std::size_t count = 0;
    for (std::size_t pos = text.find(needle); pos != std::string_view::npos;
         pos = text.find(needle, pos + needle.size()))
        ++count;
    return count;
}

}  // namespace

std::optional<RenderedDocument> render_document(std::string_view html, InlineImages images,
                                                bool remote_images, DocumentVariant variant) {
    if (limits::char_count(html) > limits::kMaxHtmlChars || limits::too_many_attributes(html))
        return std::nullopt;
    const std::string policy = content_security_policy(remote_images);
    for (;;) {
        parvex_mime::html::InlineImageMap map;
        for (const auto& [id, url] : images)
            map.emplace(id, url);
        const std::string body = parvex_mime::html::sanitize_mail(html, map);
        const std::string html_attributes = parvex_mime::html::root_attributes(html, "html", map);
        const std::string body_attributes = parvex_mime::html::root_attributes(html, "body", map);
        const std::string body_element = "<body" + body_attributes + ">" + body + "</body>";
        const std::string probe = "<html" + html_attributes + ">" + body_element;
        const PageLook look = page_look(probe);

        RenderedDocument document;
        if (variant == DocumentVariant::Mac) {
            const bool adaptive = look == PageLook::Adaptive;
            std::string style(kDesktopBase);
            if (adaptive)
                style += kDesktopAdaptive;
            document.page = assemble_page(adaptive ? kAdaptiveAttribute : "", html_attributes,
                                          policy, kDesktopViewport, style, body_element);
        } else {
            const bool light = look == PageLook::Light;
            std::string style(light ? kIosLightPrefix : kIosAdaptivePrefix);
            style += kIosBase;
            document.page = assemble_page("", html_attributes, policy, kIosViewport, style,
                                          pin_body_viewport_units(body_element));
            document.appearance = light ? DocumentAppearance::Light : DocumentAppearance::Adaptive;
        }

        const std::size_t measured = json_string_length(document.page);
        if (images.empty() || measured <= kDocumentTarget)
            return document;
        // Drop trailing images until what they take from the page covers the excess.
        const std::size_t excess = measured - kDocumentTarget;
        std::size_t saved = 0;
        std::size_t k = images.size();
        for (;;) {
            --k;
            if (k == 0)
                break;
            const std::string& url = images[k].second;
            saved += url.size() * std::max<std::size_t>(1, count_occurrences(document.page, url));
            if (saved >= excess)
                break;
        }
        images.resize(k);
    }
}

}  // namespace parvex_core::documents
