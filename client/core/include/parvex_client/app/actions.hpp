// The client's named actions and menus as data: every action a key, a menu item or the desktop
// can dispatch, who handles it, how one is built from a name (and a JSON value, as a keymap file
// would give it), and the menu bar and launcher menu the shell turns into toolkit menus.
//
// Unit actions carry nothing: building one from JSON ignores the value. The one action with data,
// "parvex::DispatchCommand", carries a command name and is made only by key bindings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/result.hpp"
#include "parvex_client/keys/bindings.hpp"
#include "parvex_client/keys/keymap.hpp"

namespace parvex_client::app::actions {

// The application actions (keys/bindings.hpp names those that keys are bound to).
inline constexpr std::string_view kDispatchCommand = keys::kDispatchCommand;
inline constexpr std::string_view kSaveDraft = keys::kSaveDraft;
inline constexpr std::string_view kQuit = keys::kQuit;
inline constexpr std::string_view kMailKey = "parvex::MailKey";
inline constexpr std::string_view kSendMessage = keys::kSendMessage;
inline constexpr std::string_view kCommands = keys::kCommands;
inline constexpr std::string_view kPreviousMail = keys::kPreviousMail;
inline constexpr std::string_view kArchiveMail = keys::kArchiveMail;
inline constexpr std::string_view kReplyMail = keys::kReplyMail;
inline constexpr std::string_view kComposeMail = keys::kComposeMail;
inline constexpr std::string_view kActivateSearchFilter = keys::kActivateSearchFilter;
inline constexpr std::string_view kSettingsAction = keys::kSettingsAction;
inline constexpr std::string_view kNextMail = keys::kNextMail;

// The menu bar's, the window's and the launcher's actions.
inline constexpr std::string_view kShowAbout = "parvex_menu::ShowAbout";
inline constexpr std::string_view kDockNewMessage = "parvex_menu::DockNewMessage";
inline constexpr std::string_view kDockGetNewMail = "parvex_menu::DockGetNewMail";
inline constexpr std::string_view kCheckForUpdates = "parvex_menu::CheckForUpdates";
inline constexpr std::string_view kOpenPrivacyPolicy = "parvex_menu::OpenPrivacyPolicy";
inline constexpr std::string_view kContactSupport = "parvex_menu::ContactSupport";
inline constexpr std::string_view kHideApp = "parvex_menu::HideApp";
inline constexpr std::string_view kHideOtherApps = "parvex_menu::HideOtherApps";
inline constexpr std::string_view kShowAllApps = "parvex_menu::ShowAllApps";
inline constexpr std::string_view kMenuSearch = "parvex_menu::MenuSearch";
inline constexpr std::string_view kMenuRefresh = "parvex_menu::MenuRefresh";
inline constexpr std::string_view kMenuShortcuts = "parvex_menu::MenuShortcuts";
inline constexpr std::string_view kMenuMailboxes = "parvex_menu::MenuMailboxes";
inline constexpr std::string_view kToggleSidebar = keys::kToggleSidebar;
inline constexpr std::string_view kMinimizeWindow = "parvex_menu::MinimizeWindow";
inline constexpr std::string_view kZoomWindow = "parvex_menu::ZoomWindow";
inline constexpr std::string_view kCloseWindow = "parvex_menu::CloseWindow";

// The ready-made views' actions: confirming a dialog, and the text inputs' edit actions that the
// Edit menu carries.
inline constexpr std::string_view kConfirm = "parvex_views::Confirm";
inline constexpr std::string_view kUndo = "parvex_views::Undo";
inline constexpr std::string_view kRedo = "parvex_views::Redo";
inline constexpr std::string_view kCut = "parvex_views::Cut";
inline constexpr std::string_view kCopy = "parvex_views::Copy";
inline constexpr std::string_view kPaste = "parvex_views::Paste";
inline constexpr std::string_view kSelectAll = "parvex_views::SelectAll";

// Who answers an action when it is dispatched.
enum class Handler : std::uint8_t {
    MailApp,      // the main window's MailApp, while a mailbox is shown
    Application,  // an application-wide handler of the shell
    SearchPanel,  // the search panel's quick filters
    Nobody,       // registered, and no element listens for it
};

struct ActionInfo {
    std::string_view name;
    Handler handler = Handler::MailApp;
    bool unit = true;  // carries nothing; built from any JSON value
};

// Every action registered at start-up, application actions first, then the menu actions.
std::span<const ActionInfo> registered_actions();
const ActionInfo* find_action(std::string_view name);

// Builds a registered action from its name and a JSON value: a unit action ignores the value;
// "parvex::DispatchCommand" refuses ("parvex::DispatchCommand cannot be built from JSON"); an
// unknown name is refused with its name.
parvex_base::Result<keys::Action, std::string> build_action(std::string_view name,
                                                            const nlohmann::json& value);

// ---- menus ----

// One row of a menu: an item naming its action, or a separator. Key equivalents are not stored:
// the shell shows the binding `shown_keystroke` finds for the action.
struct MenuItem {
    std::string label;
    std::string action;  // empty for a separator
    bool separator() const noexcept { return action.empty(); }
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
    friend bool operator==(const Menu&, const Menu&) = default;
};

struct MenuBarFacts {
    bool sidebar_shown = true;       // the View item offers to hide it
    bool updater_available = false;  // the application menu offers "Check for Updates…"
    std::vector<MenuItem> format;    // the composer's Format menu
};

// The menu bar: "Parvex", "Edit", "Format", "View", "Mailbox", "Window", "Help".
std::vector<Menu> menu_bar(const MenuBarFacts& facts);

// The keystroke shown beside a menu item: the binding of the action that the keymap would prefer
// (the one added last); none when no binding names it.
std::optional<keys::Keystroke> shown_keystroke(const keys::Keymap& keymap, std::string_view action);

// The key bindings the shell adds for its own actions when it installs the menus.
std::span<const keys::BindingText> menu_bindings();

// The launcher's menu: "New Message" and "Get New Mail" while the mailbox is usable, else empty.
std::vector<MenuItem> dock_menu(bool usable);

}  // namespace parvex_client::app::actions
