// The settings window's states for the screenshot tool: every built page in the light and the
// dark appearance, and the theme gallery. Each state starts from a known place: it sets its own
// appearance and opens its own page.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

namespace parvex_client::shell::testing {
class DemoClient;
}

namespace parvex_screens {

struct SettingsScreen {
    std::string name;
    std::function<bool(parvex_client::shell::testing::DemoClient&)> reach;
};

std::vector<SettingsScreen> settings_screens();

// The settings window's content, to take its picture; null while it is closed.
Gtk::Widget* settings_picture_root(parvex_client::shell::testing::DemoClient& demo);

}  // namespace parvex_screens
