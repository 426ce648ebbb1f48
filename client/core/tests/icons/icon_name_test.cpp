#include "parvex_client/icons/icon_name.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace icon_name_test {
using namespace parvex_client::icons;

TEST(IconName, NamesAndPathsFollowTheEnumeration) {
    struct Case {
        IconName icon;
        std::size_t index;
        const char* name;
    };
    const Case cases[] = {
        {IconName::kInbox, 0, "inbox"},
        {IconName::kInboxFill, 1, "inbox-fill"},
        {IconName::kDone, 34, "done"},
        {IconName::kSendLaterFill, 12, "send-later-fill"},
        {IconName::kContextPanel, 83, "context-panel"},
        {IconName::kSettings, 89, "settings"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::size_t>(c.icon), c.index) << c.name;
        EXPECT_EQ(name(c.icon), c.name);
        EXPECT_EQ(path(c.icon), std::string("parvex/icons/") + c.name + ".svg");
        EXPECT_EQ(icon_named(c.name), c.icon);
    }
}

TEST(IconName, EveryIconHasItsOwnNameAndLookupIsExact) {
    ASSERT_EQ(all_icons().size(), kIconCount);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < all_icons().size(); ++i) {
        const auto icon = all_icons()[i];
        EXPECT_EQ(static_cast<std::size_t>(icon), i);
        EXPECT_TRUE(names.insert(name(icon)).second) << name(icon);
        EXPECT_EQ(icon_named(name(icon)), icon);
    }
    for (const char* other : {"Done", "done.svg", "", "inbox ", "parvex/icons/done.svg"})
        EXPECT_EQ(icon_named(other), std::nullopt) << other;
}

}  // namespace icon_name_test
