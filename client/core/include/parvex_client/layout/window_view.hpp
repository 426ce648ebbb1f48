// Everything the main window draws in one frame, derived from MailApp and the frame's facts by
// `MailApp::frame`: which screen, the start-up screen's model, the mailbox layout, the connection
// overlay, the toast with its place, and the status live region. The views compare it with the
// last one and touch only the widgets whose part changed.
#pragma once

#include <cstdint>

#include "parvex_client/layout/main_layout.hpp"
#include "parvex_client/screens/screens.hpp"
#include "parvex_client/toast/toast.hpp"

namespace parvex_client::layout {

struct WindowView {
    screens::Screen screen = screens::Screen::Startup;
    screens::StartupView startup;
    MailboxLayout mailbox;  // meaningful on the mailbox screen
    screens::ConnectionOverlay overlay;
    toast::ToastFrame toast;
    toast::Placement toast_place;
    toast::LiveRegion live;
    std::string status;         // the status line
    std::uint64_t colours = 0;  // the appearance's colour revision
    bool dark = false;
    bool reduce_motion = false;
    bool full_screen = false;
    // Something moves: the frame clock is kept ticking for the next frame.
    bool animating = false;
    friend bool operator==(const WindowView&, const WindowView&) = default;
};

}  // namespace parvex_client::layout
