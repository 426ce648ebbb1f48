// The registry of named actions, building actions from a keymap file's JSON, and the menus the
// shell builds from data.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "parvex_client/app/actions.hpp"
#include "parvex_client/app/key_commands.hpp"

namespace action_registry_test {
using namespace parvex_client::app::actions;
using nlohmann::json;

TEST(ActionRegistry, NamesAreUniqueAndTheApplicationActionsAreAllThere) {
    std::set<std::string_view> names;
    for (const auto& info : registered_actions())
        EXPECT_TRUE(names.insert(info.name).second) << "registered twice: " << info.name;
    // The twelve application actions and who answers them.
    struct Case {
        std::string_view name;
        Handler handler;
    };
    const Case cases[] = {
        {"parvex::SaveDraft", Handler::MailApp},
        {"parvex::Quit", Handler::MailApp},
        {"parvex::MailKey", Handler::Nobody},
        {"parvex::SendMessage", Handler::MailApp},
        {"parvex::Commands", Handler::MailApp},
        {"parvex::PreviousMail", Handler::MailApp},
        {"parvex::ArchiveMail", Handler::MailApp},
        {"parvex::ReplyMail", Handler::MailApp},
        {"parvex::ComposeMail", Handler::MailApp},
        {"parvex::ActivateSearchFilter", Handler::SearchPanel},
        {"parvex::SettingsAction", Handler::MailApp},
        {"parvex::NextMail", Handler::MailApp},
        {"parvex_menu::MenuMailboxes", Handler::MailApp},
        {"parvex_menu::CloseWindow", Handler::MailApp},
        {"parvex_menu::ShowAbout", Handler::Application},
    };
    for (const auto& c : cases) {
        const ActionInfo* info = find_action(c.name);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->handler, c.handler) << c.name;
    }
    EXPECT_EQ(find_action("parvex::Archive"), nullptr);
}

TEST(ActionRegistry, UnitActionsIgnoreTheirJsonAndTheCommandActionRefusesIt) {
    const json payloads[] = {json(),   json::object(),      json{{"command", "star"}},
                             json(42), json::array({1, 2}), json("x")};
    for (const auto& info : registered_actions()) {
        for (const auto& payload : payloads) {
            auto built = build_action(info.name, payload);
            if (info.unit) {
                ASSERT_TRUE(built.ok()) << info.name << " from " << payload.dump();
                EXPECT_EQ(*built, (parvex_client::keys::Action{std::string(info.name), ""}));
            } else {
                ASSERT_FALSE(built.ok()) << info.name;
                EXPECT_EQ(built.error(), "parvex::DispatchCommand cannot be built from JSON");
            }
        }
    }
    auto unknown = build_action("parvex::Nope", json::object());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "Unknown action: parvex::Nope");
}

std::vector<std::string> labels(const Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items)
        out.push_back(item.separator() ? "-" : item.label);
    return out;
}

TEST(ActionRegistry, TheMenuBar) {
    const auto bar = menu_bar({});
    std::vector<std::string> titles;
    for (const auto& menu : bar)
        titles.push_back(menu.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Parvex", "Edit", "Format", "View", "Mailbox",
                                                "Window", "Help"}));
    // Without an updater no item and no separator stand in for "Check for Updates…".
    EXPECT_EQ(labels(bar[0]),
              (std::vector<std::string>{"About Parvex", "-", "Settings…", "-", "Hide Parvex",
                                        "Hide Others", "Show All", "-", "Quit Parvex"}));
    MenuBarFacts with_updater;
    with_updater.updater_available = true;
    EXPECT_EQ(labels(menu_bar(with_updater)[0])[1], "Check for Updates…");
    EXPECT_EQ(labels(bar[4]),
              (std::vector<std::string>{"New Message", "Search", "Mailboxes and Labels",
                                        "Commands…", "-", "Refresh"}));
    EXPECT_EQ(labels(bar[5]), (std::vector<std::string>{"Minimize", "Zoom", "-", "Close Window"}));
    EXPECT_EQ(labels(bar[6]), (std::vector<std::string>{"Keyboard Shortcuts", "-", "Privacy Policy",
                                                        "Contact Support"}));
    // The View item names what it will do.
    EXPECT_EQ(labels(bar[3]), std::vector<std::string>{"Hide Sidebar"});
    MenuBarFacts hidden;
    hidden.sidebar_shown = false;
    EXPECT_EQ(labels(menu_bar(hidden)[3]), std::vector<std::string>{"Show Sidebar"});
    // The composer's format items go into the Format menu as given.
    MenuBarFacts format;
    format.format = {MenuItem{"Bold", "parvex::Bold"}};
    EXPECT_EQ(menu_bar(format)[2].items, format.format);

    // Every item names a registered action or a text input's edit action.
    const std::set<std::string_view> edit{kUndo, kRedo, kCut, kCopy, kPaste, kSelectAll};
    for (const auto& menu : menu_bar(with_updater)) {
        for (const auto& item : menu.items) {
            if (!item.separator()) {
                EXPECT_TRUE(find_action(item.action) || edit.contains(item.action)) << item.label;
            }
        }
    }
}

TEST(ActionRegistry, MenuKeysComeFromTheKeymap) {
    auto keymap = std::make_shared<parvex_client::keys::Keymap>(
        *parvex_client::app::main_keymap(menu_bindings()));
    struct Case {
        std::string_view action;
        const char* keystroke;  // "" for none
    };
    const Case cases[] = {
        {kSettingsAction, "cmd-,"},
        {kQuit, "cmd-q"},
        {kToggleSidebar, "ctrl-cmd-s"},
        {kComposeMail, "cmd-n"},
        {kCommands, "cmd-k"},
        {kMenuSearch, "cmd-f"},
        {kHideApp, "cmd-h"},
        {kHideOtherApps, "cmd-alt-h"},
        {kMinimizeWindow, "cmd-m"},
        {kCloseWindow, "cmd-w"},
        {kMenuMailboxes, ""},
        {kShowAbout, ""},
    };
    for (const auto& c : cases) {
        auto shown = shown_keystroke(*keymap, c.action);
        if (*c.keystroke == '\0') {
            EXPECT_FALSE(shown) << c.action;
            continue;
        }
        ASSERT_TRUE(shown) << c.action;
        EXPECT_EQ(*shown, *parvex_client::keys::parse_keystroke(c.keystroke)) << c.action;
    }
    // The menu's own keys neither take a desktop key nor meet another binding's key.
    std::set<parvex_client::keys::Keystroke> taken;
    for (const auto& b : parvex_client::app::main_keymap()->bindings())
        taken.insert(b.keystroke);
    for (const auto& text : menu_bindings()) {
        auto key = parvex_client::keys::parse_keystroke(text.keystroke);
        ASSERT_TRUE(key.ok()) << text.keystroke;
        EXPECT_FALSE(parvex_client::keys::reserved_by_desktop(*key)) << text.keystroke;
        EXPECT_FALSE(taken.contains(*key)) << text.keystroke;
    }
}

TEST(ActionRegistry, TheLauncherMenuFollowsTheMailbox) {
    EXPECT_TRUE(dock_menu(false).empty());
    const auto items = dock_menu(true);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (MenuItem{"New Message", std::string(kDockNewMessage)}));
    EXPECT_EQ(items[1], (MenuItem{"Get New Mail", std::string(kDockGetNewMail)}));
}

}  // namespace action_registry_test
