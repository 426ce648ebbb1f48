// The files embedded in the client program (a GResource under "/parvex"): the icons
// ("/parvex/icons/<name>.svg"), the base stylesheet ("/parvex/style/base.css") and the licence
// list of the third-party material the program carries ("/parvex/licences.txt").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvex_client::ui {

// Registers the embedded files with the process's resources; only the first call does anything.
void ensure_resources();

// The bytes of an embedded file, by its resource path ("/parvex/licences.txt").
std::optional<std::string> resource_bytes(std::string_view path);

}  // namespace parvex_client::ui
