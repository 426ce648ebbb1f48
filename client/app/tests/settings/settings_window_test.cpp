// The settings window on the real client and a demo engine: it opens as a second window with its
// key context, a choice on each page is stored by the engine and read back with settings.get after
// the engine restarts, a theme chosen in the gallery recolours the windows at once, and the
// keyboard reaches every control of every page.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "parvex_client/layout/window_view.hpp"
#include "parvex_client/settings/settings_panel.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/settings/settings_window.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace settings_window_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
using parvex_client::shell::testing::DemoOptions;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

std::unique_ptr<DemoClient> open_demo(DemoOptions options = {}) {
    auto opened = DemoClient::open(std::move(options));
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    auto demo = opened.ok() ? std::move(opened).value() : nullptr;
    if (demo) {
        EXPECT_TRUE(demo->wait_for_mailbox());
    }
    return demo;
}

Gtk::Window* settings_window(DemoClient& demo) {
    return demo.client().settings().window();
}

Gtk::Widget* named(DemoClient& demo, const std::string& name) {
    auto* window = settings_window(demo);
    return window ? gt::find_by_name(*window, name) : nullptr;
}

// Opens the window on a page and waits until the page's first control is drawn.
bool open_page(DemoClient& demo, const char* section, const char* page, const char* control) {
    demo.mail().show_settings_page(section, page);
    const bool ok = gt::pump_until([&] {
        auto* w = named(demo, control);
        return w && w->get_mapped();
    });
    if (!ok) {
        std::string names;
        std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
            if (!std::string(w.get_name()).empty() && std::string(w.get_name())[0] != 'G')
                names += std::string(w.get_name()) + (w.get_mapped() ? "+ " : "- ");
            for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
                walk(*c);
        };
        if (auto* win = demo.client().settings().window())
            walk(*win);
        ADD_FAILURE() << "page " << static_cast<int>(demo.mail().settings_panel.section) << "/"
                      << demo.mail().settings_panel.page << " settings "
                      << demo.mail().settings_panel.settings.has_value() << " widgets: " << names;
    }
    return ok;
}

bool press(DemoClient& demo, const std::string& name) {
    auto* w = dynamic_cast<Gtk::Button*>(named(demo, name));
    EXPECT_TRUE(w) << name;
    if (!w)
        return false;
    // A click as the pointer gives it (the keyboard's activation clicks a quarter second later).
    g_signal_emit_by_name(w->gobj(), "clicked");
    return true;
}

bool saved(DemoClient& demo) {
    const auto& panel = demo.mail().settings_panel;
    return gt::pump_until([&] { return !panel.unsaved && !panel.save_pending; }, 30s);
}

TEST(SettingsWindow, OpensAsASecondWindowWithItsKeyContext) {
    ASSERT_TRUE(gt::init());
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(open_page(*demo, "appearance", "", "Light"));
    auto* window = settings_window(*demo);
    ASSERT_NE(window, &demo->client().window());
    EXPECT_EQ(std::string(window->get_title()), "Settings");
    auto* root = named(*demo, "settings-window");
    ASSERT_TRUE(root);
    EXPECT_EQ(ui::key_contexts(*root), std::vector<std::string>{"SettingsWindow"});
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(named(*demo, "settings-title"))->get_text(), "Appearance");

    // A section name compares exactly: "Mail" is not the Mail section.
    demo->mail().show_settings_page("Mail", "");
    EXPECT_EQ(demo->mail().settings_panel.section, settings::SettingsSection::Appearance);

    // Closing keeps the panel's state; the next request opens the window again.
    window->close();
    ASSERT_TRUE(gt::pump_until([&] { return settings_window(*demo) == nullptr; }));
    ASSERT_TRUE(open_page(*demo, "mail", "rules", "settings-title"));
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(named(*demo, "settings-title"))->get_text(),
              "Inbox Splits");
}

TEST(SettingsWindow, EachPagesChoiceIsStoredByTheEngine) {
    ASSERT_TRUE(gt::init());
    const auto dir =
        std::filesystem::temp_directory_path() / ("parvex-settings-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        auto demo = open_demo({.data_dir = dir.string()});
        ASSERT_TRUE(demo);
        struct Choice {
            const char* section;
            const char* page;
            const char* control;
        };
        for (const auto& c : std::vector<Choice>{
                 {"appearance", "", "Dark"},
                 {"appearance", "", "density-compact"},
                 {"appearance", "dark-theme", "dark-theme-Nord"},
                 {"mail", "", "after-triage-list"},
                 {"mail", "", "undo-send-20"},
                 {"mail", "", "images-load-default"},
                 {"mail", "notifications", "badge-important"},
             }) {
            SCOPED_TRACE(c.control);
            ASSERT_TRUE(open_page(*demo, c.section, c.page, c.control));
            ASSERT_TRUE(press(*demo, c.control));
            ASSERT_TRUE(saved(*demo)) << demo->mail().settings_panel.status;
        }
        ASSERT_TRUE(open_page(*demo, "writing", "", "settings-signature"));
        auto* area = dynamic_cast<Gtk::TextView*>(named(*demo, "settings-signature"));
        ASSERT_TRUE(area);
        area->get_buffer()->set_text("Kind regards");
        ASSERT_TRUE(gt::pump_until([&] { return demo->mail().settings_panel.save_pending; }));
        ASSERT_TRUE(saved(*demo));
        EXPECT_EQ(demo->mail().settings_panel.status, "");
        ASSERT_TRUE(demo->close());
    }

    // The engine again, on the same folder: what settings.get answers.
    auto demo = open_demo({.data_dir = dir.string()});
    ASSERT_TRUE(demo);
    auto& panel = demo->mail().settings_panel;
    const std::string account = demo->mail().account_id.value_or("");
    panel.settings.reset();
    panel.preferences.reset();
    demo->mail().request_json(
        "settings.get", nlohmann::json{{"accountId", account}},
        app::Intent::Settings{{settings::SettingsIntent::Kind::Read, account, "settings.get", 0}});
    ASSERT_TRUE(gt::pump_until([&] { return panel.settings && panel.preferences; }));
    EXPECT_EQ(panel.settings->theme, model::ThemePreference::Dark);
    EXPECT_EQ(panel.settings->density, model::ListDensity::Compact);
    EXPECT_EQ(panel.settings->dark_palette.saved(), "nord");
    EXPECT_TRUE(panel.settings->load_remote_images);
    EXPECT_EQ(panel.preferences->after_triage, parvex_protocol::snapshot::AfterTriage::List);
    EXPECT_EQ(panel.preferences->undo_send_seconds, 20u);
    EXPECT_EQ(panel.preferences->badge, parvex_protocol::snapshot::BadgeCount::Important);
    EXPECT_EQ(panel.preferences->signature, "Kind regards");
    EXPECT_FALSE(panel.other_account) << "the open account's own settings";
    ASSERT_TRUE(demo->close());
    std::filesystem::remove_all(dir);
}

TEST(SettingsWindow, AThemeFromTheGalleryRecoloursTheWindowsAtOnce) {
    ASSERT_TRUE(gt::init());
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    demo->mail().apply_theme(model::ThemePreference::Light);
    ASSERT_TRUE(open_page(*demo, "appearance", "light-theme", "light-theme-Solarized"));
    ASSERT_TRUE(demo->settle());

    // The cards are painted in their own themes' colours.
    const auto preview_colour = [&](const char* card) -> std::optional<gt::Rgba8> {
        auto* w = named(*demo, std::string("theme-card-preview") + card);
        if (!w)
            return std::nullopt;
        auto picture = gt::snapshot(*w);
        if (!picture)
            return std::nullopt;
        return picture->at(w->get_width() * 0.6, w->get_height() * 0.9);
    };
    const auto nord = preview_colour("light-theme-Solarized");
    const auto parvex = preview_colour("light-theme-Default");
    ASSERT_TRUE(nord && parvex);
    EXPECT_FALSE(gt::near(*nord, *parvex)) << "two themes, two canvases";

    // A window as painted, sampled on a grid.
    const auto samples = [&](Gtk::Widget& root) -> std::vector<gt::Rgba8> {
        auto picture = gt::snapshot(root);
        std::vector<gt::Rgba8> out;
        if (!picture)
            return out;
        for (int y = 1; y < 20; ++y) {
            for (int x = 1; x < 20; ++x)
                out.push_back(
                    picture->at(root.get_width() * x / 20.0, root.get_height() * y / 20.0));
        }
        return out;
    };
    const auto changed = [](const std::vector<gt::Rgba8>& a, const std::vector<gt::Rgba8>& b) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            n += gt::near(a[i], b[i], 3) ? 0 : 1;
        return n;
    };
    auto& settings_root = *settings_window(*demo)->get_child();
    const auto settings_before = samples(settings_root);
    ASSERT_FALSE(settings_before.empty());
    const auto revision = demo->mail().appearance.colors_revision;
    ASSERT_TRUE(press(*demo, "light-theme-Solarized"));
    EXPECT_GT(demo->mail().appearance.colors_revision, revision);
    // The settings window in front takes the theme's colours at once.
    EXPECT_TRUE(gt::pump_until([&] {
        return changed(samples(settings_root), settings_before) > settings_before.size() / 4;
    }));
    EXPECT_EQ(demo->mail().palette_in_force(false).saved(), "solarized");
    auto* card = named(*demo, "light-theme-Solarized");
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->has_css_class("selected"));
    EXPECT_FALSE(named(*demo, "light-theme-Default")->has_css_class("selected"));
    // The main window's frame takes the new colours into its palette stylesheet.
    EXPECT_TRUE(gt::pump_until([&] {
        return demo->client().view().view().colours == demo->mail().appearance.colors_revision;
    }));
    ASSERT_TRUE(saved(*demo));

    // The main window behind repaints in the new colours too, not only its stylesheet.
    auto& main_root = *demo->client().window().get_child();
    const auto main_before = samples(main_root);
    ASSERT_FALSE(main_before.empty());
    ASSERT_TRUE(press(*demo, "light-theme-Default"));
    EXPECT_TRUE(gt::pump_until([&] {
        return changed(samples(main_root), main_before) > main_before.size() / 4;
    })) << "changed "
        << changed(samples(main_root), main_before) << " of " << main_before.size();
    ASSERT_TRUE(saved(*demo));
}

// The controls the keyboard must reach on each page, by Tab alone.
TEST(SettingsWindow, TheKeyboardReachesEveryPagesControls) {
    ASSERT_TRUE(gt::init());
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    struct Page {
        const char* tab;
        std::vector<std::string> controls;
    };
    const std::vector<Page> pages = {
        {"settings-tab-appearance",
         {"Light", "Dark", "System", "appearance-light-theme-row", "appearance-dark-theme-row",
          "density-comfortable", "density-compact"}},
        {"settings-tab-notifications", {"badge-off", "badge-important", "badge-all"}},
        {"settings-tab-mail",
         {"after-triage-next", "mark-read-manually", "default-reply-reply-all", "undo-send-0",
          "sender-logos-on", "images-block-default"}},
        {"settings-tab-writing", {"settings-signature", "signature-replies"}},
        {"settings-tab-rules", {"split-name", "split-query", "split-save", "split-hide-empty"}},
        {"settings-tab-blocked", {"block-address", "block-domain", "block-value"}},
        {"settings-tab-about", {"privacy-policy", "contact-support", "open-source-licenses"}},
    };
    ASSERT_TRUE(open_page(*demo, "appearance", "", "Light"));
    auto* window = settings_window(*demo);
    ASSERT_TRUE(window && gt::show(*window));
    for (const auto& page : pages) {
        SCOPED_TRACE(page.tab);
        ASSERT_TRUE(press(*demo, page.tab));
        ASSERT_TRUE(gt::pump_until([&] {
            auto* w = named(*demo, page.controls.front());
            return w && w->get_mapped();
        }));
        std::set<std::string> reached;
        for (int i = 0; i < 80; ++i) {
            if (!window->child_focus(Gtk::DirectionType::TAB_FORWARD))
                window->child_focus(Gtk::DirectionType::TAB_FORWARD);
            if (auto* f = window->get_focus()) {
                reached.insert(f->get_name());
                // An entry takes the focus in its text child.
                if (GTK_IS_TEXT(f->gobj()) && f->get_parent())
                    reached.insert(f->get_parent()->get_name());
            }
        }
        std::string all;
        for (const auto& r : reached)
            all += r + " ";
        for (const auto& control : page.controls)
            EXPECT_TRUE(reached.count(control)) << control << " among " << all;
        EXPECT_TRUE(reached.count(page.tab)) << "the tabs are in the order too";
    }
}

}  // namespace settings_window_test
