// Names of attachments as tiles and rows show them: line breaks folded into spaces, a long name
// shortened to a width while keeping its extension and the end of its stem ("Quarterly
// re…raft.pdf"), and the kind icon of a file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_client/icons/icon_name.hpp"

namespace parvex_client::kit {

// Line breaks (U+000A–U+000D, U+0085, U+2028, U+2029) dropped; between two written characters a
// run of breaks becomes one space unless a space already stands on either side.
std::string single_line_name(std::string_view text);

// The drawn width of a candidate text.
using Measure = std::function<double(std::string_view)>;

// Shortens `name` to fit `max_width` by `measure`, never splitting a grapheme: a prefix of the
// stem, "…", up to four last graphemes of the stem and the extension; failing that a cut in the
// middle ("ab…yz"); "…" alone at worst.
std::string shorten_name(std::string_view name, double max_width, const Measure& measure);

// `file-image` with an image preview; `file-text` for text/ and application/pdf types and for
// document extensions; `file` otherwise.
icons::IconName attachment_icon(std::string_view file_name,
                                std::optional<std::string_view> mime_type, bool has_image_preview);

}  // namespace parvex_client::kit
