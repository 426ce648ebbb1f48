// The label pickers: one engine query per pause in typing, answers only while they still belong
// to the typed text, and each choice becoming the right request for its mode.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/commands/label_picker_view.hpp"

namespace label_picker_test {
using namespace client_test;
namespace commands = parvex_client::commands;
namespace icons = parvex_client::icons;
using Mode = commands::Picker::Mode;
using namespace std::chrono_literals;

json labels_answer(std::vector<std::pair<std::string, std::string>> labels,
                   const std::string& account = "demo") {
    json list = json::array();
    for (const auto& [id, name] : labels)
        list.push_back({{"id", id}, {"name", name}, {"type", "user"}});
    return json{{"accountId", account}, {"revision", 1}, {"labels", list}};
}

class LabelPicker : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    // Lets the query's delay run out on the frame clock.
    void wait_delay() {
        clock.advance(40ms);
        app().sync_label_picker(app().now());
    }
    // Opens a picker over the conversations and answers its first query.
    void open(Mode mode, std::vector<std::string> checked,
              std::vector<std::pair<std::string, std::string>> labels) {
        for (const auto& id : checked)
            app().toggle_checked(id);
        app().show_label_picker(mode);
        ASSERT_TRUE(app().picker);
        wait_delay();
        respond_last("label.query", labels_answer(std::move(labels)));
    }
};

TEST_F(LabelPicker, OpensForTheTargetsElseBrowses) {
    struct Case {
        const char* what;
        Mode asked;
        bool selected;
        Mode mode;
        const char* title;
    };
    const Case cases[] = {
        {"apply over the selected conversation", Mode::Label, true, Mode::Label, "Apply Label"},
        {"move over the selected conversation", Mode::Move, true, Mode::Move, "Move To"},
        {"apply with nothing to act on", Mode::Label, false, Mode::GoTo, "Browse Labels"},
        {"browse", Mode::GoTo, true, Mode::GoTo, "Browse Labels"},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        if (c.selected)
            app().selected = "demo-0";
        else
            app().selected.reset();
        app().show_label_picker(c.asked);
        ASSERT_TRUE(app().picker) << c.what;
        EXPECT_EQ(app().picker->mode, c.mode) << c.what;
        const auto model = commands::label_picker_model(app(), 900, 700);
        EXPECT_EQ(model.title, c.title) << c.what;
        EXPECT_EQ(model.width, 580) << c.what;
        EXPECT_EQ(model.top, 112) << c.what;
    }
}

TEST_F(LabelPicker, OneQueryPerPauseAndOnlyTheLatestAnswerShows) {
    app().selected = "demo-0";
    app().show_label_picker(Mode::Label);
    EXPECT_EQ(bridge.count("label.query"), 0u) << "the first query waits out its delay too";
    wait_delay();
    ASSERT_EQ(bridge.count("label.query"), 1u);
    EXPECT_EQ(bridge.last("label.query").params,
              (json{{"accountId", "demo"}, {"query", ""}, {"refresh", true}}));
    const auto first = bridge.last("label.query").id;

    // Two letters typed within the delay: one query, with both letters.
    app().set_label_picker_query("p");
    clock.advance(20ms);
    app().sync_label_picker(app().now());
    app().set_label_picker_query("pr");
    clock.advance(39ms);
    app().sync_label_picker(app().now());
    EXPECT_EQ(bridge.count("label.query"), 1u);
    wait_delay();
    ASSERT_EQ(bridge.count("label.query"), 2u);
    EXPECT_EQ(bridge.last("label.query").params["query"], "pr");
    EXPECT_FALSE(bridge.last("label.query").params.contains("refresh"));

    // The answer to the empty query comes late: dropped.
    respond(first, labels_answer({{"local-mac", "Mac"}}));
    EXPECT_TRUE(app().label_picker_rows().empty());
    EXPECT_TRUE(commands::label_picker_model(app(), 900, 700).loading);
    respond_last("label.query", labels_answer({{"local-projects", "Projects"}}));
    const auto rows = app().label_picker_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"label:local-projects", "Projects"}));
    EXPECT_EQ(rows[1].first, "create");
}

TEST_F(LabelPicker, TheCreateRowFollowsTheTrimmedQuery) {
    struct Case {
        const char* query;
        std::vector<std::pair<std::string, std::string>> answer;
        const char* create;  // null: no create row
    };
    const Case cases[] = {
        {"   ", {}, nullptr},
        {"Travel  ", {}, "Create \u201cTravel\u201d"},
        {"projects ", {{"local-projects", "Projects"}}, nullptr},
        {"\u0421\u0415\u041c\u042c\u042f",
         {{"local-family", "\u0421\u0435\u043c\u044c\u044f"}},
         nullptr},
        {"Proj", {{"local-projects", "Projects"}}, "Create \u201cProj\u201d"},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        app().selected = "demo-0";
        app().show_label_picker(Mode::Label);
        app().set_label_picker_query(c.query);
        wait_delay();
        respond_last("label.query", labels_answer(c.answer));
        const auto rows = app().label_picker_rows();
        const bool offered = !rows.empty() && rows.back().first == "create";
        EXPECT_EQ(offered, c.create != nullptr) << c.query;
        if (offered && c.create) {
            EXPECT_EQ(rows.back().second, c.create) << c.query;
        }
    }
}

TEST_F(LabelPicker, ChoosingSendsWhatTheModeAsks) {
    struct Case {
        const char* what;
        Mode mode;
        std::vector<std::string> checked;
        std::string label;
        std::string action;  // empty: no thread.label
        std::string folder;  // the folder shown after
    };
    const Case cases[] = {
        {"apply a label some targets lack",
         Mode::Label,
         {"demo-0", "demo-2"},
         "local-acme-invoices",
         "apply",
         "Inbox"},
        {"apply a label every target carries: removed",
         Mode::Label,
         {"demo-0", "demo-2"},
         "local-release-notes",
         "remove",
         "Inbox"},
        {"move", Mode::Move, {"demo-0", "demo-2"}, "local-mac", "move", "Inbox"},
        {"browse", Mode::GoTo, {}, "local-mac", "", "label:local-mac"},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        open(c.mode, c.checked,
             {{"local-acme-invoices", "Clients/Acme/Invoices"},
              {"local-release-notes", "Projects/Parvex/iOS/Release notes"},
              {"local-mac", "Projects/Parvex/Mac"}});
        app().choose_label_row("label:" + c.label);
        EXPECT_FALSE(app().picker) << c.what;
        EXPECT_EQ(app().list.folder, c.folder) << c.what;
        if (c.action.empty()) {
            EXPECT_EQ(bridge.count("thread.label"), 0u) << c.what;
            continue;
        }
        ASSERT_EQ(bridge.count("thread.label"), 1u) << c.what;
        const auto& params = bridge.last("thread.label").params;
        EXPECT_EQ(params["action"], c.action) << c.what;
        EXPECT_EQ(params["labelId"], c.label) << c.what;
        EXPECT_EQ(params["threadIds"], json(c.checked)) << c.what;
        EXPECT_TRUE(app().list.checked.empty()) << c.what;
    }
}

TEST_F(LabelPicker, TheRowsShowHowManyTargetsCarryEachLabel) {
    open(Mode::Label, {"demo-0", "demo-2"},
         {{"local-acme-invoices", "Clients/Acme/Invoices"},
          {"local-release-notes", "Projects/Parvex/iOS/Release notes"},
          {"local-mac", "Projects/Parvex/Mac"}});
    const auto model = commands::label_picker_model(app(), 900, 700);
    EXPECT_EQ(model.selected_text, "2 selected");
    ASSERT_EQ(model.rows.size(), 3u);
    EXPECT_EQ(model.rows[0].hint, "1 of 2");
    EXPECT_EQ(model.rows[0].icon, icons::IconName::kCheckboxMixed);
    EXPECT_EQ(model.rows[1].hint, "Applied");
    EXPECT_EQ(model.rows[1].icon, icons::IconName::kCheckboxOn);
    EXPECT_EQ(model.rows[2].hint, "1 of 2");
    EXPECT_TRUE(model.rows[0].highlighted) << "the first row leads";
    app().move_label_highlight(1);
    EXPECT_TRUE(commands::label_picker_model(app(), 900, 700).rows[1].highlighted);
}

TEST_F(LabelPicker, ANewLabelIsCreatedThenApplied) {
    open(Mode::Label, {"demo-0", "demo-2"}, {});
    app().set_label_picker_query(" Travel ");
    wait_delay();
    respond_last("label.query", labels_answer({}));
    app().choose_label_row("create");
    ASSERT_EQ(bridge.count("label.create"), 1u);
    EXPECT_EQ(bridge.last("label.create").params,
              (json{{"accountId", "demo"}, {"name", "Travel"}}));
    EXPECT_TRUE(commands::label_picker_model(app(), 900, 700).creating);
    // A second choice while creating does nothing.
    app().choose_label_row("create");
    EXPECT_EQ(bridge.count("label.create"), 1u);
    respond_last("label.create",
                 json{{"accountId", "demo"},
                      {"revision", 3},
                      {"label", {{"id", "Label_9"}, {"name", "Travel"}, {"type", "user"}}}});
    EXPECT_FALSE(app().picker);
    ASSERT_EQ(bridge.count("thread.label"), 1u);
    EXPECT_EQ(bridge.last("thread.label").params["labelId"], "Label_9");
    EXPECT_EQ(bridge.last("thread.label").params["action"], "apply");
}

TEST_F(LabelPicker, MailboxAndEngineChangesSayWhy) {
    open(Mode::Label, {"demo-0"}, {{"local-mac", "Mac"}});
    // The engine stops: a message, no rows; it returns: the next query asks Gmail afresh.
    app().connected = false;
    app().sync_label_picker(app().now());
    auto model = commands::label_picker_model(app(), 900, 700);
    EXPECT_EQ(model.error,
              "Parvex's mail engine stopped. Restart it to refresh labels before choosing.");
    EXPECT_TRUE(model.rows.empty());
    app().connected = true;
    app().sync_label_picker(app().now());
    wait_delay();
    EXPECT_EQ(bridge.last("label.query").params["refresh"], true);

    // The account changes: closed for good, and choosing does nothing.
    respond_last("label.query", labels_answer({{"local-mac", "Mac"}}));
    app().account_id = "other";
    app().sync_label_picker(app().now());
    model = commands::label_picker_model(app(), 900, 700);
    EXPECT_EQ(model.error, "Mailbox changed. Close and reopen labels.");
    app().account_id = "demo";
    app().sync_label_picker(app().now());
    app().choose_label_row("label:local-mac");
    EXPECT_EQ(bridge.count("thread.label"), 0u);
    EXPECT_TRUE(app().picker->closed);
}

}  // namespace label_picker_test
