// The fixed pictures of the demo mailbox, as standard Base64 of PNG bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvex_core::avatars::demo {

// The built-in logo of a demo sender (matched on the text after the last '@', exactly), or none.
std::optional<std::string> demo_logo(std::string_view address);
// The demo account's own picture: a 96 × 96 RGBA PNG of 604 bytes.
std::string demo_account_picture();

}  // namespace parvex_core::avatars::demo
