#include "settings_screens.hpp"

#include <gtkmm/window.h>

#include <iostream>

#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/settings/settings_window.hpp"

namespace parvex_screens {
namespace {

namespace gt = parvex_client::ui::gui_testing;
using parvex_client::shell::testing::DemoClient;

struct SettingsPage {
    const char* name;  // the file name's word
    const char* section;
    const char* page;
    const char* control;  // drawn once the page is shown
};

constexpr SettingsPage kSettingsPages[] = {
    {"appearance", "appearance", "general", "Light"},
    {"notifications", "mail", "notifications", "badge-off"},
    {"mail", "mail", "general", "after-triage-next"},
    {"writing", "writing", "general", "settings-signature"},
    {"drafts", "writing", "drafts", "settings-page"},
    {"accounts", "accounts", "general", "connect-gmail"},
    {"inbox-splits", "mail", "rules", "split-name"},
    {"blocked-senders", "mail", "blocked", "block-value"},
    {"advanced", "advanced", "general", "automatic-update-checks"},
    {"about", "about", "general", "open-source-licenses"},
    {"licenses", "about", "licenses", "license-row-0"},
};

bool show_page(DemoClient& demo, const SettingsPage& page, bool dark) {
    auto& mail = demo.mail();
    mail.apply_theme(dark ? parvex_client::model::ThemePreference::Dark
                          : parvex_client::model::ThemePreference::Light);
    mail.show_settings_page(page.section, page.page);
    const bool shown = gt::pump_until([&] {
        auto* window = demo.client().settings().window();
        auto* control = window ? gt::find_by_name(*window, page.control) : nullptr;
        return control && control->get_mapped() && control->get_width() > 0 &&
               window->get_child()->get_width() > 0 && mail.appearance.dark == dark;
    });
    if (!shown)
        std::cerr << "screens: the settings page " << page.name << " did not show\n";
    // A few quiet frames for the settings window too.
    gt::pump_for(std::chrono::milliseconds(400));
    return shown && demo.settle();
}

}  // namespace

std::vector<SettingsScreen> settings_screens() {
    std::vector<SettingsScreen> out;
    for (const bool dark : {false, true}) {
        for (const auto& page : kSettingsPages) {
            out.push_back(
                {std::string("settings-") + page.name + (dark ? "-dark" : ""),
                 [&page, dark](DemoClient& demo) { return show_page(demo, page, dark); }});
        }
    }
    static constexpr SettingsPage kGallery = {"gallery", "appearance", "light-theme",
                                              "light-theme-Solarized"};
    out.push_back(
        {"theme-gallery", [](DemoClient& demo) { return show_page(demo, kGallery, false); }});
    return out;
}

Gtk::Widget* settings_picture_root(DemoClient& demo) {
    auto* window = demo.client().settings().window();
    return window ? window->get_child() : nullptr;
}

}  // namespace parvex_screens
