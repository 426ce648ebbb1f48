// Gmail's preview texts carry HTML character references; these turn them into characters.
#pragma once

#include <string>
#include <string_view>

namespace parvex_model::snippet {

// Decodes the HTML character references of a snippet in one pass (decoded text is never decoded
// again). A reference is "&", at most 38 name characters without white space, "&" or ";", then
// ";"; unknown references are kept as they stand.
std::string decode_snippet(std::string_view text);

}  // namespace parvex_model::snippet
