#include "parvex_client/screens/screens.hpp"

#include <gtest/gtest.h>

namespace screens_test {
using namespace parvex_client::screens;

TEST(Screens, TheMailboxWaitsForASnapshotThatNeedsNoSignIn) {
    EXPECT_EQ(choose_screen(false, false), Screen::Startup);
    EXPECT_EQ(choose_screen(true, true), Screen::Startup) << "a demo entry asking for sign-in";
    EXPECT_EQ(choose_screen(true, false), Screen::Mailbox);
}

TEST(Screens, TheStartupScreenSaysWhatIsGoingOn) {
    struct Case {
        const char* name;
        StartupInputs in;
        StartupView view;
    } cases[] = {
        {"first launch",
         {false, false, false, std::string(kStartingEngine)},
         {StartupContent::Opening, std::string(kStartingEngine), true, false}},
        {"connected, waiting for the first snapshot",
         {false, false, true, "Mail engine connected"},
         {StartupContent::Opening, "Mail engine connected", false, true}},
        {"the engine failed",
         {false, false, false, "Another Parvex instance owns this mailbox."},
         {StartupContent::Opening, "Another Parvex instance owns this mailbox.", true, true}},
        {"a demo entry asking for sign-in",
         {false, true, true, ""},
         {StartupContent::Welcome, "", false, true}},
        {"signing in",
         {true, true, true, "Waiting for Google sign-in…"},
         {StartupContent::SignInProgress, "Waiting for Google sign-in…", false, true}},
        {"signing in while the engine is lost",
         {true, true, false, "Parvex's mail engine stopped."},
         {StartupContent::SignInProgress, "Parvex's mail engine stopped.", true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startup_view(c.in), c.view) << c.name;
}

TEST(Screens, TheConnectionOverlayCoversTheMailboxOnlyDuringASignIn) {
    EXPECT_FALSE(connection_overlay(false, false, "x").shown);
    EXPECT_EQ(connection_overlay(true, true, "Signing in…"),
              (ConnectionOverlay{true, "Signing in…", false}));
    EXPECT_EQ(connection_overlay(true, false, "Stopped"),
              (ConnectionOverlay{true, "Stopped", true}))
        << "Restart Engine only while the engine is not connected";
}

}  // namespace screens_test
