// Cleaning received HTML for display: the message is parsed as a fragment, reduced to an
// allow-list of elements and attributes, its links forced into new windows without referrer
// and its image sources limited to web URLs and raster data URIs, then serialised again.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_mime/html_limits.hpp"

namespace parvex_mime::html {

// Content id (normalised) → URL that replaces a "cid:" image source.
using InlineImageMap = std::map<std::string, std::string>;

// The platform a message page is built for; the cleaning is the same for both.
enum class DocumentVariant { Mac, Ios };
std::string_view debug_text(DocumentVariant variant);

// Whether a message page follows the system's light or dark appearance or is drawn light.
enum class DocumentAppearance { Adaptive, Light };

// A message rendered into a complete, locked-down page. `appearance` is given for the Ios
// variant only; a desktop page carries data-parvex-appearance="adaptive" on its html element
// when it is adaptive.
struct RenderedDocument {
    std::string page;
    std::optional<DocumentAppearance> appearance;
    friend bool operator==(const RenderedDocument&, const RenderedDocument&) = default;
};

// The cleaned HTML fragment. Never fails; input that leaves nothing gives an empty text.
// Callers refuse input for which limits::too_complex holds before calling.
std::string sanitize_mail(std::string_view html, const InlineImageMap& images);

// Outer C0 controls and spaces trimmed, every tab, LF and CR removed.
std::string compact_url(std::string_view value);
// The ASCII-lower-case scheme of an absolute URL; none for relative or invalid URLs.
std::optional<std::string> parsed_scheme(std::string_view value);
// A base64 data URI of png, gif, bmp, jpeg, webp, tiff, avif, heic or heif.
bool raster_data_uri(std::string_view value);

// The relative-URL rule: "//host/..." becomes "https://host/..."; everything else is refused.
struct ProtocolRelative {
    std::optional<std::string> evaluate(std::string_view value) const;
};
inline constexpr ProtocolRelative protocol_relative{};

// What the mail attribute filter decides for one attribute.
struct FilterResult {
    enum class Action { Keep, Replace, Remove } action = Action::Keep;
    std::string value;  // for Replace
};
// The mail attribute filter: rewrites "href" of "a" and "src" of "img".
FilterResult mail_attribute_filter(std::string_view element, std::string_view attribute,
                                   std::string_view value, const InlineImageMap& images);

// True when CSS text could run script in some engine (expression(), javascript: URLs,
// bindings), after CSS escapes and comments are resolved. Such styles are dropped.
bool css_can_run_script(std::string_view css);

// The cleaned attribute text of every start tag named `tag` (four letters: "html" or "body")
// in a page: " name=\"value\"" pairs, first occurrence of a name winning.
std::string root_attributes(std::string_view html, std::string_view tag,
                            const InlineImageMap& images);

}  // namespace parvex_mime::html
