// Label changes sent to Gmail one at a time against the Gmail API double: accepted, refused,
// partly applied, applied with the answer lost, and read back, repaired and recovered.
#include "double_fixture.hpp"

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace triage_sending_test {

using namespace triage_test;
namespace triage = parvex_core::triage;
using parvex_model::labels::LabelReplay;

using StrList = std::vector<std::string>;
using Labels = std::vector<StrList>;

TEST_F(TriageDoubleTest, AnAcceptedChangeIsConfirmedInTheStoreAndAtGmail) {
    auto t = seed("Archive me", 2);
    load(t);
    auto kept = change(t, {}, {"INBOX"});
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_TRUE(*kept);
    EXPECT_EQ(gmail_labels(t), (Labels{{"UNREAD"}, {"UNREAD"}}));
    auto op = only_operation();
    EXPECT_EQ(op.state, SendState::Confirmed);
    EXPECT_EQ(LabelProgress::of(op).done.ids, StrList{"*"}) << "one conversation-wide request";
    EXPECT_EQ(requests_to("users/me/threads/" + t + "/modify"), 1u);
    EXPECT_EQ(stored(t).labels, StrList{"UNREAD"});
    EXPECT_FALSE(session->pending_changes.load());

    // Undone: the reverse change goes the same way.
    kept = change(t, {"INBOX"}, {});
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(*kept);
    EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX", "UNREAD"}, {"INBOX", "UNREAD"}}));
    EXPECT_EQ(sorted(stored(t).labels), (StrList{"INBOX", "UNREAD"}));
}

TEST_F(TriageDoubleTest, AConversationOpenInTheReaderIsChangedMessageByMessage) {
    auto t = seed("Being read", 2);
    load(t);
    auto reading = session->reading({t});
    ASSERT_TRUE(change(t, {}, {"UNREAD"}).ok());
    EXPECT_EQ(requests_to("users/me/threads/" + t + "/modify"), 0u);
    EXPECT_EQ(server.requests_to("users/me/messages/*").size(), 2u);
    EXPECT_EQ(only_operation().state, SendState::Confirmed);
    EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX"}, {"INBOX"}}));
}

TEST_F(TriageDoubleTest, ARefusedChangeIsRolledBackAndRepaired) {
    auto t = seed("Refused", 1);
    load(t);
    server.inject(gd::Fault::http(403).on("POST", "users/me/threads/*"));
    auto kept = change(t, {"STARRED"}, {"INBOX"});
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_FALSE(*kept);
    auto op = only_operation();
    EXPECT_EQ(op.state, SendState::Failed);
    auto progress = LabelProgress::of(op);
    EXPECT_EQ(progress.refused, "*");
    EXPECT_FALSE(progress.repair) << "the repair ran: Gmail could be read";
    EXPECT_EQ(sorted(stored(t).labels), (StrList{"INBOX", "UNREAD"})) << "rolled back";
    EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX", "UNREAD"}}));
}

TEST_F(TriageDoubleTest, AnUnknownLabelIsRefusedAndAsksForTheLabelDirectory) {
    auto t = seed("Gone label", 1);
    load(t);
    auto kept = change(t, {"Label_999"}, {});
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_FALSE(*kept);
    EXPECT_EQ(only_operation().state, SendState::Failed);
    EXPECT_EQ(requests_to("users/me/labels"), 1u) << "the label directory was read again";
    EXPECT_EQ(sorted(stored(t).labels), (StrList{"INBOX", "UNREAD"}));
}

TEST_F(TriageDoubleTest, APartlyAppliedChangeRollsBackOnlyWhatGmailRefused) {
    auto t = seed("Two messages", 2);
    load(t);
    auto ids = message_ids_of(t);
    // Each message's request is its own (per-message changes); the second is refused.
    server.inject(gd::Fault::http(400).on("POST", "users/me/messages/" + ids[1] + "/modify"));
    auto kept = change(t, {"STARRED"}, {}, true);
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_FALSE(*kept);
    auto op = only_operation();
    EXPECT_EQ(op.state, SendState::Failed);
    auto progress = LabelProgress::of(op);
    EXPECT_EQ(progress.done.ids, StrList{ids[0]});
    EXPECT_EQ(progress.refused, ids[1]);
    auto after = stored(t);
    EXPECT_EQ(sorted(*after.messages[0].labels), (StrList{"INBOX", "STARRED", "UNREAD"}));
    EXPECT_EQ(sorted(*after.messages[1].labels), (StrList{"INBOX", "UNREAD"}));
    EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX", "STARRED", "UNREAD"}, {"INBOX", "UNREAD"}}));
}

TEST_F(TriageDoubleTest, AChangeAppliedWithItsAnswerLostIsHeldThenReadBackAndConfirmed) {
    auto t = seed("Answer lost", 1);
    load(t);
    server.inject(gd::Fault::of(gd::Fault::Kind::AppliedThenLost).on("POST", "users/me/threads/*"));
    const std::int64_t held_from = wall();
    auto kept = change(t, {}, {"INBOX"});
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_TRUE(*kept) << "nothing is known to have missed";
    auto op = only_operation();
    EXPECT_EQ(op.state, SendState::OutcomeUnknown);
    auto progress = LabelProgress::of(op);
    EXPECT_EQ(progress.held_until, held_from + 120'000);
    EXPECT_TRUE(progress.claimed);
    EXPECT_TRUE(session->pending_changes.load());
    EXPECT_EQ(gmail_labels(t), (Labels{{"UNREAD"}}));
    EXPECT_EQ(stored(t).labels, StrList{"UNREAD"}) << "the local change stands meanwhile";

    // Within the hold nothing is read back.
    auto early = run(triage::recover_labels_except(*engine, *session, triage::RecoveryScope::step(),
                                                   std::nullopt, triage::kBackgroundContext));
    ASSERT_TRUE(early.ok());
    EXPECT_TRUE(early->held);
    EXPECT_EQ(server.requests_to("users/me/threads/" + t).size(), 0u);

    manual->advance(std::chrono::milliseconds(120'000));
    auto lock = run(session->mailbox_lock.lock());
    auto step = run(triage::recover_labels_except(*engine, *session, triage::RecoveryScope::step(),
                                                  std::nullopt, triage::kBackgroundContext));
    lock.unlock();
    ASSERT_TRUE(step.ok()) << step.error().message();
    EXPECT_FALSE(step->held);
    op = only_operation();
    EXPECT_EQ(op.state, SendState::Confirmed);
    EXPECT_EQ(LabelProgress::of(op).done.ids, StrList{"*"});
    EXPECT_EQ(requests_to("users/me/threads/" + t + "/modify"), 1u) << "read back, never sent again";
}

TEST_F(TriageDoubleTest, AChangeThatNeverReachedGmailIsSentOnceMoreAfterTheReadBack) {
    auto t = seed("Lost before", 1);
    load(t);
    // The connection drops before Gmail handles the request: the outcome is unknown.
    server.inject(gd::Fault::of(gd::Fault::Kind::Reset).on("POST", "users/me/threads/*"));
    ASSERT_TRUE(change(t, {}, {"INBOX"}).ok());
    EXPECT_EQ(only_operation().state, SendState::OutcomeUnknown);
    EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX", "UNREAD"}}));

    manual->advance(std::chrono::milliseconds(120'000));
    auto step = run(triage::recover_labels_except(*engine, *session, triage::RecoveryScope::step(),
                                                  std::nullopt, triage::kBackgroundContext));
    ASSERT_TRUE(step.ok()) << step.error().message();
    auto op = only_operation();
    EXPECT_EQ(op.state, SendState::Confirmed);
    EXPECT_EQ(LabelProgress::of(op).resent.ids.size(), 1u) << "the untouched message, resent once";
    EXPECT_EQ(gmail_labels(t), (Labels{{"UNREAD"}}));
}

TEST_F(TriageDoubleTest, ARateLimitLeavesAUserChangePendingButFailsABackgroundOne) {
    auto t = seed("Later", 1);
    auto u = seed("Background", 1);
    load(t);
    load(u);
    server.inject(gd::Fault::http(429, gd::ErrorShape::RateLimit).on("POST", "users/me/threads/*"));
    auto kept = change(t, {}, {"INBOX"});
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_TRUE(*kept);
    auto op = only_operation();
    EXPECT_EQ(op.state, SendState::Pending);
    EXPECT_FALSE(LabelProgress::of(op).claimed) << "a definite failure releases the claim";
    EXPECT_TRUE(session->pending_changes.load());
    EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX", "UNREAD"}}));

    // The same failure met by background work is its error.
    Thread before = stored(u);
    Thread after = parvex_model::labels::change_labels(before, {}, {"UNREAD"});
    auto background = run(triage::apply_change_locked(*engine, *session, u, {}, {"UNREAD"}, before,
                                                      after, triage::kBackgroundContext, false));
    ASSERT_FALSE(background.ok());
    EXPECT_EQ(background.error().error_kind(), "gmail.quota");
}

TEST_F(TriageDoubleTest, ADefiniteFailureLeavesTheChangeForTheBackgroundSender) {
    auto t = seed("Later", 1);
    load(t);
    server.inject(gd::Fault::http(413).on("POST", "users/me/threads/*"));
    auto kept = change(t, {}, {"INBOX"});
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_TRUE(*kept);
    EXPECT_EQ(only_operation().state, SendState::Pending);
    EXPECT_TRUE(session->pending_changes.load());

    auto sent = run(triage::send_rows(*engine, session, true));
    ASSERT_TRUE(sent.ok()) << sent.error().message();
    EXPECT_EQ(only_operation().state, SendState::Confirmed);
    EXPECT_FALSE(session->pending_changes.load());
    EXPECT_EQ(gmail_labels(t), (Labels{{"UNREAD"}}));
}

TEST_F(TriageDoubleTest, WithoutAConnectionAChangeStaysPending) {
    auto t = seed("Offline", 1);
    load(t);
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    auto kept = change(t, {}, {"INBOX"});
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(*kept);
    EXPECT_EQ(only_operation().state, SendState::Pending);
    EXPECT_EQ(stored(t).labels, StrList{"UNREAD"});
    EXPECT_TRUE(session->pending_changes.load());
    EXPECT_TRUE(server.requests_to("users/me/threads/*").empty());

    ASSERT_NO_FATAL_FAILURE(connect());
    triage::start_sending_pending(engine, session);
    ASSERT_TRUE(eventually([&] { return !session->pending_changes.load(); }));
    EXPECT_EQ(only_operation().state, SendState::Confirmed);
    EXPECT_EQ(gmail_labels(t), (Labels{{"UNREAD"}}));
}

TEST_F(TriageDoubleTest, ChangesOfOneConversationReachGmailInOrder) {
    auto t = seed("Order", 1);
    load(t);
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    ASSERT_TRUE(change(t, {}, {"INBOX"}).ok());  // archive
    ASSERT_TRUE(change(t, {"INBOX"}, {}).ok());  // and back
    ASSERT_TRUE(change(t, {"STARRED"}, {}).ok());
    EXPECT_EQ(sorted(stored(t).labels), (StrList{"INBOX", "STARRED", "UNREAD"}));
    ASSERT_NO_FATAL_FAILURE(connect());
    auto sent = run(triage::send_rows(*engine, session, false));
    ASSERT_TRUE(sent.ok()) << sent.error().message();
    for (const auto& op : operations())
        EXPECT_EQ(op.state, SendState::Confirmed);
    EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX", "STARRED", "UNREAD"}}));
    EXPECT_EQ(sorted(stored(t).labels), (StrList{"INBOX", "STARRED", "UNREAD"}));
}

TEST_F(TriageDoubleTest, AnInvalidPendingOperationIsFailedAndHoldsNothingBack) {
    auto t = seed("Valid", 1);
    load(t);
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    Operation broken;
    broken.id = "broken";
    broken.account_id = triage_test::kAccount;
    broken.kind = parvex_model::operation::OperationKind::Labels;
    broken.state = SendState::Pending;
    broken.payload = {{"threadId", "nowhere"}, {"add", 3}};
    ASSERT_TRUE(store->put_operation(broken).get().ok());
    ASSERT_TRUE(change(t, {}, {"INBOX"}).ok());
    ASSERT_NO_FATAL_FAILURE(connect());
    auto sent = run(triage::send_rows(*engine, session, true));
    ASSERT_TRUE(sent.ok()) << sent.error().message();
    auto ops = operations();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].state, SendState::Failed) << "the invalid one is failed";
    EXPECT_EQ(ops[0].payload, broken.payload) << "and otherwise left as it was";
    EXPECT_EQ(ops[1].state, SendState::Confirmed) << "the valid one went on";
    EXPECT_FALSE(session->pending_changes.load());

    // Also when the next change of the account is sent by the user.
    Operation again = broken;
    again.id = "broken-2";
    ASSERT_TRUE(store->put_operation(again).get().ok());
    ASSERT_TRUE(change(t, {"INBOX"}, {}).ok());
    ops = operations();
    EXPECT_EQ(ops[2].state, SendState::Failed);
    EXPECT_EQ(ops[3].state, SendState::Confirmed);
    EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX", "UNREAD"}}));
}

TEST_F(TriageDoubleTest, ADeletedMessageIsGoneAndTheRestOfTheChangeGoesOn) {
    auto t = seed("Partly deleted", 2);
    load(t);
    auto ids = message_ids_of(t);
    ASSERT_TRUE(server.delete_message(ids[0]).ok());
    auto kept = change(t, {"STARRED"}, {}, true);
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_TRUE(*kept);
    auto op = only_operation();
    EXPECT_EQ(op.state, SendState::Confirmed);
    auto progress = LabelProgress::of(op);
    EXPECT_EQ(progress.gone.ids, StrList{ids[0]});
    EXPECT_EQ(progress.done.ids, StrList{ids[1]});
}

}  // namespace triage_sending_test
