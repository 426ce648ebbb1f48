#include "parvex_client/sidebar/sidebar.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/labels.hpp"

namespace sidebar_test {
using namespace parvex_client::sidebar;
using parvex_protocol::snapshot::LabelType;
using parvex_protocol::snapshot::MailLabel;

MailLabel user_label(std::string id, std::string name) {
    MailLabel l;
    l.id = std::move(id);
    l.name = std::move(name);
    l.type = LabelType::User;
    return l;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SidebarState, SavesAndLoadsBack) {
    client_test::TempDir dir;
    SidebarState s;
    s.labels_folded = true;
    s.collapsed["demo"] = {"trips", "work/q1"};
    s.more = std::set<std::string>{"Spam", "Sent"};
    s.width = 250;
    s.tint = 0.4f;
    s.hidden = true;
    s.reduced_glass = true;
    s.smart_punctuation = true;
    s.counts["Inbox"] = FolderCount::All;
    s.counts["Sent"] = FolderCount::Off;
    ASSERT_FALSE(s.save(dir.path));
    EXPECT_EQ(SidebarState::load(dir.path), s);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path) / "sidebar.json.partial"))
        << "the partial file is moved into place";
}

TEST(SidebarState, TheDefaultFileIsOneCompactLineInKeyOrder) {
    EXPECT_EQ(SidebarState{}.to_json(),
              "{\"labelsFolded\":false,\"collapsed\":{},\"more\":null,\"hidden\":false,"
              "\"width\":null,\"tint\":null,\"cardTint\":null,\"clearGlass\":false,"
              "\"reducedGlass\":false,\"reduceMotion\":false,\"smartPunctuation\":false,"
              "\"counts\":{}}");
    SidebarState s;
    s.width = 232;
    s.collapsed["b"] = {"z", "a"};
    s.collapsed["a"] = {"x"};
    s.more = std::set<std::string>{"Trash", "Muted"};
    const auto text = s.to_json();
    EXPECT_NE(text.find("\"width\":232.0"), std::string::npos) << text;
    EXPECT_NE(text.find("\"collapsed\":{\"a\":[\"x\"],\"b\":[\"a\",\"z\"]}"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"more\":[\"Muted\",\"Trash\"]"), std::string::npos) << text;
}

TEST(SidebarState, DamagedOrForeignFilesReadAsTheRulesSay) {
    struct Case {
        const char* what;
        const char* text;
        SidebarState expected;
    };
    SidebarState width300;
    width300.width = 300;
    SidebarState spam_unset;  // `more` stays unset
    SidebarState empty_more;
    empty_more.more = std::set<std::string>{};
    SidebarState counts;
    counts.counts["Inbox"] = FolderCount::All;
    counts.counts["Drafts"] = FolderCount::Unread;
    SidebarState counts_array;
    counts_array.hidden = true;
    SidebarState opaque;
    opaque.tint = 1.0f;
    SidebarState opaque_tint;
    opaque_tint.tint = 0.25f;
    const Case cases[] = {
        {"empty file", "", {}},
        {"text after the object", "{\"hidden\":true} x", {}},
        {"a JSON string", "\"sidebar\"", {}},
        {"null where a boolean goes", "{\"hidden\":null}", {}},
        {"a repeated key", "{\"labelsFolded\":true,\"labelsFolded\":false}", {}},
        {"a string width", "{\"width\":\"wide\"}", {}},
        {"collapsed holding a number", "{\"collapsed\":{\"a\":[1]}}", {}},
        {"unknown keys are skipped", "{\"width\":300,\"extra\":{\"deep\":[1,{\"x\":null}]}}",
         width300},
        {"more as a string", "{\"more\":\"Spam\"}", spam_unset},
        {"more as an empty array", "{\"more\":[]}", empty_more},
        {"lenient counts",
         "{\"counts\":{\"Inbox\":\"all\",\"Sent\":\"ALL\",\"Drafts\":{\"unread\":null},"
         "\"Spam\":3}}",
         counts},
        {"counts as an array", "{\"counts\":[\"all\"],\"hidden\":true}", counts_array},
        {"legacy opaque", "{\"opaque\":true}", opaque},
        {"opaque keeps a set tint", "{\"opaque\":true,\"tint\":0.25}", opaque_tint},
        {"binary junk", "\x01\x02\xff{", {}},
    };
    client_test::TempDir dir;
    for (const auto& c : cases) {
        std::ofstream(std::filesystem::path(dir.path) / "sidebar.json", std::ios::trunc) << c.text;
        EXPECT_EQ(SidebarState::load(dir.path), c.expected) << c.what;
    }
    EXPECT_TRUE(SidebarState::parse("{\"more\":\"Spam\"}").in_more("Spam"));
    EXPECT_FALSE(SidebarState::parse("{\"more\":\"Spam\"}").in_more("Sent"));
    EXPECT_FALSE(SidebarState::parse("{\"more\":[]}").in_more("Spam"));
    EXPECT_EQ(SidebarState::parse("{\"opaque\":true}").to_json().find("opaque"), std::string::npos)
        << "opaque is never written back";
}

TEST(SidebarState, AFolderOfThatNameOrAMissingFolderGivesTheDefaults) {
    client_test::TempDir dir;
    std::filesystem::create_directory(std::filesystem::path(dir.path) / "sidebar.json");
    EXPECT_EQ(SidebarState::load(dir.path), SidebarState{});
    EXPECT_EQ(SidebarState::load(std::filesystem::path(dir.path) / "missing"), SidebarState{});
}

TEST(SidebarState, AFailedWriteKeepsTheOldFile) {
    client_test::TempDir dir;
    SidebarState first;
    first.width = 210;
    ASSERT_FALSE(first.save(dir.path));
    const auto before = read_file(std::filesystem::path(dir.path) / "sidebar.json");
    // A folder where the partial file goes makes the write fail.
    std::filesystem::create_directory(std::filesystem::path(dir.path) / "sidebar.json.partial");
    SidebarState second;
    second.width = 270;
    EXPECT_TRUE(second.save(dir.path));
    EXPECT_EQ(read_file(std::filesystem::path(dir.path) / "sidebar.json"), before);
}

TEST(SidebarState, CollapsedKeysToggleForgetFollowAndPrune) {
    SidebarState s;
    s.toggle("work", "a");
    s.toggle("work", "a");
    EXPECT_FALSE(s.collapsed.contains("a")) << "toggling twice leaves no entry";

    s.collapsed["a"] = {"work", "work/q1", "workshop"};
    s.forget("Work", "a");
    EXPECT_EQ(s.collapsed["a"], (std::set<std::string>{"workshop"}));

    SidebarState f;
    f.collapsed["a"] = {"home"};
    f.follow("Work", "Jobs", "a", {"work", "work/q1", "home"});
    EXPECT_EQ(f.collapsed["a"], (std::set<std::string>{"home", "jobs", "jobs/q1"}));

    // A key whose label has no sublabels any more stays only beside a key to keep.
    SidebarState p;
    p.collapsed["a"] = {"trips", "work"};
    const std::vector<MailLabel> labels{user_label("1", "Trips"), user_label("2", "Trips/Kyoto"),
                                        user_label("3", "Work")};
    EXPECT_TRUE(p.prune("a", labels));
    EXPECT_EQ(p.collapsed["a"], (std::set<std::string>{"trips"}));
    p.collapsed["a"] = {"trips", "work"};
    EXPECT_FALSE(p.prune("a", labels, std::set<std::string>{"work/old"}));
    EXPECT_FALSE(p.prune("nobody", labels));
}

TEST(SidebarState, MoreMembership) {
    SidebarState s;
    for (const char* name : {"Snoozed", "Scheduled", "Muted", "All Mail", "Spam", "Trash"})
        EXPECT_TRUE(s.in_more(name)) << name;
    EXPECT_FALSE(s.in_more("Inbox"));
    EXPECT_FALSE(s.set_in_more("Inbox", true));
    EXPECT_FALSE(s.set_in_more("label:1", true));
    EXPECT_TRUE(s.set_in_more("Sent", true));
    EXPECT_EQ(*s.more, (std::set<std::string>{"All Mail", "Muted", "Scheduled", "Sent", "Snoozed",
                                              "Spam", "Trash"}));
    EXPECT_FALSE(s.set_in_more("Sent", true));
    EXPECT_TRUE(s.set_in_more("Spam", false));
    EXPECT_FALSE(s.in_more("Spam"));
}

TEST(Sidebar, HeldLabelsAndPanePersistence) {
    client_test::TempDir dir;
    Sidebar sidebar(SidebarState{}, dir.path);
    sidebar.state().collapsed["a"] = {"work"};
    sidebar.hold_label("a", "Work");
    sidebar.refuse_label("a", "WORK");
    EXPECT_TRUE(sidebar.refused("a", "work"));
    EXPECT_FALSE(sidebar.refused("b", "work"));
    // A refused held name is dropped once the account has that label again (or one under it);
    // a held name still pending stays and keeps its folds.
    sidebar.hold_label("a", "Trips");
    sidebar.state().collapsed["a"].insert("trips");
    sidebar.prune("a", {user_label("1", "work/x")});
    EXPECT_FALSE(sidebar.held("a", "work"));
    EXPECT_TRUE(sidebar.held("a", "trips"));
    EXPECT_TRUE(sidebar.state().collapsed["a"].contains("trips"));

    sidebar.forget_label("a", {"Trips"});
    EXPECT_FALSE(sidebar.held("a", "trips"));
    EXPECT_FALSE(SidebarState::load(dir.path).collapsed["a"].contains("trips"))
        << "forgetting saves";

    // The pane writes only when a value differs; a count alone rewrites the file.
    auto pane = SidebarPane::from(sidebar.state());
    sidebar.set_pane(pane);
    const auto path = std::filesystem::path(dir.path) / "sidebar.json";
    std::filesystem::remove(path);
    sidebar.set_pane(pane);
    EXPECT_FALSE(std::filesystem::exists(path)) << "equal values write nothing";
    pane.counts["Inbox"] = FolderCount::Off;
    sidebar.set_pane(pane);
    EXPECT_EQ(SidebarState::load(dir.path).counts.at("Inbox"), FolderCount::Off);
}

TEST(SidebarPane, WidthIsClampedFromTheFile) {
    struct Case {
        std::optional<float> stored;
        double width;
    };
    for (const auto& c :
         {Case{std::nullopt, 232}, Case{500, 280}, Case{150, 200}, Case{250, 250}}) {
        SidebarState s;
        s.width = c.stored;
        EXPECT_EQ(SidebarPane::from(s).width, c.width);
    }
}

TEST(Sidebar, AFailedSaveIsCountedAndTheStateStays) {
    client_test::TempDir dir;
    Sidebar sidebar(SidebarState{}, std::filesystem::path(dir.path) / "no-such-folder");
    sidebar.state().labels_folded = true;
    sidebar.save();
    EXPECT_EQ(sidebar.failed_saves(), 1u);
    EXPECT_TRUE(sidebar.state().labels_folded);
}

}  // namespace sidebar_test
