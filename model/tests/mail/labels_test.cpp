#include <gtest/gtest.h>

#include "parvex_base/json_read.hpp"
#include "parvex_model/labels.hpp"
#include "test_support.hpp"

namespace {

namespace json = parvex_base::json;
using mail_test::message;
using mail_test::thread;
using parvex_model::labels::apply;
using parvex_model::labels::change_labels;
using parvex_model::labels::label_subtree;
using parvex_model::labels::LabelChange;
using parvex_model::labels::LabelColor;
using parvex_model::labels::LabelType;
using parvex_model::labels::MailLabel;
using parvex_model::labels::message_changes;
using parvex_model::labels::without_labels;
using parvex_model::mail::LabelIds;

TEST(LabelArithmetic, Apply) {
    struct Case {
        LabelIds labels, add, remove, out;
    };
    const Case cases[] = {
        {{"INBOX", "UNREAD", "INBOX"},
         {"STARRED", "STARRED"},
         {"UNREAD"},
         {"INBOX", "INBOX", "STARRED"}},
        {{"INBOX"}, {"INBOX"}, {"INBOX"}, {"INBOX"}},
        {{"A", "B"}, {"A"}, {"A"}, {"B", "A"}},
        {{}, {}, {}, {}},
        {{"a"}, {"A"}, {}, {"a", "A"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply(c.labels, c.add, c.remove), c.out);
}

TEST(LabelArithmetic, ChangeLabels) {
    auto t = thread("t", {"INBOX", "UNREAD"}, {message("1"), message("2", {{"UNREAD"}})});
    t.reminded_at = 5;
    auto changed = change_labels(t, {"STARRED"}, {"UNREAD"});
    EXPECT_EQ(changed.messages[0].labels, (LabelIds{"INBOX", "STARRED"}));
    EXPECT_EQ(changed.messages[1].labels, (LabelIds{"STARRED"}));
    EXPECT_EQ(changed.labels, (LabelIds{"INBOX", "STARRED"}));
    EXPECT_EQ(changed.reminded_at, 5);

    EXPECT_FALSE(change_labels(t, {}, {"INBOX"}).reminded_at.has_value());
    EXPECT_EQ(change_labels(t, {}, {"inbox"}).reminded_at, 5);

    auto own = thread("t", {"INBOX"}, {message("1", {{"UNREAD"}})});
    EXPECT_EQ(change_labels(own, {}, {}).labels, LabelIds{"UNREAD"});
    EXPECT_TRUE(change_labels(thread("t", {"INBOX"}, {}), {"X"}, {}).labels.empty());
}

TEST(LabelArithmetic, WithoutLabels) {
    auto t =
        thread("t", {"INBOX"},
               {message("1"), message("2", {{"Label_1", "INBOX"}}), message("3", {{"Label_1"}})});
    EXPECT_FALSE(without_labels(t, {"Nowhere"}).has_value());
    EXPECT_FALSE(without_labels(t, {}).has_value());
    auto r = without_labels(t, {"Label_1"});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->labels, LabelIds{"INBOX"});
    EXPECT_FALSE(r->messages[0].labels.has_value());
    EXPECT_EQ(r->messages[1].labels, LabelIds{"INBOX"});
    EXPECT_EQ(r->messages[2].labels, LabelIds{});
}

TEST(LabelArithmetic, Subtree) {
    std::vector<MailLabel> dir = {
        {"1", "Work", LabelType::User, {}},
        {"2", "work/Projects", LabelType::User, {}},
        {"3", "Work/Projects/2024", LabelType::User, {}},
        {"4", "Workshop", LabelType::User, {}},
        {"5", "Work//x", LabelType::User, {}},
        {"6", "WORK", LabelType::System, {}},
        {"7", "work/", LabelType::User, {}},
    };
    auto r = label_subtree(dir, "WORK", "Jobs");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].first.id, "1");
    EXPECT_EQ(r[0].second, "Jobs");
    EXPECT_EQ(r[1].second, "Jobs/Projects");
    EXPECT_EQ(r[2].second, "Jobs/Projects/2024");

    auto slash = label_subtree(dir, "Work/", "X");
    ASSERT_EQ(slash.size(), 1u);
    EXPECT_EQ(slash[0].first.id, "7");
    // Full Unicode lower-casing by level.
    std::vector<MailLabel> greek = {
        {"g", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91/x", LabelType::User, {}}};
    EXPECT_EQ(label_subtree(greek, "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1", "S").at(0).second,
              "S/x");
}

TEST(LabelArithmetic, MessageChanges) {
    auto before = thread("t", {"INBOX", "UNREAD"}, {message("1"), message("2", {{"B", "A"}})});
    auto after = thread("t", {"INBOX"},
                        {message("1"), message("2", {{"A", "B", "A"}}), message("new", {{"X"}})});
    auto changes = message_changes(before, after);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (LabelChange{"1", {}, {"UNREAD"}}));

    auto moved = thread("t", {}, {message("2", {{"Z", "C", "A"}})});
    EXPECT_EQ(message_changes(before, moved), (std::vector<LabelChange>{{"2", {"C", "Z"}, {"B"}}}));
    EXPECT_TRUE(message_changes(thread("t", {}, {}), after).empty());
}

TEST(LabelChecks, ColoursAndValidity) {
    for (const char* good : {"#a1B2c3", "#000000", "#FFFFFF"})
        EXPECT_TRUE((LabelColor{good, "#000000"}.is_well_formed())) << good;
    for (const char* bad : {"#a1b2c", "a1b2c3d", "#a1b2cg", " #a1b2c3", "#a1b2c3 ", ""}) {
        EXPECT_FALSE((LabelColor{bad, "#000000"}.is_well_formed())) << bad;
        EXPECT_FALSE((LabelColor{"#000000", bad}.is_well_formed())) << bad;
    }
    EXPECT_TRUE((MailLabel{"id", " ", LabelType::User, {}}.is_valid()));
    EXPECT_FALSE((MailLabel{"", "n", LabelType::User, {}}.is_valid()));
    EXPECT_FALSE((MailLabel{"id", "", LabelType::User, {}}.is_valid()));
    EXPECT_FALSE((MailLabel{"id", "n", LabelType::User, LabelColor{"#000", "#000000"}}.is_valid()));
    EXPECT_TRUE(
        (MailLabel{"id", "n", LabelType::User, LabelColor{"#000000", "#ffffff"}}.is_valid()));
}

TEST(LabelJson, DirectoryFromText) {
    MailLabel plain{"INBOX", "Inbox", LabelType::System, {}};
    EXPECT_EQ(json::to_text(plain), R"({"id":"INBOX","name":"Inbox","type":"system"})");
    MailLabel coloured{"L1", "Work", LabelType::User, LabelColor{"#000000", "#ffffff"}};
    EXPECT_EQ(
        json::to_text(coloured),
        R"({"id":"L1","name":"Work","type":"user","color":{"backgroundColor":"#000000","textColor":"#ffffff"}})");
    std::vector<MailLabel> dir{plain, coloured};
    auto back =
        json::read_text<std::vector<MailLabel>>(json::to_text(dir), json::Duplicates::Refuse);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, dir);

    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"([{"id":"a","name":"n","type":"user","color":null}])", true},
        {R"([{"id":"a","name":"n","type":"user","color":{}}])", false},
        {R"([{"id":"a","name":"n","type":null}])", false},
        {R"([{"id":"a","name":"n","type":"User"}])", false},
        {R"([{"id":"a","name":"n","type":"user","id":"b"}])", false},
        {R"([{"id":"a","name":"n","type":"user","color":{"textColor":"#000000","textColor":"#000000"}}])",
         false},
        {R"([{"id":"a","name":"n","type":"user","extra":[1,2]}])", true},
        {R"([{"id":"a","name":"n","type":{"user":null}}])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ((json::read_text<std::vector<MailLabel>>(c.text, json::Duplicates::Refuse).ok()),
                  c.ok);
    }
    auto colour = json::read_text<LabelColor>("{}", json::Duplicates::Refuse);
    ASSERT_FALSE(colour.ok());
    EXPECT_EQ(colour.error().message, "missing field `backgroundColor`");
}

TEST(LabelJson, Changes) {
    LabelChange c{"m", {}, {}};
    EXPECT_EQ(json::to_text(c), R"({"id":"m","add":[],"remove":[]})");
    EXPECT_FALSE(json::read<LabelChange>(mail_test::parse(R"({"id":"m","add":[]})")).ok());
    EXPECT_FALSE(
        json::read<LabelChange>(mail_test::parse(R"({"id":"m","add":[1],"remove":[]})")).ok());
}

}  // namespace
