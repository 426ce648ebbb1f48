// The application's menus as data: menus of items in order, each item naming the action it
// dispatches ("app." for application-wide actions, "win." for the main window's, and the text
// widgets' own "clipboard."/"selection."/"text." actions for the Edit menu). The shell turns it
// into the toolkit's menu model.
#pragma once

#include <string>
#include <vector>

namespace parvex_client::app::menus {

struct Item {
    std::string label;   // empty for a separator
    std::string action;  // the detailed action name
    friend bool operator==(const Item&, const Item&) = default;
};

struct Menu {
    std::string title;
    std::vector<Item> items;
    friend bool operator==(const Menu&, const Menu&) = default;
};

inline Item separator() {
    return {};
}

// The whole menu bar. "Check for Updates…" only when an updater runs; the View item names the
// opposite of the sidebar's state.
std::vector<Menu> menu_bar(bool sidebar_shown, bool updater_available);

}  // namespace parvex_client::app::menus
