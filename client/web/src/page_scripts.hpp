// The scripts the body host runs in a body's page, all in the host's own script world.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parvex_client::web::detail {

// The script world of the host's scripts and the name of its message handler.
inline constexpr const char* kStateWorld = "ParvexEmailState";
inline constexpr const char* kStateHandler = "parvexState";

// Measures the page and reports height, selection, its rectangle and drags for one document
// load (`generation`); it also pins the page's own scrolling to the offset the host sets.
std::string state_script(std::uint64_t generation);
// Installs the reader's theme stylesheet in a document that follows the app's theme, and a
// function (`parvexTheme`) that replaces it.
std::string theme_install_script(std::string_view stylesheet);

// Function bodies for `webkit_web_view_call_async_javascript_function`; their values come as
// arguments, never spliced into the text.
inline constexpr const char* kScrollTo =  // argument: y
    "globalThis.__parvexScrollY = y; window.scrollTo(0, y);";
inline constexpr const char* kApplyTheme =  // argument: css
    "globalThis.parvexTheme?.(css);";
inline constexpr const char* kClearSelection = "getSelection()?.removeAllRanges();";
inline constexpr const char* kTwoFrames =
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";
inline constexpr const char* kEndDrag = "globalThis.__parvexEndDrag?.();";

// The content rule lists: every remote load blocked; the same with remote images let through.
std::string block_remote_rules();
std::string allow_images_rules();

}  // namespace parvex_client::web::detail
