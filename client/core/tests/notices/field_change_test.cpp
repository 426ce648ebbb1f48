#include "parvex_client/notices/notices.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace field_change_test {
using parvex_client::notices::FieldChange;
using Kind = FieldChange::Kind;
using nlohmann::json;

TEST(FieldChanges, EachTriageCallHasItsOptimisticChange) {
    struct Case {
        std::string method;
        json params;
        std::optional<FieldChange> change;
    };
    const Case cases[] = {
        {"thread.label",
         {{"action", "apply"}, {"labelId", "L1"}},
         FieldChange{Kind::Label, "L1", true}},
        {"thread.label",
         {{"action", "remove"}, {"labelId", "L1"}},
         FieldChange{Kind::Label, "L1", false}},
        {"thread.label", {{"action", "move"}, {"labelId", "L1"}}, std::nullopt},
        {"thread.label", {{"action", "apply"}, {"labelId", 7}}, std::nullopt},
        {"thread.triage", {{"action", "read"}}, FieldChange{Kind::Label, "UNREAD", false}},
        {"thread.triage", {{"action", "unread"}}, FieldChange{Kind::Label, "UNREAD", true}},
        {"thread.triage", {{"action", "star"}}, FieldChange{Kind::Label, "STARRED", true}},
        {"thread.triage", {{"action", "unstar"}}, FieldChange{Kind::Label, "STARRED", false}},
        {"thread.triage", {{"action", "mute"}}, FieldChange{Kind::Mute, "", true}},
        {"thread.triage", {{"action", "unmute"}}, FieldChange{Kind::Mute, "", false}},
        {"thread.triage", {{"action", "archive"}}, FieldChange{Kind::Inbox, "", false}},
        {"thread.triage", {{"action", "not-done"}}, FieldChange{Kind::Inbox, "", true}},
        {"thread.triage", {{"action", "trash"}}, std::nullopt},
        {"thread.markRead", {{"threadId", "t"}}, FieldChange{Kind::Label, "UNREAD", false}},
        {"thread.snooze", {{"action", "star"}}, std::nullopt},
        {"thread.triage", json::array(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldChange::from_request(c.method, c.params), c.change)
            << c.method << " " << c.params;
}

TEST(NoticeTimers, TheyCountOnlyWhileNotPaused) {
    using namespace std::chrono;
    const steady_clock::time_point start{hours(1)};
    parvex_client::notices::Notices n("status", start);
    n.paused = false;
    n.expiry = parvex_client::notices::NoticeExpiry{"a", "n1"};
    n.advance(start + milliseconds(3000));
    EXPECT_EQ(n.expiry->remaining, milliseconds(4000));
    n.paused = true;
    n.advance(start + milliseconds(6000));
    EXPECT_EQ(n.expiry->remaining, milliseconds(4000));
    n.paused = false;
    n.advance(start + milliseconds(16000));
    EXPECT_EQ(n.expiry->remaining, milliseconds(0));
}

}  // namespace field_change_test
