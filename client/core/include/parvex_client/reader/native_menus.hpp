// Context menus over bodies, the composer and the sidebar, shown by the toolkit (a popover menu
// pointed at the click) through the body host, answered later without blocking the main thread.
//
// `NATIVE_MENU_OPEN` counts menus shown and not yet answered; hover effects arm nothing while it
// is non-zero. Each menu shown is also counted by the app's own count of opened menus (MailApp's
// `note_native_menu_opened`), through the `opened` callback: a hover armed before is void.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/result.hpp"
#include "parvex_client/reader/body_host.hpp"

namespace parvex_client::reader {

inline constexpr std::string_view kInvalidMenu = "The native menu has invalid actions";
inline constexpr std::string_view kMenuRefused = "Could not open menu";
inline constexpr std::size_t kMaxMenuRows = 1000;

// Menus shown whose answer has not been received (process-wide).
extern std::atomic<unsigned> NATIVE_MENU_OPEN;

// Shows a menu under `anchor`. `opened` runs once the menu is shown; the handler is called at most
// once, later, with the chosen action (none when the menu closed without a choice); `redraw` runs
// when it opens and when it closes.
parvex_base::Result<void, std::string> show_menu(
    BodyHost& host, const Rect& anchor, const std::vector<MenuItem>& rows,
    std::function<void(std::optional<std::int32_t>)> handler, std::function<void()> opened,
    std::function<void()> redraw);

}  // namespace parvex_client::reader
