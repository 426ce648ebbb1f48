// Local file names for names that arrive with mail (an attachment's file name as the sender wrote
// it). The result is one file name for a folder of the caller's choosing: no folder part, no
// invisible formatting, control characters or colons, never starting with a dot or white space,
// at most 200 bytes, never empty. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace parvex_protocol::names {

inline constexpr std::string_view kFallbackFileName = "attachment";
inline constexpr std::size_t kFileNameByteLimit = 200;

std::string safe_file_name(std::string_view name);

}  // namespace parvex_protocol::names
