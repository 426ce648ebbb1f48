// Which screen the main window draws, and the start-up screen and the sign-in overlay as
// view-models.
//
// Until a mailbox can be shown (no snapshot yet, or a demo entry that asks the user to sign in)
// the window draws the plain start-up screen: the title bar, one line of what is going on, and,
// while the engine is not connected, its status line with "Restart Engine". Once the mailbox is
// shown, a running sign-in covers it with the connection overlay instead. Stateless: every frame
// decides again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parvex_client::screens {

inline constexpr std::string_view kStartingEngine = "Starting mail engine…";
inline constexpr std::string_view kOpening = "Opening Parvex…";
inline constexpr std::string_view kDraftSaved =
    "Your draft and settings were saved before sign-in.";
inline constexpr std::string_view kRestartEngine = "Restart Engine";
inline constexpr std::string_view kWindowTitle = "Parvex";

enum class Screen : std::uint8_t { Startup, Mailbox };

// The start-up screen while no snapshot was applied or the snapshot asks for sign-in.
Screen choose_screen(bool has_snapshot, bool needs_sign_in);

// The start-up screen's main content, chosen in this order.
enum class StartupContent : std::uint8_t {
    SignInProgress,  // "account-connection-progress": the status line and Cancel
    Welcome,         // the settings panel's welcome page with its sign-in button
    Opening,         // "Opening Parvex…"
};

struct StartupInputs {
    bool sign_in_running = false;
    bool has_snapshot = false;
    bool connected = false;
    std::string status;
};

struct StartupView {
    StartupContent content = StartupContent::Opening;
    std::string status;
    // Only while the engine is not connected: the status line and "welcome-restart-engine".
    bool engine_line = false;
    // The status line is drawn in the prominent colour (anything but "Starting mail engine…").
    bool status_prominent = false;
    friend bool operator==(const StartupView&, const StartupView&) = default;
};

StartupView startup_view(const StartupInputs& in);

// "account-connection-progress" over the mailbox while a sign-in runs.
struct ConnectionOverlay {
    bool shown = false;
    std::string status;
    bool restart = false;  // "connection-restart-engine", while the engine is not connected
    friend bool operator==(const ConnectionOverlay&, const ConnectionOverlay&) = default;
};

ConnectionOverlay connection_overlay(bool sign_in_running, bool connected, std::string status);

}  // namespace parvex_client::screens
