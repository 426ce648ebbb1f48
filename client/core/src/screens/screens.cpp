#include "parvex_client/screens/screens.hpp"

#include <utility>

namespace parvex_client::screens {

Screen choose_screen(bool has_snapshot, bool needs_sign_in) {
    return !has_snapshot || needs_sign_in ? Screen::Startup : Screen::Mailbox;
}

StartupView startup_view(const StartupInputs& in) {
    StartupView view;
    if (in.sign_in_running)
        view.content = StartupContent::SignInProgress;
    else if (in.has_snapshot)
        view.content = StartupContent::Welcome;
    else
        view.content = StartupContent::Opening;
    view.status = in.status;
    view.engine_line = !in.connected;
    view.status_prominent = in.status != kStartingEngine;
    return view;
}

ConnectionOverlay connection_overlay(bool sign_in_running, bool connected, std::string status) {
    ConnectionOverlay overlay;
    if (!sign_in_running)
        return overlay;
    overlay.shown = true;
    overlay.status = std::move(status);
    overlay.restart = !connected;
    return overlay;
}

}  // namespace parvex_client::screens
