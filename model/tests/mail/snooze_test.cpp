#include <gtest/gtest.h>

#include "parvex_model/snooze.hpp"
#include "test_support.hpp"

namespace {

using namespace parvex_model::snooze;
using mail_test::message;
using mail_test::thread;
using parvex_model::labels::LabelType;
using parvex_model::labels::MailLabel;
using parvex_model::mail::LabelIds;

MailLabel user(std::string id, std::string name) {
    return {std::move(id), std::move(name), LabelType::User, {}};
}

TEST(AppLabels, Names) {
    for (const char* yes : {"PARVEX/snoozed", "parvex", "Parvex", "Parvex/Snoozed"})
        EXPECT_TRUE(is_app_label_name(yes)) << yes;
    for (const char* no :
         {"Parvex/Snoozed/Old", " Parvex", "Parvex/ Snoozed", "Parvex-Snoozed", ""})
        EXPECT_FALSE(is_app_label_name(no)) << no;
    EXPECT_EQ(demo_label_id("Parvex/Snoozed"), "local-parvex-snoozed");
    EXPECT_EQ(demo_label_id("Parvex"), "local-parvex");
    EXPECT_EQ(demo_label_id("A/B/C"), "local-a-b-c");
    EXPECT_EQ(demo_label_id(""), "local-");
}

TEST(AppLabels, DirectoryLookups) {
    std::vector<MailLabel> dir{{"S", "Parvex/Snoozed", LabelType::System, {}},
                               user("U1", "parvex/snoozed"),
                               user("U2", "PARVEX/SNOOZED")};
    EXPECT_EQ(snooze_label_id(dir), "U1");
    EXPECT_FALSE(snooze_label_id({}).has_value());
    EXPECT_FALSE(snooze_label_id({dir[0]}).has_value());

    std::vector<MailLabel> mixed{user("1", "Work"), user("2", "Parvex"),
                                 user("3", "Parvex/Snoozed"), user("4", "Parvex/Snoozed/Old"),
                                 user("5", "Home")};
    auto visible = visible_labels(mixed);
    ASSERT_EQ(visible.size(), 3u);
    EXPECT_EQ(visible[0].id, "1");
    EXPECT_EQ(visible[1].id, "4");
    EXPECT_EQ(visible[2].id, "5");
}

TEST(AppLabels, WithLabels) {
    MailLabel x = user("Label_7", "parvex/snoozed");
    MailLabel y = user("Label_8", "Y");
    MailLabel z = user("Label_9", "Work");
    MailLabel n = user("Label_9", "Parvex/Snoozed");
    EXPECT_EQ(with_labels({x, y, z}, {n}), (std::vector<MailLabel>{y, n}));
    EXPECT_EQ(with_labels({x, y}, {}), (std::vector<MailLabel>{x, y}));
    EXPECT_EQ(with_labels({}, {n, n}), (std::vector<MailLabel>{n, n}));
}

TEST(SnoozeLabel, CarriesLabel) {
    EXPECT_FALSE(carries_label(thread("t", {"S"}, {}), "S"));
    EXPECT_TRUE(carries_label(thread("t", {"S"}, {message("1")}), "S"));
    EXPECT_FALSE(carries_label(thread("t", {"S"}, {message("1", LabelIds{})}), "S"));
    EXPECT_FALSE(carries_label(thread("t", {}, {message("1", {{"s"}})}), "S"));
}

TEST(SnoozeLabel, FollowsSnoozeState) {
    // No label known: nothing changes.
    auto t = thread("t", {"INBOX"}, {message("1")});
    auto none = with_snooze_label(std::nullopt, t, {"S"}, {});
    EXPECT_EQ(none.thread, t);
    EXPECT_EQ(none.add, LabelIds{"S"});

    // Not snoozed, the label only in `add` (twice): it moves to `remove` once.
    auto r = with_snooze_label("S", t, {"S", "X", "S"}, {"Y"});
    EXPECT_EQ(r.add, LabelIds{"X"});
    EXPECT_EQ(r.remove, (LabelIds{"Y", "S"}));
    EXPECT_EQ(r.thread.messages[0].labels, LabelIds{"INBOX"});  // change_labels gave it an own list

    // Not snoozed, a message carries it: removed from the conversation.
    auto carried = thread("t", {}, {message("1", {{"INBOX", "S"}}), message("2", {{"INBOX"}})});
    auto off = with_snooze_label("S", carried, {}, {"S"});
    EXPECT_EQ(off.remove, LabelIds{"S"});
    EXPECT_EQ(off.thread.labels, LabelIds{"INBOX"});
    EXPECT_FALSE(carries_label(off.thread, "S"));

    // Not snoozed and nothing carries it: unchanged.
    auto plain = with_snooze_label("S", t, {"X"}, {});
    EXPECT_EQ(plain.thread, t);
    EXPECT_EQ(plain.add, LabelIds{"X"});
    EXPECT_TRUE(plain.remove.empty());

    // Snoozed, some message lacks it: added everywhere, dropped from `remove`.
    carried.snoozed_until = 100;
    auto on = with_snooze_label("S", carried, {}, {"S", "Z", "S"});
    EXPECT_EQ(on.add, LabelIds{"S"});
    EXPECT_EQ(on.remove, LabelIds{"Z"});
    EXPECT_EQ(on.thread.messages[1].labels, (LabelIds{"INBOX", "S"}));

    // Snoozed and every message carries it: unchanged, whatever `remove` holds.
    auto all = on.thread;
    auto same = with_snooze_label("S", all, {}, {"S"});
    EXPECT_EQ(same.thread, all);
    EXPECT_EQ(same.remove, LabelIds{"S"});

    // Snoozed without messages: unchanged.
    auto empty = thread("t", {}, {});
    empty.snoozed_until = 1;
    auto e = with_snooze_label("S", empty, {}, {"S"});
    EXPECT_EQ(e.thread, empty);
    EXPECT_TRUE(e.add.empty());
}

}  // namespace
