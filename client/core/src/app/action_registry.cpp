// The registry of named actions, the menu bar and the launcher's menu as data.
#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "parvex_client/app/actions.hpp"

namespace parvex_client::app::actions {
namespace {

constexpr std::array<ActionInfo, 30> kRegisteredActions{{
    // The application actions.
    {kSaveDraft, Handler::MailApp, true},
    {kQuit, Handler::MailApp, true},
    {kMailKey, Handler::Nobody, true},
    {kSendMessage, Handler::MailApp, true},
    {kCommands, Handler::MailApp, true},
    {kPreviousMail, Handler::MailApp, true},
    {kArchiveMail, Handler::MailApp, true},
    {kReplyMail, Handler::MailApp, true},
    {kComposeMail, Handler::MailApp, true},
    {kActivateSearchFilter, Handler::SearchPanel, true},
    {kSettingsAction, Handler::MailApp, true},
    {kNextMail, Handler::MailApp, true},
    {kDispatchCommand, Handler::MailApp, false},
    // The menu bar's and the launcher's.
    {kShowAbout, Handler::Application, true},
    {kDockNewMessage, Handler::Application, true},
    {kDockGetNewMail, Handler::Application, true},
    {kCheckForUpdates, Handler::Application, true},
    {kOpenPrivacyPolicy, Handler::Application, true},
    {kContactSupport, Handler::Application, true},
    {kHideApp, Handler::Application, true},
    {kHideOtherApps, Handler::Application, true},
    {kShowAllApps, Handler::Application, true},
    {kMenuSearch, Handler::MailApp, true},
    {kMenuRefresh, Handler::MailApp, true},
    {kMenuShortcuts, Handler::MailApp, true},
    {kMenuMailboxes, Handler::MailApp, true},
    {kToggleSidebar, Handler::MailApp, true},
    {kMinimizeWindow, Handler::MailApp, true},
    {kZoomWindow, Handler::MailApp, true},
    {kCloseWindow, Handler::MailApp, true},
}};

constexpr std::array<keys::BindingText, 5> kMenuBindings{{
    {"cmd-h", kHideApp, "", ""},
    {"cmd-alt-h", kHideOtherApps, "", ""},
    {"cmd-m", kMinimizeWindow, "", ""},
    {"cmd-w", kCloseWindow, "", ""},
    {"cmd-f", kMenuSearch, "", "Mailbox"},
}};

MenuItem menu_item(std::string_view label, std::string_view action) {
    return MenuItem{std::string(label), std::string(action)};
}
MenuItem menu_separator() {
    return MenuItem{};
}

Menu application_menu(bool updater_available) {
    Menu menu{"Parvex", {menu_item("About Parvex", kShowAbout)}};
    // Without an updater the item goes and no separator takes its place.
    if (updater_available)
        menu.items.push_back(menu_item("Check for Updates…", kCheckForUpdates));
    menu.items.insert(menu.items.end(), {
                                            menu_separator(),
                                            menu_item("Settings…", kSettingsAction),
                                            menu_separator(),
                                            menu_item("Hide Parvex", kHideApp),
                                            menu_item("Hide Others", kHideOtherApps),
                                            menu_item("Show All", kShowAllApps),
                                            menu_separator(),
                                            menu_item("Quit Parvex", kQuit),
                                        });
    return menu;
}

}  // namespace

std::span<const ActionInfo> registered_actions() {
    return kRegisteredActions;
}

const ActionInfo* find_action(std::string_view name) {
    auto it = std::find_if(kRegisteredActions.begin(), kRegisteredActions.end(),
                           [&](const ActionInfo& info) { return info.name == name; });
    return it == kRegisteredActions.end() ? nullptr : &*it;
}

parvex_base::Result<keys::Action, std::string> build_action(std::string_view name,
                                                            const nlohmann::json& value) {
    (void)value;  // unit actions carry nothing, whatever the value holds
    const ActionInfo* info = find_action(name);
    if (info == nullptr)
        return parvex_base::Err{"Unknown action: " + std::string(name)};
    if (!info->unit)
        return parvex_base::Err{std::string(name) + " cannot be built from JSON"};
    return keys::Action{std::string(name), {}};
}

std::vector<Menu> menu_bar(const MenuBarFacts& facts) {
    std::vector<Menu> bar;
    bar.push_back(application_menu(facts.updater_available));
    bar.push_back(Menu{"Edit",
                       {menu_item("Undo", kUndo), menu_item("Redo", kRedo), menu_separator(),
                        menu_item("Cut", kCut), menu_item("Copy", kCopy),
                        menu_item("Paste", kPaste), menu_item("Select All", kSelectAll)}});
    bar.push_back(Menu{"Format", facts.format});
    bar.push_back(
        Menu{"View",
             {menu_item(facts.sidebar_shown ? "Hide Sidebar" : "Show Sidebar", kToggleSidebar)}});
    bar.push_back(
        Menu{"Mailbox",
             {menu_item("New Message", kComposeMail), menu_item("Search", kMenuSearch),
              menu_item("Mailboxes and Labels", kMenuMailboxes), menu_item("Commands…", kCommands),
              menu_separator(), menu_item("Refresh", kMenuRefresh)}});
    bar.push_back(Menu{"Window",
                       {menu_item("Minimize", kMinimizeWindow), menu_item("Zoom", kZoomWindow),
                        menu_separator(), menu_item("Close Window", kCloseWindow)}});
    bar.push_back(Menu{"Help",
                       {menu_item("Keyboard Shortcuts", kMenuShortcuts), menu_separator(),
                        menu_item("Privacy Policy", kOpenPrivacyPolicy),
                        menu_item("Contact Support", kContactSupport)}});
    return bar;
}

std::optional<keys::Keystroke> shown_keystroke(const keys::Keymap& keymap,
                                               std::string_view action) {
    const auto& bindings = keymap.bindings();
    auto it = std::find_if(bindings.rbegin(), bindings.rend(), [&](const keys::Binding& b) {
        return b.action.name == action && b.action.argument.empty();
    });
    if (it == bindings.rend())
        return std::nullopt;
    return it->keystroke;
}

std::span<const keys::BindingText> menu_bindings() {
    return kMenuBindings;
}

std::vector<MenuItem> dock_menu(bool usable) {
    if (!usable)
        return {};
    return {menu_item("New Message", kDockNewMessage), menu_item("Get New Mail", kDockGetNewMail)};
}

}  // namespace parvex_client::app::actions
