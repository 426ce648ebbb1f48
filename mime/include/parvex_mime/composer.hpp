// Composer HTML: the one restricted HTML form of HTML draft bodies (paragraphs, line breaks,
// quotes, bullet and numbered lists, and the marks link, bold, italic, underline and
// strikethrough), and the conversions of drafts into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_model/draft.hpp"

namespace parvex_mime::composer {

struct ReducedHtml {
    std::string html;
    // Some text of the input, after sanitising, holds a character that is not white space.
    bool has_text = false;
};

// Any HTML reduced to composer HTML. Never fails; HTML too large or too complex to parse is
// converted through plain text.
ReducedHtml reduce_html(std::string_view html);

// True exactly when reducing the text gives it back byte for byte.
bool is_composer_html(std::string_view html);

// Composer HTML for a plain text: one paragraph per line, ">" markers as quote levels.
std::string text_html(std::string_view text);

// Appends one character escaped as text ("&", "<", ">" and U+00A0 as references).
void push_escaped(char32_t ch, std::string& out);

// The mark a tag stands for: "a", "strong", "em", "u" or "s".
std::optional<std::string_view> mark_name(std::string_view tag);

// The draft converted to HTML format.
parvex_model::draft::Draft html_draft(const parvex_model::draft::Draft& draft);

// The draft with the given composer HTML as its body (its plain rendering as `body`, format
// "html", no signature span).
parvex_model::draft::Draft with_composer_html(parvex_model::draft::Draft draft, std::string html);

// The words of the message the draft would send, in order: its composer HTML read as text
// (mark tags join, other tags separate) cut at every character that is not a letter or digit.
std::vector<std::string> message_words(const parvex_model::draft::Draft& draft);

}  // namespace parvex_mime::composer
