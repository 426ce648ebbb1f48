// The label name, colour and request-failure rules, the subtree check and the split rewrite.
#include "parvex_core/labels/labels.hpp"

#include <gtest/gtest.h>

namespace parvex_core::labels {
namespace {

using parvex_model::labels::LabelType;

MailLabel user(std::string id, std::string name) {
    return MailLabel{std::move(id), std::move(name), LabelType::User, std::nullopt};
}
MailLabel system(std::string id, std::string name) {
    return MailLabel{std::move(id), std::move(name), LabelType::System, std::nullopt};
}
CustomSplit split(std::string name, std::string query) {
    CustomSplit s;
    s.id = name;
    s.name = std::move(name);
    s.query = std::move(query);
    return s;
}
std::string refusal(const EngineError& e) { return e.message(); }

TEST(LabelNameRule, LengthLineBreaksAndReservedNames) {
    const std::string rule = "Enter a label name of 1 to 225 characters.";
    std::string two_byte;
    for (int i = 0; i < 225; ++i)
        two_byte += "\xC3\xA9";
    struct Case {
        std::string name;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"", rule},
        {std::string(225, 'a'), std::nullopt},
        {std::string(226, 'a'), rule},
        {two_byte, std::nullopt},
        {two_byte + "x", rule},
        {"Work\nOld", rule},
        {"Work\rOld", rule},
        {"  Work\t", std::nullopt},
        {"a//b/", std::nullopt},
        {"parvex/SNOOZED", "parvex/SNOOZED is reserved for Parvex snoozes."},
        {"PARVEX", "PARVEX is reserved for Parvex snoozes."},
        {"Parvex/Snoozed/Old", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(label_name_error(c.name), c.want) << c.name.substr(0, 40);
    }
}

TEST(LabelColourRule, LowerCasedPaletteEntriesOnly) {
    EXPECT_EQ(label_palette().size(), 102u);
    struct Case {
        std::string text, background;
        std::optional<LabelColor> want;  // none: refused
    };
    auto pair = [](std::string t, std::string b) {
        LabelColor c;
        c.text_color = std::move(t);
        c.background_color = std::move(b);
        return c;
    };
    const Case cases[] = {
        {"#FB4C2F", "#FFFFFF", pair("#fb4c2f", "#ffffff")},
        {"#000000", "#000000", pair("#000000", "#000000")},
        {"#f691b2", "#16a765", pair("#f691b2", "#16a765")},
        {"#fb4c2f ", "#ffffff", std::nullopt},
        {"fb4c2f", "#ffffff", std::nullopt},
        {"#fb4c2f", "#123456", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = palette_color(pair(c.text, c.background));
        if (c.want) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(*r, c.want);
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(refusal(r.error()), "Choose a colour from Gmail's palette.");
        }
    }
    auto none = palette_color(std::nullopt);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

TEST(LabelRequestError, StatusAndOpenOutcome) {
    using parvex_gmail::GmailError;
    using parvex_gmail::GmailErrorKind;
    auto failure = [](std::optional<std::uint16_t> status, bool sent) {
        auto e = GmailError::with_message(GmailErrorKind::Server, "Gmail failed.");
        e.status = status;
        e.maybe_sent = sent;
        return e;
    };
    const std::string open = "Gmail didn't confirm that Work was deleted. Check the label before "
                             "trying again.";
    struct Case {
        std::optional<std::uint16_t> status;
        bool sent;
        std::string want;  // the Gmail failure's own text when it passes unchanged
        bool user_facing;
    };
    const Case cases[] = {
        {400, false, "Gmail didn't accept the label name Jobs. Choose another name.", true},
        {409, true, "A label named Jobs already exists.", true},
        {404, true, "Gmail failed.", false},
        {429, true, "Gmail failed.", false},
        {500, false, "Gmail failed.", false},
        {500, true, open, true},
        {std::nullopt, true, open, true},
    };
    for (const auto& c : cases) {
        auto e = request_error(failure(c.status, c.sent), "Work", "Jobs", "deleted");
        EXPECT_EQ(e.message(), c.want) << c.status.value_or(0) << " " << c.sent;
        EXPECT_EQ(e.is<EngineError::UserFacing>(), c.user_facing);
    }
}

TEST(LabelSubtree, RowsInDirectoryOrderAndRefusals) {
    const std::vector<MailLabel> dir = {user("L1", "Work"), user("L2", "Workshop"),
                                        user("L3", "work/Clients"), user("L4", "Old/Work"),
                                        system("INBOX", "INBOX"), user("L5", "a//b")};
    auto rows = checked_rows(dir, "Work", "Jobs", {"L1", "L3"});
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].first.id, "L1");
    EXPECT_EQ((*rows)[0].second, "Jobs");
    EXPECT_EQ((*rows)[1].first.id, "L3");
    EXPECT_EQ((*rows)[1].second, "Jobs/Clients");

    struct Case {
        std::string name;
        std::set<std::string> expected;
        std::string want;
    };
    const Case cases[] = {
        {"Work", {"L1"}, "The labels in Work have changed. Check them and try again."},
        {"Work", {"L1", "L3", "L9"}, "The labels in Work have changed. Check them and try again."},
        {"inbox", {}, "Gmail's own labels can't be changed."},
        {"Nothing", {}, "There is no label named Nothing."},
        {"a", {"L5"}, "There is no label named a."},
    };
    for (const auto& c : cases) {
        auto r = checked_rows(dir, c.name, c.name, c.expected);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().message(), c.want);
    }
    EXPECT_TRUE(checked_rows(dir, "A//B", "A//B", {"L5"}).ok());

    const std::vector<MailLabel> app = {user("P", "Parvex"), user("S", "Parvex/Snoozed")};
    auto snooze = checked_rows(app, "Parvex", "Other", {"wrong"});
    ASSERT_FALSE(snooze.ok());
    EXPECT_EQ(snooze.error().message(),
              "Parvex keeps snoozes and reminders in Parvex/Snoozed, so it can't be changed.");
}

TEST(LabelSplitRewrite, FollowsRenamesAndRefusesInvalidQueries) {
    const std::vector<Row> rows = {{user("L1", "Work"), "Jobs"},
                                   {user("L3", "Work/Clients"), "Jobs/Clients"}};
    std::vector<CustomSplit> splits = {
        split("Mine", "from:boss   label:work"),
        split("Both", "label:Work label:\"work/clients\""),
        split("Untouched", "from:a   subject:b"),
        split("ById", "label:L1"),
    };
    EXPECT_EQ(rename_splits(splits, rows), std::nullopt);
    EXPECT_EQ(splits[0].query, "from:boss label:Jobs");
    EXPECT_EQ(splits[1].query, "label:Jobs label:Jobs/Clients");
    EXPECT_EQ(splits[2].query, "from:a   subject:b");
    EXPECT_EQ(splits[3].query, "label:L1");

    std::vector<CustomSplit> spaced = {split("S", "from:x label:Work")};
    EXPECT_EQ(rename_splits(spaced, {{user("L1", "Work"), "My Jobs"}}), std::nullopt);
    EXPECT_EQ(spaced[0].query, "from:x label:\"My Jobs\"");

    // A new name that makes the query invalid: the first split keeps its query and gives the
    // refusal; the second split is still rewritten.
    std::vector<CustomSplit> two = {split("First", "label:Work"), split("Second", "label:Work")};
    auto refused = rename_splits(two, {{user("L1", "Work"), "Jo\"bs"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "The split First searches Work, and its search can't name Jo\"bs. Choose "
                        "another name.");
    EXPECT_EQ(two[0].query, "label:Work");
    EXPECT_EQ(two[1].query, "label:Work");
}

TEST(LabelSplitGuard, SearchedByNameOrId) {
    const std::vector<Row> rows = {{user("Label_7", "Projects/2023"), "Projects/2023"}};
    struct Case {
        std::string query;
        bool refused;
    };
    const Case cases[] = {{"label:projects/2023", true},
                          {"from:x LABEL:\"Projects/2023\"", true},
                          {"label:label_7", true},
                          {"label:Projects", false},
                          {"subject:Projects/2023", false}};
    for (const auto& c : cases) {
        auto r = refuse_searched({split("Plans", c.query)}, rows);
        EXPECT_EQ(!r.ok(), c.refused) << c.query;
        if (!r.ok()) {
            EXPECT_EQ(r.error().message(), "The split Plans searches Projects/2023. Change the "
                                           "split before deleting the label.");
        }
    }
}

}  // namespace
}  // namespace parvex_core::labels
