// Images of a message body: content ids in one comparable form, the img elements that survive
// a narrow cleaning, and the content ids that a body refers to with "cid:" sources.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_mime::html::images {

struct ImageTag {
    std::string src;  // empty when no source survived
    std::optional<std::string> width;
    std::optional<std::string> height;
    std::string style;
    friend bool operator==(const ImageTag&, const ImageTag&) = default;
};

// No "cid:" prefix, no angle brackets, no surrounding white space, percent-escapes decoded when
// that gives UTF-8. Case is kept.
std::string normalize_content_id(std::string_view value);
// The img elements of the text in document order, cleaned with the given URL schemes; empty
// for text over the limits.
std::vector<ImageTag> image_tags(std::string_view html, const std::vector<std::string>& schemes);
// The distinct content ids of the "cid:" image sources, in order of first appearance.
std::vector<std::string> inline_image_ids(std::string_view html);

}  // namespace parvex_mime::html::images
