// Background launches: scripted runs of the client (PARVEX_BACKGROUND=1) in which nothing may
// come to the front, take focus or show a window, notification or page of the desktop. Desktop
// calls that would show something do nothing then, or answer as their own headers say.
#pragma once

namespace parvex_client::platform {

// True exactly when PARVEX_BACKGROUND is "1". Read once, on first use; any thread.
bool background_launch();

// The rule applied to one value of the variable (none when it is not set).
bool background_from(const char* value) noexcept;

}  // namespace parvex_client::platform
