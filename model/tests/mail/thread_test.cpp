#include <gtest/gtest.h>

#include "parvex_model/error.hpp"
#include "parvex_model/mail.hpp"
#include "test_support.hpp"

namespace {

using mail_test::message;
using mail_test::thread;
using parvex_model::ModelError;
using parvex_model::mail::ContentState;
using parvex_model::mail::FactMessage;
using parvex_model::mail::LabelIds;
using parvex_model::mail::ListFact;
using parvex_model::mail::Message;
using parvex_model::mail::Reminder;
using parvex_model::mail::ReminderRule;
using parvex_model::mail::Thread;

ListFact fact_of(const Thread& t) {
    ListFact f;
    f.id = t.id;
    f.labels = t.labels;
    for (const auto& m : t.messages)
        f.messages.push_back(FactMessage{m.date, m.labels, false});
    return f;
}

TEST(ThreadFacts, LabelAndReceivedQuestions) {
    struct Case {
        const char* name;
        Thread t;
        const char* label;
        bool has_label;
        bool received;
    };
    const Case cases[] = {
        {"own empty list beats a SENT conversation",
         thread("t", {"SENT"}, {message("1", LabelIds{})}), "SENT", false, true},
        {"no own list: conversation in trash", thread("t", {"TRASH", "INBOX"}, {message("1")}),
         "INBOX", false, false},
        {"only sent and drafts",
         thread("t", {}, {message("1", {{"SENT"}}), message("2", {{"DRAFT"}})}), "SENT", true,
         false},
        {"one inbox message makes it received",
         thread("t", {}, {message("1", {{"SENT"}}), message("2", {{"INBOX"}})}), "INBOX", true,
         true},
        {"lower-case spam is not spam", thread("t", {}, {message("1", {{"spam", "INBOX"}})}),
         "INBOX", true, true},
        {"case-sensitive lookup", thread("t", {}, {message("1", {{"INBOX"}})}), "inbox", false,
         true},
        {"spam message skipped", thread("t", {}, {message("1", {{"SPAM", "STARRED"}})}), "STARRED",
         false, false},
        {"no messages", thread("t", {"INBOX"}, {}), "INBOX", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.t.has_label(c.label), c.has_label);
        EXPECT_EQ(c.t.has_received_message(), c.received);
        ListFact f = fact_of(c.t);
        EXPECT_EQ(f.has_label(c.label), c.has_label);
        EXPECT_EQ(f.has_received_message(), c.received);
    }
}

TEST(ThreadFacts, ActiveLabels) {
    Thread t = thread("t", {},
                      {message("1", {{"INBOX", "UNREAD"}}), message("2", {{"UNREAD", "IMPORTANT"}}),
                       message("3", {{"SPAM", "STARRED"}})});
    EXPECT_EQ(t.active_labels(), (LabelIds{"INBOX", "UNREAD", "IMPORTANT"}));
    Thread trash = thread("t", {"TRASH", "X"}, {message("1"), message("2", LabelIds{})});
    EXPECT_TRUE(trash.active_labels().empty());
    Thread inherited = thread("t", {"SENT", "Label_1"}, {message("1")});
    EXPECT_EQ(inherited.active_labels(), (LabelIds{"SENT", "Label_1"}));
}

TEST(ThreadValidate, FirstFailureWins) {
    auto error_of = [](const Thread& t) -> std::optional<ModelError::Kind> {
        auto r = t.validate();
        if (r.ok())
            return std::nullopt;
        return r.error().kind();
    };
    using K = ModelError::Kind;
    Thread ok = thread("t", {}, {message("1")});
    EXPECT_EQ(error_of(ok), std::nullopt);

    Thread empty = thread("", {}, {});
    EXPECT_EQ(error_of(empty), K::InvalidThread);
    EXPECT_EQ(empty.validate().error().text(), "Gmail returned an invalid conversation.");
    EXPECT_EQ(error_of(thread("t", {}, {})), K::InvalidThread);
    EXPECT_EQ(error_of(thread("", {}, {message("1")})), K::InvalidThread);

    Thread no_id = thread("t", {}, {message("")});
    EXPECT_EQ(error_of(no_id), K::InvalidMessage);
    EXPECT_EQ(no_id.validate().error().text(), "Gmail returned an invalid message.");

    for (int version : {0, 4, 255}) {
        Thread v = ok;
        v.messages[0].content_version = static_cast<std::uint8_t>(version);
        EXPECT_EQ(error_of(v), K::InvalidMessage) << version;
    }
    for (int version : {1, 2, 3}) {
        Thread v = ok;
        v.messages[0].content_version = static_cast<std::uint8_t>(version);
        EXPECT_EQ(error_of(v), std::nullopt) << version;
    }
    Thread attachment = ok;
    attachment.messages[0].attachments.push_back({"a", "", "", 0});
    EXPECT_EQ(error_of(attachment), K::InvalidMessage);
    attachment.messages[0].attachments[0].message_id = "1";  // an empty name passes
    EXPECT_EQ(error_of(attachment), std::nullopt);
    Thread duplicates = thread("t", {}, {message("1"), message("1")});
    duplicates.subject.clear();
    EXPECT_EQ(error_of(duplicates), std::nullopt);
}

TEST(ThreadEquality, OptionalStatesDiffer) {
    Thread a = thread("t", {}, {message("1")});
    Thread b = a;
    EXPECT_EQ(a, b);
    b.body_hydrated = false;
    EXPECT_NE(a, b);
    b = a;
    b.reminder = Reminder{1, ReminderRule::Always, std::nullopt, 2};
    Thread c = b;
    EXPECT_EQ(b, c);
    c.reminder->baseline_message_id = "";
    EXPECT_NE(b, c);
    c = b;
    c.messages[0].labels = LabelIds{};
    EXPECT_NE(b, c);
}

// ---------------------------------------------------------------------------------------------

Thread stored_copy() {
    Message m1 = message("m1", {{"INBOX"}});
    m1.body = "stored body";
    m1.html = "<b>stored</b>";
    m1.attachments.push_back({"a", "m1", "f", 1});
    Message m2 = message("m2", {{"INBOX"}});
    m2.body = "";
    m2.content_state = ContentState::Pending;
    Message m3 = message("m3", {{"INBOX"}});
    m3.body = "too big";
    m3.content_state = ContentState::Oversized;
    Thread t = thread("t", {"INBOX"}, {m1, m2, m3});
    t.snoozed_until = 100;
    t.reminded_at = 50;
    t.muted = true;
    t.reminder = Reminder{7, ReminderRule::IfNoReply, "m1", 3};
    return t;
}

Message metadata_only(std::string id, LabelIds labels) {
    Message m = message(std::move(id), std::move(labels));
    m.body = "";
    m.content_state = ContentState::Pending;
    m.content_version = 3;
    return m;
}

TEST(MergeRemoteThread, UnusableFetchKeepsStoredCopy) {
    Thread stored = stored_copy();
    Thread fetched = thread("t", {"X"}, {message("other")});
    fetched.metadata_unavailable = true;
    Thread merged = merge_remote_thread(fetched, &stored);
    Thread expected = stored;
    expected.metadata_unavailable = true;
    EXPECT_EQ(merged, expected);

    // Without a stored copy the fetched one is used, with no local state.
    fetched.muted = true;
    fetched.reminder = Reminder{};
    Thread alone = merge_remote_thread(fetched, nullptr);
    EXPECT_EQ(alone.labels, LabelIds{"X"});
    EXPECT_FALSE(alone.muted.has_value());
    EXPECT_FALSE(alone.reminder.has_value());
    EXPECT_TRUE(alone.metadata_unavailable.value_or(false));
}

TEST(MergeRemoteThread, LocalStateFromStoredGmailFieldsFromFetched) {
    Thread stored = stored_copy();
    Thread fetched = thread("t", {"STARRED"}, {message("m1", {{"STARRED"}})});
    fetched.subject = "New";
    fetched.muted = false;
    fetched.reminded_at = 999;
    Thread merged = merge_remote_thread(fetched, &stored);
    EXPECT_EQ(merged.subject, "New");
    EXPECT_EQ(merged.labels, LabelIds{"STARRED"});
    EXPECT_EQ(merged.snoozed_until, stored.snoozed_until);
    EXPECT_EQ(merged.reminded_at, stored.reminded_at);
    EXPECT_EQ(merged.muted, stored.muted);
    EXPECT_EQ(merged.reminder, stored.reminder);
    // bodyHydrated unset: messages exactly as fetched, nothing carried over.
    EXPECT_EQ(merged.messages, fetched.messages);
    EXPECT_FALSE(merged.body_hydrated.has_value());
}

TEST(MergeRemoteThread, MetadataOnlyFetchKeepsStoredContents) {
    Thread stored = stored_copy();
    Thread fetched = thread("t", {"INBOX"},
                            {metadata_only("m1", {"UNREAD"}), metadata_only("m3", {"INBOX"}),
                             metadata_only("new", {"INBOX"})});
    fetched.body_hydrated = false;
    Thread merged = merge_remote_thread(fetched, &stored);
    ASSERT_EQ(merged.messages.size(), 3u);  // m2 is gone from Gmail, "new" is kept as fetched
    const Message& m1 = merged.messages[0];
    EXPECT_EQ(m1.body, "stored body");
    EXPECT_EQ(m1.html, stored.messages[0].html);
    EXPECT_EQ(m1.attachments, stored.messages[0].attachments);
    EXPECT_FALSE(m1.content_state.has_value());
    EXPECT_EQ(m1.labels, LabelIds{"UNREAD"});  // labels stay the fetched ones
    EXPECT_EQ(m1.content_version, 3);          // not carried over
    EXPECT_EQ(merged.messages[1].content_state, ContentState::Oversized);
    EXPECT_EQ(merged.messages[2].content_state, ContentState::Pending);
    EXPECT_EQ(merged.body_hydrated, false);

    // Without the new message nothing is pending any more.
    fetched.messages.pop_back();
    EXPECT_EQ(merge_remote_thread(fetched, &stored).body_hydrated, true);
}

TEST(MergeRemoteThread, OnlyTheFirstStoredMatchCounts) {
    Thread stored = stored_copy();
    Message pending_twin = stored.messages[1];  // "m2", pending
    Message full_twin = message("m2", {{"INBOX"}});
    full_twin.body = "full";
    stored.messages = {pending_twin, full_twin};
    Thread fetched = thread("t", {"INBOX"}, {metadata_only("m2", {"INBOX"})});
    fetched.body_hydrated = false;
    Thread merged = merge_remote_thread(fetched, &stored);
    EXPECT_EQ(merged.messages[0].body, "");
    EXPECT_EQ(merged.body_hydrated, false);
}

}  // namespace

namespace {
static_assert(parvex_model::mail::ThreadFacts<parvex_model::mail::Thread>);
static_assert(parvex_model::mail::ThreadFacts<const parvex_model::mail::Thread&>);
static_assert(parvex_model::mail::ThreadFacts<parvex_model::mail::ListFact>);
}  // namespace
