// Whether a display name reads like an e-mail address, so that a view shows the address itself
// instead of a name that could pass for one. Pure; safe on any thread.
#pragma once

#include <string_view>

namespace parvex_protocol::names {

// True when the name holds a commercial at (any of its three forms), a control or format
// character, a dot directly before a letter, a bracketed "at" (any case, white space allowed
// inside the brackets), or "at" as an inner word of three or more.
bool name_reads_as_address(std::string_view name);

}  // namespace parvex_protocol::names
