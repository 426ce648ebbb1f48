// Text-level style checks and adjustments for message pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvex_mime::html::css {

// Values of double-quoted style attributes, as slices of the input, in document order.
std::vector<std::string_view> style_attribute_values(std::string_view html);
// "<" + name followed by tab, LF, FF, CR, space, "/" or ">" (exact bytes).
bool contains_tag(std::string_view html, std::string_view name);
// CSS properties that leave colours alone (exact, lower-case names).
bool legibility_safe_property(std::string_view property);
// True when nothing in the page fixes a colour, a background, an image or a style sheet.
bool legibility_safe_page(std::string_view page);
// True when an inline style gives a margin property a value with a minus sign.
bool negative_margin(std::string_view page);
// Viewport lengths in vh, vb, vmax, dvh, dvb, dvmax rewritten to svh, svb, svmax.
std::string pin_viewport_units_in_css(std::string_view css);

}  // namespace parvex_mime::html::css
