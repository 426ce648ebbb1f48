// The sidebar's events, label menu and label dialogs on MailApp: what each dialog sends, and
// what stays unchanged when it refuses.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/app/mail_app.hpp"

namespace label_dialogs_test {
using namespace parvex_client;
using sidebar::LabelEdit;
using sidebar::SidebarEvent;

class LabelDialogs : public client_test::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        app().window_facts.width = 1200;
    }
    // The row of a label by its full name, from the sidebar's view.
    sidebar::LabelTreeRow row(const std::string& path) {
        for (const auto& r : sidebar::label_rows(app().snapshot->labels, {})) {
            if (r.path == path)
                return r;
        }
        ADD_FAILURE() << "no row " << path;
        return {};
    }
    void open(LabelEdit edit) { app().open_label_edit(*app().account_id, std::move(edit)); }
    std::size_t label_calls() {
        std::size_t n = 0;
        for (const auto& c : bridge.calls)
            n += c.method.starts_with("label.");
        return n;
    }
};

TEST_F(LabelDialogs, NewLabelSendsTheFullNameAndColour) {
    app().sidebar_event({SidebarEvent::NewLabel{}});
    ASSERT_TRUE(app().drawer.label_dialog);
    EXPECT_FALSE(app().submit_label_name("   \t")) << "a blank name keeps the dialog open";
    EXPECT_TRUE(app().drawer.label_dialog);
    EXPECT_EQ(label_calls(), 0u);

    app().pick_label_dialog_color(8);
    app().pick_label_dialog_color(std::nullopt);
    EXPECT_TRUE(app().submit_label_name("  Trips "));
    EXPECT_FALSE(app().drawer.label_dialog);
    const auto& call = bridge.last("label.create");
    EXPECT_EQ(call.params["name"], "Trips");
    EXPECT_TRUE(!call.params.contains("color") || call.params["color"].is_null());

    open({.mode = LabelEdit::Mode::New, .parent = "Projects"});
    app().pick_label_dialog_color(13);
    EXPECT_TRUE(app().submit_label_name("Q3"));
    const auto& inside = bridge.last("label.create");
    EXPECT_EQ(inside.params["name"], "Projects/Q3");
    EXPECT_EQ(inside.params["color"]["backgroundColor"], "#4a86e8");
}

TEST_F(LabelDialogs, RenameSendsTheRowsIdsAndSkipsAnUnchangedName) {
    const auto mac = row("Projects/Parvex/Mac");
    open({.mode = LabelEdit::Mode::Rename, .row = mac});
    ASSERT_EQ(app().drawer.label_dialog->initial_name, "Mac");
    EXPECT_TRUE(app().submit_label_name("Mac"));
    EXPECT_EQ(label_calls(), 0u) << "the same name sends nothing";

    const auto projects = row("Projects");
    app().sidebar.state().collapsed["demo"] = {"projects/parvex"};
    open({.mode = LabelEdit::Mode::Rename, .row = projects});
    EXPECT_TRUE(app().submit_label_name("Work"));
    const auto& call = bridge.last("label.rename");
    EXPECT_EQ(call.params["name"], "Projects");
    EXPECT_EQ(call.params["newName"], "Work");
    EXPECT_EQ(call.params["labelIds"],
              nlohmann::json({"local-projects", "local-release-notes", "local-mac"}));
    // The answer carries the folds over to the new name.
    respond(call.id, nlohmann::json{{"accountId", "demo"}});
    EXPECT_TRUE(app().sidebar.state().folded(std::string("demo")).contains("work/parvex"));
}

TEST_F(LabelDialogs, ColourAndDelete) {
    auto personal = row("Personal");
    open({.mode = LabelEdit::Mode::Color, .label = personal.label});
    app().set_label_color("local-personal", std::nullopt);
    EXPECT_FALSE(app().drawer.label_dialog);
    const auto& colour = bridge.last("label.setColor");
    EXPECT_EQ(colour.params["labelId"], "local-personal");
    EXPECT_TRUE(colour.params["color"].is_null());

    open({.mode = LabelEdit::Mode::Delete, .row = personal});
    app().confirm_label_delete();
    const auto& del = bridge.last("label.delete");
    EXPECT_EQ(del.params["name"], "Personal");
    EXPECT_EQ(del.params["labelIds"],
              nlohmann::json({"local-personal", "local-personal-invoices"}));
    EXPECT_TRUE(app().sidebar.held("demo", "Personal"));
}

TEST_F(LabelDialogs, RefusalsChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(app::MailApp&)> arrange;
    };
    const Case cases[] = {
        {"narrow window with the drawer closed",
         [](app::MailApp& a) { a.window_facts.width = 899; }},
        {"docked sidebar folded away", [](app::MailApp& a) { a.sidebar_pane.hidden = true; }},
        {"engine not connected", [](app::MailApp& a) { a.connected = false; }},
        {"another dialog open",
         [](app::MailApp& a) { a.window_facts.open_layers.push_back("dialog"); }},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        app().window_facts.width = 1200;
        c.arrange(app());
        const auto folder = app().list.folder;
        app().sidebar_event({SidebarEvent::NewLabel{}});
        app().sidebar_event({SidebarEvent::GoTo{"Sent"}});
        EXPECT_FALSE(app().drawer.label_dialog) << c.what;
        EXPECT_EQ(label_calls(), 0u) << c.what;
        const std::string_view what = c.what;
        if (what.find("window") != what.npos || what.find("folded") != what.npos) {
            EXPECT_EQ(app().list.folder, folder) << c.what;
        }
    }
}

TEST_F(LabelDialogs, GoToAndTheLabelMenu) {
    app().sidebar_event({SidebarEvent::GoTo{"label:local-personal"}});
    EXPECT_EQ(app().list.folder, "label:local-personal");

    app().sidebar_event({SidebarEvent::LabelMenu{row("Personal")}});
    ASSERT_TRUE(app().label_menu_request);
    const auto menu = *app().label_menu_request;
    EXPECT_EQ(menu.rows.size(), 5u);
    app().label_menu_chosen(menu, -1);
    EXPECT_FALSE(app().label_menu_request);
    EXPECT_FALSE(app().drawer.label_dialog) << "a dismissed menu opens nothing";
    app().label_menu_chosen(menu, 2);
    ASSERT_TRUE(app().drawer.label_dialog);
    EXPECT_EQ(app().drawer.label_dialog->edit.mode, LabelEdit::Mode::Rename);
}

}  // namespace label_dialogs_test
