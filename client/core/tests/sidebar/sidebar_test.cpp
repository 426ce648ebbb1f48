#include "parvex_client/sidebar/sidebar.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/labels.hpp"

namespace sidebar_test {
using namespace parvex_client::sidebar;
using parvex_protocol::snapshot::MailLabel;

TEST(SidebarState, SavesAndLoadsBack) {
    client_test::TempDir dir;
    SidebarState s;
    s.width = 250;
    s.tint = 0.4;
    s.hidden = true;
    s.reduced_glass = true;
    s.counts["Inbox"] = false;
    s.labels["demo"]["Trips"] = LabelState{true, false, true};
    ASSERT_TRUE(s.save(dir.path));
    EXPECT_EQ(SidebarState::load(dir.path), s);
}

TEST(SidebarState, MissingOrBadFilesGiveTheDefaults) {
    client_test::TempDir dir;
    EXPECT_EQ(SidebarState::load(dir.path), SidebarState{});
    for (const char* text : {"", "[]", "{\"width\":\"wide\",\"hidden\":3}", "{\"labels\":[1]}"}) {
        std::ofstream(std::filesystem::path(dir.path) / "sidebar.json") << text;
        const auto s = SidebarState::load(dir.path);
        EXPECT_FALSE(s.width) << text;
        EXPECT_FALSE(s.hidden) << text;
        EXPECT_TRUE(s.labels.empty()) << text;
    }
}

TEST(Sidebar, LabelStatesFollowRenamesAndGoWithTheirLabels) {
    client_test::TempDir dir;
    SidebarState s;
    s.labels["demo"]["Trips"] = {true, false, false};
    s.labels["demo"]["Trips/Kyoto"] = {false, true, false};
    s.labels["demo"]["Work"] = {false, false, true};
    s.labels["other"]["Trips"] = {true, true, true};
    Sidebar sidebar(s, dir.path);
    sidebar.follow("demo", "Trips", "Travel", false);
    const auto& demo = sidebar.state().labels.at("demo");
    EXPECT_TRUE(demo.contains("Travel"));
    EXPECT_TRUE(demo.contains("Travel/Kyoto"));
    EXPECT_FALSE(demo.contains("Trips"));
    EXPECT_TRUE(sidebar.state().labels.at("other").contains("Trips"))
        << "other accounts keep theirs";

    sidebar.forget_label("demo", {"Travel"});
    EXPECT_EQ(sidebar.state().labels.at("demo").size(), 1u);

    std::vector<MailLabel> labels(1);
    labels[0].name = "Elsewhere";
    sidebar.prune("other", labels);
    EXPECT_TRUE(sidebar.state().labels.at("other").empty());
    EXPECT_FALSE(SidebarState::load(dir.path).labels.contains("other")) << "pruning saves";
    EXPECT_EQ(SidebarState::load(dir.path).labels.at("demo").size(), 1u);

    sidebar.refuse_label("demo", "Work");
    EXPECT_TRUE(sidebar.refused("demo", "Work"));
    EXPECT_FALSE(sidebar.refused("other", "Work"));
}

}  // namespace sidebar_test
