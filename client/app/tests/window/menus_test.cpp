// The application's menus on the real client's window: the actions behind the items, the View
// item following the sidebar, and the popover menu.
#include <giomm/menumodel.h>
#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include "parvex_client/app/actions.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/menus.hpp"

namespace menus_window_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;

TEST(Menus, ActionsBehindTheItemsAndTheViewItemFollowsTheSidebar) {
    auto opened = DemoClient::open({});
    ASSERT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    auto demo = std::move(opened).value();
    ASSERT_TRUE(demo->wait_for_mailbox());
    auto& window = demo->client().window();
    auto app = window.get_application();
    ASSERT_TRUE(app);
    for (const char* name : {"about", "new-message", "get-new-mail", "hide"})
        EXPECT_TRUE(app->lookup_action(name)) << name;
    for (const char* name : {"ToggleSidebar", "MenuMailboxes", "MenuRefresh", "MenuSearch",
                             "MinimizeWindow", "ZoomWindow", "CloseWindow", "ComposeMail"})
        EXPECT_TRUE(window.lookup_action(name)) << name;
    auto bar = app->get_menubar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->get_n_items(),
              static_cast<int>(app::actions::menu_bar(app::actions::MenuBarFacts{}).size()));

    auto& mail = demo->mail();
    auto& menus = demo->client().menus();
    const int rebuilds = menus.rebuilds();
    const bool hidden = mail.sidebar_pane.hidden;
    window.activate_action("win.ToggleSidebar");
    EXPECT_NE(mail.sidebar_pane.hidden, hidden);
    ASSERT_TRUE(gt::pump_until([&] { return menus.rebuilds() == rebuilds + 1; }));
    // One rebuild per change, not one per frame.
    gt::pump_until([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(menus.rebuilds(), rebuilds + 1);

    menus.popup();
    ASSERT_TRUE(gt::pump_until([&] {
        auto* popover = gt::find_by_name(window, "app-menu");
        return popover && popover->get_mapped();
    }));
}

}  // namespace menus_window_test
