#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvex_model/split_icons.hpp"

namespace parvex_model::split_icons {
namespace {

TEST(ValidSplitIcon, AcceptsDotSeparatedLowerCaseWords) {
    struct Case {
        std::string name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"megaphone", true},
        {"info.circle", true},
        {"bubble.left.and.bubble.right", true},
        {"person.2", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {".a", false},
        {"a.", false},
        {"a..b", false},
        {"Star", false},
        {"a b", false},
        {"a_b", false},
        {"a-b", false},
        {"\u00e9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_split_icon(c.name), c.valid) << c.name;
}

TEST(DefaultSplitIcon, FirstMatchingRuleDecides) {
    const std::optional<std::string> team = "acme.com";
    struct Case {
        std::string query;
        std::optional<std::string> team;
        std::string icon;
    };
    const std::vector<Case> cases = {
        {"is:unread has:invite", team, "calendar"},
        {"IS:NEWSLETTER label:x", team, "newspaper"},
        {"is:notification", team, "app.badge"},
        {"label:category_updates label:category_social", team, "info.circle"},
        {"label:\"CATEGORY_FORUMS\"", team, "bubble.left.and.bubble.right"},
        {"label:category_promotions", team, "megaphone"},
        {"from:ann domain:acme.com", team, "briefcase"},
        {"domain:acme.com", std::nullopt, "building.2"},
        {"domain:other.com domain:acme.com", team, "building.2"},
        {"from:example.com", team, "building.2"},
        {"from:@example.com", team, "building.2"},
        {"from:ann@example.com", team, "person"},
        {"from:ann", team, "person"},
        {"from:", team, "person"},
        {"label:work", team, "tag"},
        {"has:attachment is:starred", team, "paperclip"},
        {"is:starred is:unread", team, "star"},
        {"is:unread", team, "envelope.badge"},
        {"\"has:invite\"", team, "line.3.horizontal.decrease"},
        {"", team, "line.3.horizontal.decrease"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_split_icon(c.query, c.team), c.icon) << c.query;
}

TEST(SavedIcons, KeepOnlyUsableEntries) {
    const auto icons = saved_icons(nlohmann::json::parse(
        R"({"Important":"flag","Other":"Big Star","custom:x":"star","All":7})"));
    EXPECT_EQ(icons, (std::map<std::string, std::string>{{"Important", "flag"}}));
    EXPECT_TRUE(saved_icons(nlohmann::json::parse(R"(["flag"])")).empty());
    EXPECT_TRUE(saved_icons(nlohmann::json()).empty());

    EXPECT_EQ(saved_icon("star"), "star");
    EXPECT_EQ(saved_icon(std::string(65, 'a')), std::nullopt);
    EXPECT_EQ(saved_icon("Star"), std::nullopt);
    EXPECT_EQ(saved_icon("a..b"), std::nullopt);
    EXPECT_EQ(saved_icon(nlohmann::json()), std::nullopt);
    EXPECT_EQ(saved_icon(3), std::nullopt);
}

}  // namespace
}  // namespace parvex_model::split_icons
