// Automation hooks: the forcing variables, the start route and the ready marker.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "../support/app_fixture.hpp"
#include "parvex_client/app/qa.hpp"

namespace qa_test {
using namespace client_test;
namespace qa = parvex_client::app::qa;
using Route = qa::Route;
using Kind = qa::Route::Kind;

qa::Variable env(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(std::string(name));
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

TEST(QaVariables, AreInertOutsideABackgroundLaunch) {
    const auto all = env({{"PARVEX_QA_MODE", "dark"},
                          {"PARVEX_QA_THEME", "custom:mine"},
                          {"PARVEX_QA_SIZE", "1000x700"},
                          {"PARVEX_QA_SYNC", "blocked"},
                          {"PARVEX_QA_ROUTE", "compose"}});
    EXPECT_FALSE(qa::theme_mode(false, all));
    EXPECT_FALSE(qa::theme_choice(false, all));
    EXPECT_EQ(qa::window_size(false, all), (qa::Size{1380, 900}));
    EXPECT_FALSE(qa::sync_problem(false, all, 0));
    const auto a = parvex_client::app::automation_from(false, all, 0);
    EXPECT_FALSE(a.route_pending);
    EXPECT_FALSE(a.theme_mode);
    EXPECT_FALSE(a.palettes);
    EXPECT_FALSE(a.fake_sync);

    TempDir dir;
    qa::write_ready_marker(false, dir.path, "inbox", std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path) / "qa-ready.json"));
}

TEST(QaVariables, WindowSize) {
    struct Case {
        std::string value;
        qa::Size size;
    };
    const std::vector<Case> cases = {
        {"1200x800", {1200, 800}},
        {" 1200X800\t", {1200, 800}},
        {"5000X100", {3840, 560}},
        {"1200 x 800", {1380, 900}},
        {"1200", {1380, 900}},
        {"0x800", {1380, 900}},
        {"-5x800", {1380, 900}},
        {"infx800", {1380, 900}},
        {"nanx800", {1380, 900}},
        {"12a0x800", {1380, 900}},
        {"1200.5x800.25", {1200.5, 800.25}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qa::window_size(true, env({{"PARVEX_QA_SIZE", c.value}})), c.size) << c.value;
}

TEST(QaVariables, ThemeAndMode) {
    using parvex_client::model::ThemeChoice;
    struct Case {
        std::string value;
        std::optional<ThemeChoice> choice;
    };
    const std::vector<Case> cases = {
        {"Custom:My-Theme", ThemeChoice::custom("my-theme")},
        {" custom:abc ", ThemeChoice::custom("abc")},
        {"custom:" + std::string(25, 'a'), std::nullopt},
        {"custom:my_theme", std::nullopt},
        {"custom:", std::nullopt},
        {"no-such-palette-name", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qa::theme_choice(true, env({{"PARVEX_QA_THEME", c.value}})), c.choice) << c.value;
    EXPECT_EQ(qa::theme_mode(true, env({{"PARVEX_QA_MODE", " DARK "}})),
              parvex_client::model::ThemePreference::Dark);
    EXPECT_FALSE(qa::theme_mode(true, env({{"PARVEX_QA_MODE", "dim"}})));
    EXPECT_FALSE(qa::theme_mode(true, env({{"PARVEX_QA_MODE", "\xff"}})));

    const parvex_client::model::ThemeChoices current{ThemeChoice::custom("a"),
                                                     ThemeChoice::custom("b")};
    EXPECT_EQ(
        qa::resolve_palettes(true, env({{"PARVEX_QA_THEME", "custom:x"}}), current),
        (parvex_client::model::ThemeChoices{ThemeChoice::custom("x"), ThemeChoice::custom("x")}));
    EXPECT_EQ(qa::resolve_palettes(true, env({}), current), current);
}

TEST(QaVariables, SyncProblemRewritesTheSnapshot) {
    struct Case {
        std::string value;
        std::optional<std::string> severity;
        std::string message;
        bool retry;
    };
    const std::vector<Case> cases = {
        {"sign-in", "action", "Google needs you to sign in again.", false},
        {"Blocked", "blocked",
         "Your Google Workspace administrator has turned off Gmail access for apps.", false},
        {"unreachable", "transient", "Can't reach Gmail. Check your connection.", true},
    };
    for (const auto& c : cases) {
        auto problem = qa::sync_problem(true, env({{"PARVEX_QA_SYNC", c.value}}), 1'000);
        ASSERT_TRUE(problem) << c.value;
        EXPECT_EQ(problem->retry_at_ms, 301'000);
        auto s = load_snapshot("snapshot_inbox");
        qa::fake_sync_problem(s, *problem);
        EXPECT_EQ(s.mode, "gmail");
        EXPECT_TRUE(s.connected);
        EXPECT_TRUE(s.capabilities.can_connect_gmail);
        EXPECT_EQ(s.sync_status.state, "error");
        EXPECT_EQ(s.sync_status.severity, c.severity);
        EXPECT_EQ(s.sync_status.message, c.message);
        EXPECT_EQ(s.sync_status.next_attempt.has_value(), c.retry) << c.value;
    }
    auto stopped = qa::sync_problem(true, env({{"PARVEX_QA_SYNC", "engine-stopped"}}), -5);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->retry_at_ms, 300'000) << "a clock before 1970 counts as 0";
    auto s = load_snapshot("snapshot_inbox");
    const auto before = s;
    qa::fake_sync_problem(s, *stopped);
    EXPECT_EQ(s, before);
    EXPECT_FALSE(qa::sync_problem(true, env({{"PARVEX_QA_SYNC", "offline"}}), 0));
}

TEST(QaRoute, Grammar) {
    struct Case {
        std::string text;
        std::optional<Route> route;
    };
    auto r = [](Kind kind) {
        Route route;
        route.kind = kind;
        return route;
    };
    auto with = [](Route route, auto f) {
        f(route);
        return route;
    };
    const std::vector<Case> cases = {
        {"inbox", r(Kind::Inbox)},
        {" INBOX ", r(Kind::Inbox)},
        {"inbox:", std::nullopt},
        {"compose", r(Kind::Compose)},
        {"compose:x", std::nullopt},
        {"commands", r(Kind::Commands)},
        {"folder:Work", with(r(Kind::Folder), [](Route& x) { x.argument = "Work"; })},
        {"folder: ", std::nullopt},
        {"folder", std::nullopt},
        {"thread:12", with(r(Kind::ThreadIndex), [](Route& x) { x.index = 12; })},
        {"thread:99999999999999999999999", std::nullopt},
        {"thread:t-1", with(r(Kind::ThreadId), [](Route& x) { x.argument = "t-1"; })},
        {"thread:", std::nullopt},
        {"search", r(Kind::Search)},
        {"search:", r(Kind::Search)},
        {"search: from:ann ", with(r(Kind::Search), [](Route& x) { x.query = "from:ann"; })},
        {"settings", with(r(Kind::Settings),
                          [](Route& x) {
                              x.page = "appearance";
                              x.section = "general";
                          })},
        {"settings:Writing", with(r(Kind::Settings),
                                  [](Route& x) {
                                      x.page = "writing";
                                      x.section = "general";
                                  })},
        {"settings:mail: Rules ", with(r(Kind::Settings),
                                       [](Route& x) {
                                           x.page = "mail";
                                           x.section = "rules";
                                       })},
        {"settings:unknown", std::nullopt},
        {"elsewhere", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qa::parse_route(c.text), c.route) << c.text;
}

TEST(QaRoute, FolderNames) {
    using parvex_protocol::snapshot::MailLabel;
    const std::vector<MailLabel> labels = {MailLabel{"Label_7", "Work", {}, {}},
                                           MailLabel{"work-id", "Other", {}, {}}};
    struct Case {
        std::string name;
        std::optional<std::string> folder;
    };
    const std::vector<Case> cases = {
        {"DONE", "Archive"},
        {" all_mail ", "All Mail"},
        {"All Mail", "All Mail"},
        {"label:Work", "label:Label_7"},    // by display name, any case
        {"LABEL: work ", "label:Label_7"},  // by name, after the prefix
        {"work-id", "label:work-id"},       // id first
        {"label_7", "label:Label_7"},       // id ignoring case
        {"nothing", std::nullopt},
        {"", std::nullopt},
        {"label:", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qa::resolve_folder(c.name, labels), c.folder) << c.name;
}

TEST(QaMarker, KeysInOrderAndWrittenWhole) {
    EXPECT_EQ(qa::marker_json(42, "inbox", std::nullopt),
              R"({"pid":42,"ok":true,"route":"inbox"})");
    EXPECT_EQ(qa::marker_json(7, "inbox:", std::string("invalid PARVEX_QA_ROUTE: inbox:")),
              R"({"pid":7,"ok":false,"route":"inbox:","error":"invalid PARVEX_QA_ROUTE: inbox:"})");
    TempDir dir;
    qa::write_ready_marker(true, dir.path, "a\"b", std::nullopt);
    std::ifstream in(std::filesystem::path(dir.path) / "qa-ready.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto parsed = json::parse(text.str());
    EXPECT_EQ(parsed["route"], "a\"b");
    EXPECT_EQ(parsed["ok"], true);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

class QaLaunch : public AppFixture {
  protected:
    void launch(std::map<std::string, std::string> values) {
        parvex_client::app::MailAppOptions options;
        options.automation = parvex_client::app::automation_from(true, env(values), 0);
        build(options);
        platform.ready.clear();
    }
    std::optional<json> marker() const {
        std::ifstream in(std::filesystem::path(dir.path) / "qa-ready.json");
        if (!in)
            return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }
};

TEST_F(QaLaunch, RoutesThatEndAtTheFirstSnapshot) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string route;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {{}, "inbox", std::nullopt},
        {{{"PARVEX_QA_ROUTE", "inbox:"}}, "inbox:", "invalid PARVEX_QA_ROUTE: inbox:"},
        {{{"PARVEX_QA_ROUTE", "thread:100000"}}, "thread:100000", "thread index out of range"},
        {{{"PARVEX_QA_ROUTE", "folder:nowhere"}}, "folder:nowhere", "unknown folder: nowhere"},
        {{{"PARVEX_QA_ROUTE", "folder:inbox"}}, "folder:inbox", std::nullopt},
        {{{"PARVEX_QA_ROUTE", "thread:draft:x"}},
         "thread:draft:x",
         "draft id cannot be opened as a thread: draft:x"},
    };
    for (const auto& c : cases) {
        launch(c.env);
        show_inbox();
        auto m = marker();
        ASSERT_TRUE(m) << c.route;
        EXPECT_EQ((*m)["route"], c.route);
        EXPECT_EQ((*m)["ok"], !c.error) << c.route;
        if (c.error) {
            EXPECT_EQ((*m)["error"], *c.error);
        }
        EXPECT_EQ(platform.ready.size(), 1u) << c.route;
        std::filesystem::remove(std::filesystem::path(dir.path) / "qa-ready.json");
    }
}

TEST_F(QaLaunch, AConversationRouteWaitsForItsRead) {
    launch({{"PARVEX_QA_ROUTE", "thread:0"}});
    show_inbox();
    EXPECT_FALSE(marker()) << "not before the conversation arrived";
    ASSERT_TRUE(app().qa_wait);
    auto read = load("thread_read");
    read["thread"]["id"] = app().qa_wait->value;
    respond_last("thread.read", read);
    auto m = marker();
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["ok"], true);
    EXPECT_FALSE(app().qa_wait);
}

TEST_F(QaLaunch, AFolderRouteWaitsForThatFolder) {
    launch({{"PARVEX_QA_ROUTE", "folder:DONE"}});
    show_inbox();
    ASSERT_TRUE(app().qa_wait);
    EXPECT_EQ(app().qa_wait->value, "Archive");
    EXPECT_FALSE(marker());
    EXPECT_EQ(bridge.last("state.snapshot").params["folder"], "Archive");
    answer_snapshot([](parvex_protocol::snapshot::Snapshot& s) { s.revision += 1; });
    auto m = marker();
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["ok"], true);
    EXPECT_EQ(app().list.folder, "Archive");
}

TEST_F(QaLaunch, TheRouteRunsOnlyOnce) {
    launch({{"PARVEX_QA_ROUTE", "inbox"}});
    show_inbox();
    app().refresh();
    answer_snapshot([](parvex_protocol::snapshot::Snapshot& s) { s.revision += 1; });
    EXPECT_EQ(platform.ready.size(), 1u);
}

}  // namespace qa_test
