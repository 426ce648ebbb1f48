// The SVG route of the avatar decoder: a small static subset of SVG is admitted (fixed elements
// and presentation attributes, no DTD, no processing instructions, no references outside the
// document, bounded counts), then drawn by librsvg with its longer side at 96 pixels.
#include "parvex_core/avatars/image.hpp"
#include "parvex_core/documents/thumbnails.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <parvex_model/unicode_text.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace parvex_core::avatars::image {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::size_t kMaxNodes = 20000;
constexpr std::size_t kMaxElements = 4000;
constexpr std::size_t kMaxDepth = 32;
constexpr std::size_t kMaxPaths = 512;
constexpr std::size_t kMaxPathData = 65536;
constexpr std::size_t kMaxValue = 32768;
constexpr double kMaxDeclaredSide = 2048;

constexpr std::array<std::string_view, 16> kElements = {
    "g",     "svg",    "defs",    "desc",     "path",     "rect",           "line",
    "stop",  "title",  "circle",  "ellipse",  "polygon",  "polyline",       "clipPath",
    "linearGradient", "radialGradient"};

constexpr std::array<std::string_view, 42> kAttributes = {
    "version", "baseProfile", "viewBox", "width", "height", "x", "y", "x1", "x2", "y1", "y2",
    "cx", "cy", "r", "rx", "ry", "fx", "fy", "d", "points", "fill", "fill-rule", "fill-opacity",
    "stroke", "stroke-width", "stroke-opacity", "stroke-linecap", "stroke-linejoin",
    "stroke-miterlimit", "opacity", "transform", "id", "offset", "stop-color", "stop-opacity",
    "gradientUnits", "gradientTransform", "spreadMethod", "clip-path", "clip-rule",
    "clipPathUnits", "preserveAspectRatio"};

constexpr std::array<std::string_view, 6> kRefusedValues = {"http:",   "https:",  "data:",
                                                             "file:",   "@import", "expression"};

ImageError svg_error(std::string text) {
    return ImageError{std::move(text)};
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

std::string_view as_view(const xmlChar* s) {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

bool valid_utf8(std::string_view in) {
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > in.size())
            return false;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

bool ascii_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Step 2: no DOCTYPE, ENTITY or processing instruction after an optional XML declaration.
bool active(std::string_view text) {
    std::string_view rest = text;
    std::string_view lead = parvex_model::unicode_text::trim(text);
    // trim() removes both ends; only leading white space matters here.
    lead = text.substr(static_cast<std::size_t>(lead.data() - text.data()));
    if (lead.starts_with("<?xml")) {
        const std::size_t end = lead.find("?>");
        rest = end == std::string_view::npos ? std::string_view() : lead.substr(end + 2);
    }
    std::string upper(rest);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; });
    return upper.find("<!DOCTYPE") != std::string::npos ||
           upper.find("<!ENTITY") != std::string::npos || rest.find("<?") != std::string_view::npos;
}

double declared_number(std::optional<std::string> text) {
    if (!text)
        return std::nan("");
    std::string_view v = parvex_model::unicode_text::trim(*text);
    if (v.ends_with("px"))
        v.remove_suffix(2);
    if (v.empty())
        return std::nan("");
    std::string s(v);
    // A plain decimal number, nothing after it.
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    });
    if (!plain)
        return std::nan("");
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size())
        return std::nan("");
    return d;
}

std::optional<std::string> attribute(xmlNode* node, const char* name) {
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (a->ns == nullptr && as_view(a->name) == name) {
            xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
            std::string out = v == nullptr ? std::string() : std::string(as_view(v));
            xmlFree(v);
            return out;
        }
    }
    return std::nullopt;
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::optional<ImageError> check_attribute(xmlNode* node, xmlAttr* a) {
    xmlChar* raw = xmlNodeListGetString(node->doc, a->children, 1);
    const std::string value = raw == nullptr ? std::string() : std::string(as_view(raw));
    xmlFree(raw);
    const std::string_view name = as_view(a->name);
    if (a->ns != nullptr) {
        if (!(as_view(a->ns->href) == kXmlNamespace && name == "space" &&
              (value == "default" || value == "preserve")))
            return svg_error("Unsafe SVG attribute");
    } else if (!listed(kAttributes, name)) {
        return svg_error("Unsafe SVG attribute");
    }
    if (value.size() > kMaxValue)
        return svg_error("Unsafe SVG attribute");
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\\'; }))
        return svg_error("SVG reference");
    const std::string lower = parvex_model::unicode_text::ascii_lowercase(value);
    for (auto refused : kRefusedValues) {
        if (lower.find(refused) != std::string::npos)
            return svg_error("SVG reference");
    }
    if (lower.find("url") != std::string::npos && !local_reference(value)) {
        for (std::size_t at = lower.find("url"); at != std::string::npos;
             at = lower.find("url", at + 1)) {
            std::size_t k = at + 3;
            while (k < lower.size() && ascii_ws(lower[k]))
                ++k;
            if (k < lower.size() && lower[k] == '(')
                return svg_error("External SVG reference");
        }
    }
    return std::nullopt;
}

// Step 6: every node in document order.
std::optional<ImageError> walk(xmlNode* root) {
    std::size_t elements = 0;
    std::size_t paths = 0;
    std::size_t path_data = 0;
    struct Frame {
        xmlNode* node;
        std::size_t depth;
    };
    std::vector<Frame> stack{{root, 1}};
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        xmlNode* n = f.node;
        if (n->type == XML_PI_NODE)
            return svg_error("SVG processing instruction");
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (elements >= kMaxElements || f.depth > kMaxDepth)
            return svg_error("Unsafe SVG element");
        const std::string_view name = as_view(n->name);
        if (!listed(kElements, name) || n->ns == nullptr || as_view(n->ns->href) != kSvgNamespace)
            return svg_error("Unsafe SVG element");
        ++elements;
        for (xmlNs* ns = n->nsDef; ns != nullptr; ns = ns->next) {
            const bool svg_default = ns->prefix == nullptr && as_view(ns->href) == kSvgNamespace;
            const bool xml = as_view(ns->prefix) == "xml";
            if (!svg_default && !xml)
                return svg_error("SVG namespace");
        }
        if (name == "path" && ++paths > kMaxPaths)
            return svg_error("SVG path limit");
        for (const char* key : {"d", "points"}) {
            if (auto v = attribute(n, key))
                path_data += v->size();
        }
        if (path_data > kMaxPathData)
            return svg_error("SVG path-data limit");
        for (xmlAttr* a = n->properties; a != nullptr; a = a->next) {
            if (auto e = check_attribute(n, a))
                return e;
        }
        // Children in reverse, so the first child is visited next.
        std::vector<xmlNode*> children;
        for (xmlNode* c = n->children; c != nullptr; c = c->next)
            children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({*it, f.depth + 1});
    }
    return std::nullopt;
}

std::size_t count_nodes(xmlNode* root, std::size_t stop_after) {
    std::size_t count = 0;
    std::vector<xmlNode*> stack{root};
    while (!stack.empty() && count <= stop_after) {
        xmlNode* n = stack.back();
        stack.pop_back();
        ++count;
        for (xmlAttr* a = n->properties; a != nullptr && n->type == XML_ELEMENT_NODE; a = a->next)
            ++count;
        for (xmlNode* c = n->children; c != nullptr; c = c->next)
            stack.push_back(c);
    }
    return count;
}

std::optional<ImageError> validate_svg(std::string_view text) {
    if (!valid_utf8(text))
        return svg_error("SVG encoding");
    if (active(text))
        return svg_error("Active SVG");
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                        XML_PARSE_NOCDATA;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
    if (!doc || doc->intSubset != nullptr || doc->extSubset != nullptr)
        return svg_error("Invalid SVG");
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr)
        return svg_error("Invalid SVG");
    std::size_t nodes = 0;
    for (xmlNode* top = doc->children; top != nullptr; top = top->next)
        nodes += count_nodes(top, kMaxNodes);
    if (nodes > kMaxNodes)
        return svg_error("Invalid SVG");
    if (as_view(root->name) != "svg")
        return svg_error("Missing SVG root");

    std::vector<std::string> pieces;
    if (auto box = attribute(root, "viewBox")) {
        std::string piece;
        for (char c : *box) {
            if (c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r') {
                if (!piece.empty())
                    pieces.push_back(std::move(piece));
                piece.clear();
            } else {
                piece += c;
            }
        }
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    }
    auto width_text = attribute(root, "width");
    if (!width_text && pieces.size() >= 3)
        width_text = pieces[2];
    auto height_text = attribute(root, "height");
    if (!height_text && pieces.size() >= 4)
        height_text = pieces[3];
    const double w = declared_number(width_text);
    const double h = declared_number(height_text);
    auto bad = [](double v) { return !std::isfinite(v) || v <= 0 || v > kMaxDeclaredSide; };
    if (bad(w) || bad(h))
        return svg_error("SVG dimensions");

    // Processing instructions before or after the root element are nodes of the document too.
    for (xmlNode* top = doc->children; top != nullptr; top = top->next) {
        if (top->type == XML_PI_NODE)
            return svg_error("SVG processing instruction");
    }
    return walk(root);
}

struct HandleFree {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};

}  // namespace

std::optional<std::string> local_reference(std::string_view value) {
    if (!value.starts_with("url(#") || !value.ends_with(")") || value.size() < 7)
        return std::nullopt;
    const std::string_view id = value.substr(5, value.size() - 6);
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (id.empty() || !(letter(id[0]) || id[0] == '_'))
        return std::nullopt;
    for (char c : id) {
        if (!(letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-'))
            return std::nullopt;
    }
    return std::string(id);
}

ImageResult<RgbaImage> svg(std::string_view bytes) {
    if (auto refused = validate_svg(bytes))
        return parvex_base::Err{std::move(*refused)};

    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, HandleFree> handle(rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error));
    if (error != nullptr)
        g_error_free(error);
    if (!handle)
        return parvex_base::Err{svg_error("Invalid SVG")};
    double dw = 0;
    double dh = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &dw, &dh)) {
        gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
        RsvgLength lw{}, lh{};
        RsvgRectangle box{};
        rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_w, &lw, &has_h, &lh, &has_box,
                                             &box);
        if (!has_box)
            return parvex_base::Err{svg_error("SVG output dimensions")};
        dw = box.width;
        dh = box.height;
    }
    const auto w = static_cast<float>(dw);
    const auto h = static_cast<float>(dh);
    const float scale = 96.0f / std::max(w, h);
    const float fw = std::ceil(w * scale);
    const float fh = std::ceil(h * scale);
    if (!(fw >= 1 && fw <= 97 && fh >= 1 && fh <= 97))
        return parvex_base::Err{svg_error("SVG output dimensions")};
    const int ow = static_cast<int>(fw);
    const int oh = static_cast<int>(fh);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ow, oh);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return parvex_base::Err{svg_error("SVG surface")};
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    const RsvgRectangle viewport{0, 0, dw, dh};
    GError* render_error = nullptr;
    rsvg_handle_render_document(handle.get(), cr, &viewport, &render_error);
    if (render_error != nullptr)
        g_error_free(render_error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(ow);
    out.height = static_cast<std::uint32_t>(oh);
    if (data == nullptr) {
        cairo_surface_destroy(surface);
        return parvex_base::Err{svg_error("SVG surface")};
    }
    out.pixels.resize(std::size_t(ow) * std::size_t(oh) * 4);
    for (int y = 0; y < oh; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < ow; ++x) {
            const std::uint32_t px = row[x];  // premultiplied ARGB in native order
            std::uint8_t* o = out.pixels.data() + (std::size_t(y) * ow + x) * 4;
            o[0] = static_cast<std::uint8_t>(px >> 16);
            o[1] = static_cast<std::uint8_t>(px >> 8);
            o[2] = static_cast<std::uint8_t>(px);
            o[3] = static_cast<std::uint8_t>(px >> 24);
        }
    }
    cairo_surface_destroy(surface);
    // The surface holds premultiplied colours; the avatar is straight RGBA.
    thumbnails::decoders::unpremultiply(out.pixels);
    return out;
}

}  // namespace parvex_core::avatars::image
