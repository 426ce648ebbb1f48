// The application's menus on the real client's window: the actions behind the items, the View
// item following the sidebar, and the popover menu.
#include <giomm/menumodel.h>
#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include "parvex_client/app/actions.hpp"
#include "parvex_client/app/mail_app.hpp"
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

// The Format menu: its items stand in the menu bar behind the window's format actions, which
// work only while a composer's body can be edited, and whose check marks follow the formatting
// the body reports at its caret.
TEST(Menus, TheFormatMenuFollowsTheComposer) {
    auto opened = DemoClient::open({});
    ASSERT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    auto demo = std::move(opened).value();
    ASSERT_TRUE(demo->wait_for_mailbox());
    auto& window = demo->client().window();
    auto bar = window.get_application()->get_menubar();
    ASSERT_TRUE(bar);
    // "Format" is the third menu; its first section starts with Bold.
    auto format = bar->get_item_link(2, Gio::MenuModel::Link::SUBMENU);
    ASSERT_TRUE(format);
    auto section = format->get_item_link(0, Gio::MenuModel::Link::SECTION);
    ASSERT_TRUE(section);
    gchar* label = nullptr;
    gchar* action_name = nullptr;
    ASSERT_TRUE(g_menu_model_get_item_attribute(section->gobj(), 0, "label", "s", &label));
    ASSERT_TRUE(g_menu_model_get_item_attribute(section->gobj(), 0, "action", "s", &action_name));
    EXPECT_STREQ(label, "Bold");
    EXPECT_STREQ(action_name, "win.format-bold");
    g_free(label);
    g_free(action_name);

    auto bold = window.lookup_action("format-bold");
    auto italic = window.lookup_action("format-italic");
    ASSERT_TRUE(bold && italic);
    for (const char* name : {"format-link", "format-indentList", "format-decreaseQuote"})
        EXPECT_TRUE(window.lookup_action(name)) << name;
    EXPECT_FALSE(bold->get_enabled()) << "no composer: nothing to format";

    auto& mail = demo->mail();
    window.activate_action("win.ComposeMail");
    ASSERT_TRUE(gt::pump_until(
        [&] { return mail.composer && mail.composer_editable() && bold->get_enabled(); },
        std::chrono::seconds(60)));
    const auto checked = [](const Glib::RefPtr<Gio::Action>& action) {
        bool on = false;
        action->get_state(on);
        return on;
    };
    // The body reports bold at its caret (the page may report again meanwhile: the marks follow
    // whatever it reported last).
    mail.composer->body.format.bold = true;
    ++mail.format_menu_updates;
    EXPECT_TRUE(gt::pump_until([&] {
        const auto& f = mail.composer->body.format;
        return checked(bold) == f.bold && checked(italic) == f.italic;
    }));
}

}  // namespace menus_window_test
