// The account's Gmail labels as the sidebar's foldable tree: label names use "/" for nesting, so
// Projects/2024 sits under Projects. `label_rows` lists the rows depth first in natural order
// (2 before 10), adds parents that exist only because a deeper label implies them and leaves out
// the rows under collapsed branches. Pure functions over the values handed in; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_protocol/labels.hpp"

namespace parvex_client::sidebar {

// Lower-case with the full Unicode rules (UTF-8 in and out).
std::string lower(std::string_view text);

struct LabelTreeRow {
    std::string key;   // lower-cased slash-joined path: the node's identity in collapsed sets
    std::string name;  // the node's own segment as shown
    std::string path;  // the label's full name, or the joined segments of an implied parent
    std::vector<std::string> descendant_ids;  // every label strictly below, in tree order
    std::optional<parvex_protocol::snapshot::MailLabel> label;  // absent for implied parents
    std::uint32_t depth = 0;

    bool has_children() const { return !descendant_ids.empty(); }
    // The own label id (when a label) and then the descendants: what delete and rename touch.
    std::vector<std::string> label_ids() const;
    // The sentence explaining what deleting the row does.
    std::string delete_message() const;
    friend bool operator==(const LabelTreeRow&, const LabelTreeRow&) = default;
};

// A name's segments; a name with an empty segment is one segment whole.
std::vector<std::string> label_path(std::string_view name);
// Compares two segments: digit runs by value, other characters by their lower-case forms.
// Negative, zero or positive.
int natural_order(std::string_view a, std::string_view b);
// User labels as rows in display order; branches whose key is in `collapsed` keep their row but
// not their subtree.
std::vector<LabelTreeRow> label_rows(
    const std::vector<parvex_protocol::snapshot::MailLabel>& labels,
    const std::set<std::string>& collapsed);
// The colour of a label's mark as 0xRRGGBB: the background unless it is light (luminance above
// 0.6), then the text colour; with `force_background` always the background. None when either
// colour is not "#" and six hex digits.
std::optional<std::uint32_t> label_mark(const parvex_protocol::snapshot::LabelColor& color,
                                        bool force_background);
// "#rrggbb" (either case) as 0xRRGGBB.
std::optional<std::uint32_t> parse_hex_colour(std::string_view text);

}  // namespace parvex_client::sidebar
