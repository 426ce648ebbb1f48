// The launcher's actions and Get New Mail.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace menus_test {
using namespace client_test;
using Snap = parvex_protocol::snapshot::Snapshot;

class MenuActions : public AppFixture {};

TEST_F(MenuActions, TheLauncherOffersItsActionsOnlyForAUsableMailbox) {
    struct Case {
        const char* name;
        std::string mode;
        bool connected;
        bool can_connect;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"connected gmail", "gmail", true, true, true},
        {"disconnected gmail", "gmail", false, true, false},
        {"demo of a build that signs in", "demo", true, true, false},
        {"demo of a build that cannot", "demo", true, false, true},
        {"another mode", "other", false, true, true},
    };
    for (const auto& c : cases) {
        build();
        EXPECT_FALSE(app().dock_menu_usable()) << "before the first snapshot";
        deliver(parvex_client::rpc::Connected{});
        platform.launcher.clear();
        answer_snapshot([&](Snap& s) {
            s.mode = c.mode;
            s.connected = c.connected;
            s.capabilities.can_connect_gmail = c.can_connect;
        });
        EXPECT_EQ(app().dock_menu_usable(), c.usable) << c.name;
        EXPECT_EQ(platform.launcher, c.usable ? std::vector<bool>{true} : std::vector<bool>{})
            << c.name << ": told only when it changes";
    }
}

TEST_F(MenuActions, GetNewMailSendsNothingDuringAnAccountChange) {
    show_inbox();
    app().connection.switch_transition = true;
    app().get_new_mail();
    EXPECT_EQ(bridge.count("mail.refresh"), 0u);
    app().connection.switch_transition = false;
    app().get_new_mail();
    ASSERT_EQ(bridge.count("mail.refresh"), 1u);
    EXPECT_EQ(bridge.last("mail.refresh").params, json({{"accountId", *app().account_id}}));
}

}  // namespace menus_test
