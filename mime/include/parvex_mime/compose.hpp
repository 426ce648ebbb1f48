// The bodies a draft sends, Markdown and plain-text renderings, word comparison and previews.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_mime/composer.hpp"
#include "parvex_model/draft.hpp"

namespace parvex_mime::compose {

struct OutgoingBody {
    std::string text;                 // the plain-text body, always sent
    std::optional<std::string> html;  // the HTML body sent alongside it
    friend bool operator==(const OutgoingBody&, const OutgoingBody&) = default;
};

// The bodies of the message a draft sends, by its format.
OutgoingBody outgoing_body(const parvex_model::draft::Draft& draft);

// Sanitised HTML for a Markdown text (tables, strikethrough and task lists on).
std::string markdown_html(std::string_view markdown);

// HTML rendered as plain text, paragraphs unwrapped, no trailing line feeds.
std::string html_to_plain(std::string_view html);

// The same words (maximal runs of non-white-space) in the same order.
bool same_text(std::string_view a, std::string_view b);

// Whether the text holds a start tag of a common HTML element.
bool contains_html(std::string_view text);

// The words of the message a draft would send (see composer::message_words).
using composer::message_words;

// The one-line preview of a draft body: the words before any quoted reply.
std::string draft_preview(std::string_view text);

}  // namespace parvex_mime::compose
