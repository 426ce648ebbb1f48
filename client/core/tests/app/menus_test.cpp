// The menus' data, the launcher's actions and the menu actions MailApp answers.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/app/menu_bar.hpp"

namespace menus_test {
using namespace client_test;
namespace menus = parvex_client::app::menus;
using Snap = parvex_protocol::snapshot::Snapshot;

std::vector<std::string> labels(const menus::Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items)
        out.push_back(item.label.empty() ? "—" : item.label);
    return out;
}

TEST(MenuBar, MenusInOrderWithoutAnUpdater) {
    const auto bar = menus::menu_bar(true, false);
    std::vector<std::string> titles;
    for (const auto& m : bar)
        titles.push_back(m.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Parvex", "Edit", "View", "Mailbox", "Window", "Help"}));
    EXPECT_EQ(labels(bar[0]), (std::vector<std::string>{"About Parvex", "—", "Settings…", "—",
                                                        "Hide Parvex", "—", "Quit Parvex"}))
        << "no update item and no separator in its place";
    EXPECT_EQ(labels(menus::menu_bar(true, true)[0])[1], "Check for Updates…");
    EXPECT_EQ(labels(bar[3]),
              (std::vector<std::string>{"New Message", "Search", "Mailboxes and Labels",
                                        "Commands…", "—", "Refresh"}));
}

TEST(MenuBar, TheViewItemNamesTheOppositeState) {
    EXPECT_EQ(menus::menu_bar(true, false)[2].items.at(0).label, "Hide Sidebar");
    EXPECT_EQ(menus::menu_bar(false, false)[2].items.at(0).label, "Show Sidebar");
}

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

TEST_F(MenuActions, MailboxesBringsTheSidebarIntoView) {
    struct Case {
        const char* name;
        double width;
        bool hidden;
        bool dialog;
        bool drawer_after;
        bool hidden_after;
    };
    const std::vector<Case> cases = {
        {"narrow window opens the drawer", 800, false, false, true, false},
        {"wide window unfolds the sidebar", 1380, true, false, false, false},
        {"wide window with the sidebar shown", 1380, false, false, false, false},
        {"a dialog is open", 800, false, true, false, false},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        app().window_width = c.width;
        app().sidebar_pane.hidden = c.hidden;
        app().window_facts.open_layers.clear();
        if (c.dialog)
            app().window_facts.open_layers.push_back(std::string(parvex_client::kDialogLayer));
        app().menu_mailboxes();
        EXPECT_EQ(app().drawer.open, c.drawer_after) << c.name;
        EXPECT_EQ(app().sidebar_pane.hidden, c.dialog ? c.hidden : c.hidden_after) << c.name;
    }
}

}  // namespace menus_test
