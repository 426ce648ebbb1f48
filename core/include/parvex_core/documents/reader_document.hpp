// The reader document: one message turned into a complete, locked-down HTML page for the
// client's message-body web view. The page carries only the cleaned body, its own
// Content-Security-Policy (no scripts, fonts, frames, forms or connections; images only from
// data: URLs unless remote images are allowed), no referrer, a viewport and a style sheet chosen by
// platform and appearance, and the message's inline images as data: URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <parvex_mime/html.hpp>

namespace parvex_core::documents {

using parvex_mime::html::DocumentAppearance;
using parvex_mime::html::DocumentVariant;
using parvex_mime::html::RenderedDocument;

// (normalised content id, data: URL), in the order of the message's attachments.
using InlineImages = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kInlineImageBudget = 1'048'576;
inline constexpr std::size_t kDocumentTarget = 1'048'576;

// How a page is drawn, decided from its styling.
enum class PageLook { Adaptive, Light, AdaptiveButLightOnDesktop };

// The appearance rules over the probe text ("<html" + attributes + ">" + body element).
PageLook page_look(std::string_view probe);

// The Content-Security-Policy of a page; http: and https: images only when allowed.
std::string content_security_policy(bool remote_images);

// Viewport lengths that follow the viewport height rewritten to their small-viewport forms, in
// style elements and style attributes of the body element text.
std::string pin_body_viewport_units(std::string_view body_element);

// The length of the text written as a JSON string: its bytes, the two quotation marks and the
// escapes JSON requires.
std::size_t json_string_length(std::string_view text);

// The estimated data: URL size of n image bytes.
constexpr std::uint64_t inline_image_estimate(std::uint64_t n) {
    return 4 * ((n + 2) / 3) + 64;
}

// Builds the page; nothing when the HTML is over 2,000,000 characters or has a tag with more than
// 1024 attributes. Trailing inline images are dropped while the page, as a JSON string, is longer
// than 1,048,576 bytes. Pure; runs on a blocking thread.
std::optional<RenderedDocument> render_document(std::string_view html, InlineImages images,
                                                bool remote_images, DocumentVariant variant);

}  // namespace parvex_core::documents
