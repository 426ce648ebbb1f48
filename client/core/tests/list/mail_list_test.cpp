// Ending and shrinking a multi-selection.
#include <gtest/gtest.h>

#include "parvex_client/list/mail_list.hpp"

namespace {

using parvex_client::list::MailList;

TEST(MailListChecked, ClearingAlwaysEndsSelectMode) {
    MailList list;
    list.check_mode = true;
    list.bulk_menu = 1;
    list.clear_checked();  // even with nothing checked
    EXPECT_FALSE(list.check_mode);
    EXPECT_FALSE(list.bulk_menu);
    EXPECT_EQ(list.selection_generation, 1u);
}

TEST(MailListChecked, RetainingEndsSelectModeOnlyWhenItEmptiesTheSet) {
    struct Case {
        const char* name;
        std::set<std::string> checked;
        std::set<std::string> keep;
        std::set<std::string> want;
        bool mode;
        std::uint64_t generation;
    };
    const std::vector<Case> cases = {
        {"some go", {"a", "b", "c"}, {"a", "z"}, {"a"}, true, 0},
        {"the last goes", {"a"}, {"z"}, {}, false, 1},
        // Select mode entered with nothing checked yet survives a new snapshot.
        {"nothing checked", {}, {"z"}, {}, true, 0},
    };
    for (const auto& c : cases) {
        MailList list;
        list.checked = c.checked;
        list.check_mode = true;
        list.bulk_menu = 2;
        list.retain_checked(c.keep);
        EXPECT_EQ(list.checked, c.want) << c.name;
        EXPECT_EQ(list.check_mode, c.mode) << c.name;
        EXPECT_EQ(list.bulk_menu.has_value(), c.mode) << c.name;
        EXPECT_EQ(list.selection_generation, c.generation) << c.name;
    }
}

}  // namespace
