// A table of file-name extensions and their registered MIME types (the first type listed for
// each), for naming attached files and deciding which attachments get a preview.
#pragma once

#include <optional>
#include <string_view>

namespace parvex_core::documents {

// The MIME type of an extension (without its dot), compared without regard to letter case.
std::optional<std::string_view> mime_type_for_extension(std::string_view extension);

// The extension of a file name: the text after its last ".", when that "." is not the first
// character; nothing otherwise.
std::optional<std::string_view> name_extension(std::string_view name);

}  // namespace parvex_core::documents
