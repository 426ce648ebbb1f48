// The settings window's Accounts, Inbox Splits, Blocked Senders, Advanced and About pages on the
// real client and a demo engine: splits and blocked senders made on the pages are stored by the
// engine and read back after a restart, the demo mailbox's Accounts and Advanced pages, the
// About page's licence list and its back steps, and the licence list covering every library the
// two programs load.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "parvex_client/settings/settings_panel.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/settings/settings_window.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace settings_pages_gui_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
using parvex_client::shell::testing::DemoOptions;
namespace gt = parvex_client::ui::gui_testing;
namespace wire = parvex_protocol::snapshot;
using namespace std::chrono_literals;

std::unique_ptr<DemoClient> open_client(DemoOptions options = {}) {
    auto opened = DemoClient::open(std::move(options));
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    auto demo = opened.ok() ? std::move(opened).value() : nullptr;
    if (demo) {
        EXPECT_TRUE(demo->wait_for_mailbox());
    }
    return demo;
}

Gtk::Widget* find(DemoClient& demo, const std::string& name) {
    auto* window = demo.client().settings().window();
    return window ? gt::find_by_name(*window, name) : nullptr;
}

bool drawn(DemoClient& demo, const std::string& name) {
    return gt::pump_until([&] {
        auto* w = find(demo, name);
        return w && w->get_mapped();
    });
}

bool show_page(DemoClient& demo, const char* section, const char* page, const char* control) {
    demo.mail().show_settings_page(section, page);
    return drawn(demo, control);
}

bool click(DemoClient& demo, const std::string& name) {
    auto* w = dynamic_cast<Gtk::Button*>(find(demo, name));
    EXPECT_TRUE(w) << name;
    if (!w)
        return false;
    EXPECT_TRUE(w->get_sensitive()) << name;
    g_signal_emit_by_name(w->gobj(), "clicked");
    return true;
}

bool type(DemoClient& demo, const std::string& name, const std::string& text) {
    auto* entry = dynamic_cast<Gtk::Entry*>(find(demo, name));
    EXPECT_TRUE(entry) << name;
    if (!entry)
        return false;
    entry->set_text(text);
    return true;
}

std::string text_of(DemoClient& demo, const std::string& name) {
    if (auto* entry = dynamic_cast<Gtk::Entry*>(find(demo, name)))
        return entry->get_text();
    if (auto* label = dynamic_cast<Gtk::Label*>(find(demo, name)))
        return label->get_text();
    return "<none>";
}

bool shows_text(Gtk::Widget& root, const std::string& text) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root);
        label && std::string(label->get_text()) == text)
        return true;
    for (auto* c = root.get_first_child(); c; c = c->get_next_sibling()) {
        if (shows_text(*c, text))
            return true;
    }
    return false;
}

// The panel is idle again: no operation, save or edit outstanding.
bool settled(DemoClient& demo) {
    const auto& panel = demo.mail().settings_panel;
    return gt::pump_until(
        [&] {
            return !panel.operation_busy && !panel.unsaved && !panel.save_pending &&
                   !panel.queued_operation;
        },
        30s);
}

TEST(SettingsPages, SplitsAndBlockedSendersAreStoredByTheEngine) {
    ASSERT_TRUE(gt::init());
    const auto dir = std::filesystem::temp_directory_path() /
                     ("parvex-settings-pages-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        auto demo = open_client({.data_dir = dir.string()});
        ASSERT_TRUE(demo);
        auto& panel = demo->mail().settings_panel;
        ASSERT_TRUE(show_page(*demo, "mail", "rules", "split-name"));
        for (const auto& [name, query] : std::vector<std::pair<std::string, std::string>>{
                 {"Receipts", "subject:receipt"}, {"Team", "from:team@example.com"}}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(drawn(*demo, "split-name"));
            ASSERT_TRUE(type(*demo, "split-name", name));
            ASSERT_TRUE(type(*demo, "split-query", query));
            ASSERT_TRUE(click(*demo, "split-save"));
            ASSERT_TRUE(settled(*demo)) << panel.status;
            EXPECT_EQ(panel.status, "");
            // The saved split leaves the form empty.
            ASSERT_TRUE(drawn(*demo, "split-name"));
            EXPECT_EQ(text_of(*demo, "split-name"), "");
            EXPECT_EQ(panel.split_query, "");
        }
        ASSERT_TRUE(panel.preferences);
        ASSERT_EQ(panel.preferences->splits.size(), 2u);
        const auto second = panel.preferences->splits[1].id;
        EXPECT_EQ(panel.preferences->splits[1].name, "Team");
        ASSERT_TRUE(drawn(*demo, "split-up-" + second));
        EXPECT_FALSE(find(*demo, "split-up-" + panel.preferences->splits[0].id)->get_sensitive())
            << "the first split cannot move up";
        ASSERT_TRUE(click(*demo, "split-up-" + second));
        ASSERT_TRUE(settled(*demo)) << panel.status;
        EXPECT_EQ(panel.preferences->splits[0].name, "Team");

        // Blocked Senders: a full address typed, then Domain keeps only its domain.
        ASSERT_TRUE(show_page(*demo, "mail", "blocked", "block-value"));
        EXPECT_FALSE(find(*demo, "block-save")->get_sensitive()) << "nothing typed yet";
        ASSERT_TRUE(type(*demo, "block-value", "news@junk.example"));
        ASSERT_TRUE(click(*demo, "block-domain"));
        ASSERT_TRUE(gt::pump_until([&] { return text_of(*demo, "block-value") == "junk.example"; }))
            << text_of(*demo, "block-value");
        ASSERT_TRUE(click(*demo, "block-save"));
        ASSERT_TRUE(settled(*demo)) << panel.status;
        EXPECT_EQ(panel.status, "");
        ASSERT_TRUE(drawn(*demo, "unblock-junk.example"));
        EXPECT_EQ(text_of(*demo, "block-value"), "");
        ASSERT_TRUE(demo->close());
    }

    auto demo = open_client({.data_dir = dir.string()});
    ASSERT_TRUE(demo);
    auto& panel = demo->mail().settings_panel;
    const std::string account = demo->mail().account_id.value_or("");
    panel.preferences.reset();
    demo->mail().request_json(
        "settings.get", nlohmann::json{{"accountId", account}},
        app::Intent::Settings{{settings::SettingsIntent::Kind::Read, account, "settings.get", 0}});
    ASSERT_TRUE(gt::pump_until([&] { return panel.preferences.has_value(); }));
    const auto& splits = panel.preferences->splits;
    ASSERT_EQ(splits.size(), 2u);
    EXPECT_EQ(splits[0].name, "Team");
    EXPECT_EQ(splits[0].query, "from:team@example.com");
    EXPECT_EQ(splits[1].name, "Receipts");
    const auto& blocked = panel.preferences->blocked_senders;
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].kind, wire::SenderRuleKind::Domain);
    EXPECT_EQ(blocked[0].value, "junk.example");
    ASSERT_TRUE(demo->close());
    std::filesystem::remove_all(dir);
}

TEST(SettingsPages, TheDemoMailboxAccountsAndAdvancedPages) {
    ASSERT_TRUE(gt::init());
    auto demo = open_client();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(show_page(*demo, "accounts", "", "account-summary"));
    EXPECT_TRUE(shows_text(*find(*demo, "account-summary"), "Connect Gmail"));
    EXPECT_TRUE(shows_text(*find(*demo, "account-summary"),
                           "Connect Gmail to bring your real inbox here."));
    auto* connect = find(*demo, "connect-gmail");
    ASSERT_TRUE(connect);
    // The demo engine cannot sign in to Google: the button is there but cannot start it.
    EXPECT_EQ(connect->get_sensitive(), demo->mail().snapshot->capabilities.can_connect_gmail);
    EXPECT_EQ(find(*demo, "disconnect"), nullptr) << "no Manage section in the demo mailbox";

    ASSERT_TRUE(show_page(*demo, "advanced", "", "automatic-update-checks"));
    EXPECT_FALSE(find(*demo, "automatic-update-checks")->get_sensitive())
        << "updates come from the system's packages";
    EXPECT_EQ(find(*demo, "cache-pause"), nullptr) << "the demo mailbox shows only its note";
}

TEST(SettingsPages, AboutLeadsToTheLicencesAndEscapeStepsBack) {
    ASSERT_TRUE(gt::init());
    auto demo = open_client();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(show_page(*demo, "about", "", "open-source-licenses"));
    EXPECT_EQ(text_of(*demo, "about-version"), std::string("Version ") + PARVEX_TEST_VERSION);
    ASSERT_TRUE(click(*demo, "open-source-licenses"));
    ASSERT_TRUE(drawn(*demo, "license-row-0"));
    auto& panel = demo->mail().settings_panel;
    EXPECT_EQ(panel.page, "licenses");
    ASSERT_TRUE(click(*demo, "license-row-0"));
    ASSERT_TRUE(drawn(*demo, "open-source-license"));
    EXPECT_EQ(panel.page, "license-0");

    auto* window = demo->client().settings().window();
    ASSERT_TRUE(window && gt::show(*window));
    const auto escape = [&] {
        // The window's key handler sees the key first, as for a real press.
        auto controllers = window->observe_controllers();
        for (guint i = 0; i < g_list_model_get_n_items(controllers->gobj()); ++i) {
            auto* c = g_list_model_get_item(controllers->gobj(), i);
            if (GTK_IS_EVENT_CONTROLLER_KEY(c)) {
                gboolean handled = FALSE;
                g_signal_emit_by_name(c, "key-pressed", GDK_KEY_Escape, 9u,
                                      static_cast<GdkModifierType>(0), &handled);
                g_object_unref(c);
                return handled == TRUE;
            }
            g_object_unref(c);
        }
        return false;
    };
    ASSERT_TRUE(escape());
    EXPECT_EQ(panel.page, "licenses");
    ASSERT_TRUE(drawn(*demo, "license-row-0"));
    ASSERT_TRUE(escape());
    EXPECT_EQ(panel.page, "general");
    ASSERT_TRUE(drawn(*demo, "open-source-licenses"));
}

// Every library the two programs load, as the dynamic loader resolves them.
std::set<std::string> loaded_libraries(const std::string& program) {
    std::set<std::string> out;
    const std::string command = "ldd '" + program + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        const auto start = text.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        text = text.substr(start);
        const auto arrow = text.find(" => ");
        if (arrow != std::string::npos) {
            if (text.find(" => /") != std::string::npos)
                out.insert(text.substr(0, arrow));
        } else if (text.rfind('/', 0) == 0) {
            const auto end = text.find(' ');
            out.insert(std::filesystem::path(text.substr(0, end)).filename().string());
        }
    }
    ::pclose(pipe);
    return out;
}

TEST(SettingsPages, TheLicenceListHasAnEntryForEveryLoadedLibraryAndEmbeddedPackage) {
    std::ifstream in(PARVEX_LICENCES_FILE);
    ASSERT_TRUE(in) << PARVEX_LICENCES_FILE;
    const auto data = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(data.is_discarded());
    std::set<std::string> listed;
    std::set<std::string> names;
    for (const auto& c : data.at("components")) {
        names.insert(c.at("name").get<std::string>());
        for (const auto& l : c.value("libraries", nlohmann::json::array()))
            listed.insert(l.get<std::string>());
        ASSERT_FALSE(c.at("files").empty()) << c.at("name");
        for (const auto& f : c.at("files"))
            EXPECT_LT(f.at("text").get<std::size_t>(), data.at("texts").size()) << c.at("name");
    }
    for (const auto* program : {PARVEX_CLIENT_PROGRAM, PARVEX_SERVER_PROGRAM}) {
        const auto libraries = loaded_libraries(program);
        EXPECT_GT(libraries.size(), 10u) << program;
        for (const auto& library : libraries)
            EXPECT_TRUE(listed.count(library)) << library << " of " << program;
    }
    // The libraries GTK and WebKit bring, and the editor page's and icons' packages.
    for (const char* name : {"libgtk-4-1", "libwebkitgtk-6.0-4", "libc6", "@tiptap/core",
                             "prosemirror-view", "linkifyjs", "@phosphor-icons/core"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_FALSE(names.count("esbuild")) << "the bundler is not shipped";
}

}  // namespace settings_pages_gui_test

namespace settings_pages_gui_test {

// The demo mailbox of a build that can connect Gmail shows the welcome page in the main window,
// with one problem line (the panel's error before the engine's notice), and the settings window
// steps aside. The demo engine cannot sign in, so its snapshot is told it can.
TEST(SettingsPages, TheWelcomePageOffersSignInAndShowsOneProblem) {
    ASSERT_TRUE(gt::init());
    auto demo = open_client();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(show_page(*demo, "appearance", "", "Light"));
    auto& mail = demo->mail();
    auto& main_window = demo->client().window();
    const auto welcome = [&](const char* name) {
        return gt::pump_until([&] {
            auto* w = gt::find_by_name(main_window, name);
            return w && w->get_mapped();
        });
    };
    mail.snapshot->capabilities.can_connect_gmail = true;
    mail.snapshot->error = true;
    mail.snapshot->notice = "Sync stopped.";
    mail.redraw();
    ASSERT_TRUE(welcome("gmail-sign-in"));
    ASSERT_TRUE(welcome("sign-in-gmail"));
    EXPECT_TRUE(shows_text(*gt::find_by_name(main_window, "gmail-sign-in"), "Sync stopped."));
    EXPECT_TRUE(gt::pump_until([&] { return demo->client().settings().window() == nullptr; }))
        << "the settings window steps aside for the sign-in";

    mail.settings_panel.report_error("Something went wrong. Try again.");
    mail.redraw();
    ASSERT_TRUE(welcome("sign-in-error"));
    auto* page = gt::find_by_name(main_window, "gmail-sign-in");
    ASSERT_TRUE(page);
    EXPECT_TRUE(shows_text(*page, "Something went wrong. Try again."));
    EXPECT_FALSE(shows_text(*page, "Sync stopped.")) << "one problem line, never both";
    EXPECT_FALSE(shows_text(*page, "Saved mailboxes")) << "the demo account is not a saved one";
}

}  // namespace settings_pages_gui_test
