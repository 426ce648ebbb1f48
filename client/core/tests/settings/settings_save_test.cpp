// The settings panel's edits and their saving: the two requests of a save, edits made while a
// save is out, answers for another account, failures and their labels, snapshots that arrive
// while edits are unsaved, and the engine operations that wait behind a save.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/settings/theme_gallery.hpp"

namespace settings_save_test {
using namespace client_test;
using parvex_client::settings::SettingsSection;
using Snap = parvex_protocol::snapshot::Snapshot;

class SettingsSave : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        ASSERT_EQ(panel().account_id, "demo");
        ASSERT_TRUE(panel().settings);
    }
    parvex_client::settings::SettingsPanel& panel() { return app().settings_panel; }

    // A change made through the panel as a page control makes it, then the deferred save.
    template <typename F>
    void edit(F&& change) {
        change(panel());
        panel().changed();
        panel().save();
        app().run_settings_requests();
    }
    // The engine's next snapshot, asked for as after a change.
    template <typename F>
    void next_snapshot(F&& change) {
        app().refresh();
        answer_snapshot(std::forward<F>(change));
    }
    json settings_answer(const std::string& account = "demo") {
        json answer = load("settings_get");
        answer["accountId"] = account;
        return answer;
    }
    json preferences_answer(const std::string& account = "demo") {
        json answer = load("settings_get");
        return json{
            {"accountId", account}, {"revision", 3}, {"preferences", answer["preferences"]}};
    }
};

TEST_F(SettingsSave, ASaveSendsTheEditedValuesThenThePreferences) {
    struct Case {
        const char* name;
        std::function<void(parvex_client::settings::SettingsPanel&)> change;
        std::function<void(const json&)> check;
    };
    const std::vector<Case> cases = {
        {"signature unchanged is left out", [](auto& p) { p.settings->sender_logos = false; },
         [](const json& params) {
             EXPECT_FALSE(params.contains("signature"));
             EXPECT_EQ(params["senderLogos"], false);
         }},
        {"a changed signature is sent", [](auto& p) { p.signature = "Best, D"; },
         [](const json& params) { EXPECT_EQ(params["signature"], "Best, D"); }},
        {"an edited send account equal to the stored one is left out",
         [](auto& p) {
             p.default_account_edited = true;
             p.settings->default_send_account = "";
         },
         [](const json& params) { EXPECT_FALSE(params.contains("defaultSendAccount")); }},
        {"appearance values by their wire names",
         [](auto& p) {
             p.settings->theme = parvex_client::model::ThemePreference::Dark;
             p.settings->density = parvex_client::model::ListDensity::Compact;
             p.settings->dark_palette = *parvex_theme::ThemePalette::named("nord");
         },
         [](const json& params) {
             EXPECT_EQ(params["theme"], "dark");
             EXPECT_EQ(params["density"], "compact");
             EXPECT_EQ(params["darkPalette"], "nord");
             EXPECT_EQ(params["accent"], "theme");
             EXPECT_EQ(params["accountId"], "demo");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sets = bridge.count("settings.set");
        edit(c.change);
        ASSERT_EQ(bridge.count("settings.set"), sets + 1);
        EXPECT_TRUE(panel().save_pending);
        c.check(bridge.last("settings.set").params);

        const auto prefs = bridge.count("settings.preferences");
        respond_last("settings.set", settings_answer());
        ASSERT_EQ(bridge.count("settings.preferences"), prefs + 1);
        const auto& sent = bridge.last("settings.preferences").params;
        EXPECT_EQ(sent["accountId"], "demo");
        EXPECT_TRUE(sent.contains("base"));
        EXPECT_EQ(sent["preferences"]["signature"], panel().signature);

        respond_last("settings.preferences", preferences_answer());
        EXPECT_FALSE(panel().save_pending);
        EXPECT_FALSE(panel().unsaved);
        EXPECT_EQ(panel().saved_preferences.signature, panel().signature);
        EXPECT_FALSE(panel().sent_preferences);
    }
}

TEST_F(SettingsSave, AnEditWhileTheSaveIsOutStartsAnotherSave) {
    edit([](auto& p) { p.settings->load_remote_images = true; });
    respond_last("settings.set", settings_answer());
    edit([](auto& p) { p.settings->sender_logos = false; });  // while the preferences are out
    EXPECT_EQ(bridge.count("settings.set"), 1u) << "one cycle at a time";
    respond_last("settings.preferences", preferences_answer());
    EXPECT_TRUE(panel().unsaved);
    ASSERT_EQ(bridge.count("settings.set"), 2u);
    EXPECT_EQ(bridge.last("settings.set").params["senderLogos"], false);
}

TEST_F(SettingsSave, AnAnswerForAnotherAccountChangesNothing) {
    edit([](auto& p) { p.settings->load_remote_images = true; });
    respond_last("settings.set", settings_answer("work"));
    EXPECT_EQ(bridge.count("settings.preferences"), 0u);
    EXPECT_TRUE(panel().save_pending);
    EXPECT_TRUE(panel().unsaved);
    EXPECT_FALSE(panel().sent_preferences);
}

TEST_F(SettingsSave, FailuresNameWhatCouldNotBeSavedAndKeepTheEdits) {
    struct Case {
        const char* name;
        SettingsSection section;
        std::string page;
        std::string failing;  // the method whose answer fails
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"first request", SettingsSection::Writing, "general", "settings.set",
         "Writing settings could not be saved. Disk full"},
        {"second request", SettingsSection::Writing, "general", "settings.preferences",
         "Writing settings could not be saved. Disk full"},
        {"notifications page", SettingsSection::Mail, "notifications", "settings.set",
         "Notification settings could not be saved. Disk full"},
        {"rules page", SettingsSection::Mail, "rules", "settings.set",
         "Mail settings could not be saved. Disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        show_inbox();
        panel().set_page(c.section, c.page);
        const auto stored = panel().saved_preferences;
        edit([](auto& p) { p.settings->load_remote_images = true; });
        if (c.failing == "settings.preferences")
            respond_last("settings.set", settings_answer());
        fail(bridge.last(c.failing).id, "Disk full");
        EXPECT_EQ(panel().status, c.shown);
        EXPECT_TRUE(panel().unsaved) << "the edits stay for the next save";
        EXPECT_FALSE(panel().save_pending);
        EXPECT_TRUE(panel().settings->load_remote_images);
        EXPECT_EQ(panel().saved_preferences, stored);
        EXPECT_FALSE(panel().sent_preferences);
    }
}

TEST_F(SettingsSave, AFailedOperationOrReadIsNamed) {
    struct Case {
        const char* method;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"sender.block", "Blocked sender could not be saved. Nope"},
        {"split.save", "Inbox split could not be saved. Nope"},
        {"draft.sync", "Draft sync could not be saved. Nope"},
        {"cache.limit", "Offline mail settings could not be saved. Nope"},
        {"account.rename", "Settings change could not be saved. Nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        ASSERT_TRUE(app().settings_operation(c.method, json{{"accountId", "demo"}}));
        EXPECT_TRUE(panel().locked());
        fail(bridge.last(c.method).id, "Nope");
        EXPECT_EQ(panel().status, c.shown);
        EXPECT_FALSE(panel().operation_busy);
        EXPECT_FALSE(panel().operation);
    }
    app().request_json("settings.get", json{{"accountId", "work"}},
                       app::Intent::Settings{{parvex_client::settings::SettingsIntent::Kind::Read,
                                              "work", "settings.get", 0}});
    panel().wanted_account = "work";
    fail(bridge.last("settings.get").id, "Gone");
    EXPECT_EQ(panel().status, "That account's settings could not be read. Gone");
    EXPECT_FALSE(panel().wanted_account);
}

TEST_F(SettingsSave, OneOperationAtATimeAndOneThatMeetsEditsWaitsForTheSave) {
    ASSERT_TRUE(app().settings_operation("draft.sync", json{{"accountId", "demo"}}));
    EXPECT_FALSE(app().settings_operation("sender.block", json{{"accountId", "demo"}}));
    EXPECT_EQ(bridge.count("sender.block"), 0u);
    respond_last("draft.sync", json{{"accountId", "demo"}, {"revision", 40}});
    EXPECT_TRUE(panel().operation_busy) << "done only once the change is shown";
    next_snapshot([](Snap& s) { s.revision = 39; });
    EXPECT_TRUE(panel().operation_busy);
    next_snapshot([](Snap& s) { s.revision = 40; });
    EXPECT_FALSE(panel().operation_busy);

    edit([](auto& p) { p.settings->sender_logos = false; });
    ASSERT_TRUE(app().settings_operation("sender.block", json{{"accountId", "demo"}}));
    EXPECT_EQ(bridge.count("sender.block"), 0u) << "waits for the save";
    respond_last("settings.set", settings_answer());
    respond_last("settings.preferences", preferences_answer());
    EXPECT_EQ(bridge.count("sender.block"), 1u);
    EXPECT_TRUE(panel().operation_busy);
}

TEST_F(SettingsSave, ASnapshotKeepsUnsavedEditsButAnUneditedSendAccountFollows) {
    panel().changed();
    panel().settings->theme = parvex_client::model::ThemePreference::Dark;
    panel().settings->sender_logos = false;
    next_snapshot([](Snap& s) {
        s.revision += 1;
        s.settings.theme = "light";
        s.settings.sender_logos = true;
        s.settings.default_send_account = "other@example.com";
        s.preferences.signature = "engine's";
    });
    EXPECT_EQ(panel().settings->theme, parvex_client::model::ThemePreference::Dark);
    EXPECT_FALSE(panel().settings->sender_logos);
    EXPECT_EQ(panel().settings->default_send_account, "other@example.com");
    EXPECT_NE(panel().signature, "engine's");
    EXPECT_TRUE(app().appearance.dark) << "the unsaved mode stands in the window";

    // Once clean, the snapshot's values come in.
    panel().unsaved = false;
    next_snapshot([](Snap& s) {
        s.revision += 2;
        s.settings.theme = "light";
        s.preferences.signature = "engine's";
    });
    EXPECT_EQ(panel().settings->theme, parvex_client::model::ThemePreference::Light);
    EXPECT_EQ(panel().signature, "");
    EXPECT_EQ(panel().preferences->signature, "engine's");
}

TEST_F(SettingsSave, NoSaveWhileSwitchingAccountOrDisconnected) {
    panel().begin_account_transition();
    edit([](auto& p) { p.settings->sender_logos = false; });
    EXPECT_EQ(bridge.count("settings.set"), 0u);
    EXPECT_TRUE(panel().unsaved);
    next_snapshot([](Snap& s) { s.revision += 1; });
    EXPECT_FALSE(panel().switching_account);

    deliver(rpc::Failed{"gone"});
    EXPECT_TRUE(panel().unsaved) << "edits survive the lost engine";
    EXPECT_EQ(panel().status, "Settings can't be saved until the mail engine restarts.");
    edit([](auto& p) { p.settings->sender_logos = true; });
    EXPECT_EQ(bridge.count("settings.set"), 0u);
    EXPECT_TRUE(panel().unsaved);
}

TEST(SettingsPanelState, LabelsPagesAndTheEngineDownError) {
    using parvex_client::settings::SettingsPanel;
    struct LabelCase {
        SettingsSection section;
        const char* page;
        const char* label;
    };
    for (const auto& c : std::vector<LabelCase>{
             {SettingsSection::Appearance, "general", "Appearance settings"},
             {SettingsSection::Accounts, "general", "Account settings"},
             {SettingsSection::Writing, "drafts", "Writing settings"},
             {SettingsSection::Mail, "notifications", "Notification settings"},
             {SettingsSection::Mail, "rules", "Mail settings"},
             {SettingsSection::Advanced, "general", "Offline mail settings"},
             {SettingsSection::About, "general", "Settings"},
         }) {
        SettingsPanel panel;
        panel.set_page(c.section, c.page);
        panel.status = "old error";
        panel.changed();
        EXPECT_EQ(panel.status_label, c.label) << c.page;
        EXPECT_EQ(panel.status, "") << "an edit clears the error";
        EXPECT_EQ(panel.edits, 1u);
    }

    SettingsPanel panel;
    panel.set_page(SettingsSection::Appearance, "light-theme");
    EXPECT_EQ(panel.gallery_fades, 1u);
    panel.theme_search = "nor";
    panel.set_page(SettingsSection::Appearance, "light-theme");
    EXPECT_EQ(panel.theme_search, "nor") << "the same page keeps the search";
    panel.set_page(SettingsSection::Appearance, "general");
    EXPECT_EQ(panel.theme_search, "");
    EXPECT_EQ(panel.gallery_fades, 2u);
    panel.set_page(SettingsSection::Mail, "general");
    EXPECT_EQ(panel.gallery_fades, 2u);

    panel.status = "Something else";
    panel.reconnected();
    EXPECT_EQ(panel.status, "Something else");
    panel.disconnected();
    panel.reconnected();
    EXPECT_EQ(panel.status, "");

    panel.save();
    EXPECT_FALSE(panel.save_wanted) << "no account shown";
    EXPECT_EQ(parvex_client::settings::wire_name(parvex_client::model::ThemePreference::System),
              "system");
}

}  // namespace settings_save_test

namespace settings_save_test {

TEST_F(SettingsSave, OpeningSettingsNamesTheSectionExactly) {
    struct Case {
        const char* section;
        const char* page;
        SettingsSection want;
        const char* want_page;
    };
    for (const auto& c : std::vector<Case>{
             {"mail", "rules", SettingsSection::Mail, "rules"},
             {"Mail", "", SettingsSection::Appearance, "general"},
             {"appearance", "dark-theme", SettingsSection::Appearance, "dark-theme"},
             {"about", "", SettingsSection::About, "general"},
             {"writing", "drafts", SettingsSection::Writing, "drafts"},
         }) {
        app().show_settings_page(c.section, c.page);
        EXPECT_EQ(panel().section, c.want) << c.section;
        EXPECT_EQ(panel().page, c.want_page) << c.section;
    }
    EXPECT_EQ(platform.settings_opened.size(), 5u);
}

}  // namespace settings_save_test

namespace settings_save_test {

TEST(ThemeGallery, TheSearchKeepsThemesByNameOrFamily) {
    using parvex_client::settings::gallery_cards;
    const auto ids = [](const std::vector<parvex_client::settings::GalleryCard>& cards) {
        std::vector<std::string> out;
        for (const auto& c : cards)
            out.push_back(c.id);
        return out;
    };
    const auto all = gallery_cards(false, {}, {}, "");
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().id, "light-theme-Default");
    EXPECT_EQ(all.front().name, "Parvex");
    EXPECT_TRUE(all.front().selected) << "the default is the choice when none is made";
    struct Case {
        const char* search;
        std::function<void(const std::vector<std::string>&)> check;
    };
    const std::vector<Case> cases = {
        {"   ", [&](const auto& got) { EXPECT_EQ(got.size(), all.size()); }},
        {"SOLARIZED",
         [](const auto& got) {
             EXPECT_EQ(got, std::vector<std::string>{"light-theme-Solarized"});
         }},
        // "Tokyo Night Day" is found by its name, the other light Tokyo themes by their family.
        {"tokyo",
         [](const auto& got) {
             ASSERT_FALSE(got.empty());
             for (const auto& id : got)
                 EXPECT_NE(id.find("TokyoNight"), std::string::npos) << id;
         }},
        {"no such theme", [](const auto& got) { EXPECT_TRUE(got.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        c.check(ids(gallery_cards(false, {}, {}, c.search)));
    }
    const auto nord = *parvex_theme::ThemePalette::named("nord");
    const auto dark = gallery_cards(true, {}, nord, "");
    std::size_t selected = 0;
    for (const auto& c : dark)
        selected += c.selected ? 1 : 0;
    EXPECT_EQ(selected, 1u);
    EXPECT_EQ(parvex_client::settings::summary_theme(true, {}, nord).name, "Nord");
    EXPECT_EQ(parvex_client::settings::summary_text(true, "Nord", true),
              "Dark theme, Nord, in use");
    EXPECT_EQ(
        parvex_client::settings::mode_summary(parvex_client::model::ThemePreference::System, true),
        "Following the system · dark");
}

}  // namespace settings_save_test
