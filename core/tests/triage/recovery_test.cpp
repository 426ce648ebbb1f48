// Recovery of an account's label changes against the Gmail double: order and replacements,
// held conversations, later-changes maps, repairs, changes waiting for the label directory, and
// the mailbox rules that ride on the same path.
#include "double_fixture.hpp"

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace triage_recovery_test {

using namespace triage_test;
namespace triage = parvex_core::triage;
using parvex_model::triage::SenderRule;
using parvex_model::triage::SenderRuleKind;

using StrList = std::vector<std::string>;
using Labels = std::vector<StrList>;

class TriageRecoveryTest : public TriageDoubleTest {
  public:
    // Stores changes without sending them (the account offline), then reconnects.
    template <typename F>
    void offline(F&& body) {
        ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
        body();
        ASSERT_NO_FATAL_FAILURE(connect());
    }

    void put(Operation op) { ASSERT_TRUE(store->put_operation(std::move(op)).get().ok()); }

    parvex_core::EngineResult<triage::RecoveryResult> recover(
        triage::RecoveryScope scope, std::optional<std::string> filter = std::nullopt) {
        auto lock = run(session->mailbox_lock.lock());
        return run(triage::recover_labels_except(*engine, *session, std::move(scope),
                                                 std::move(filter), triage::kBackgroundContext));
    }

    // The conversations whose changes were sent (recovery sends message by message), in the
    // order they were first sent.
    StrList modified_threads() {
        StrList out;
        for (const auto& r : server.requests()) {
            if (r.method != "POST" || !r.path.ends_with("/modify"))
                continue;
            const std::string prefix = "/gmail/v1/users/me/messages/";
            if (!r.path.starts_with(prefix))
                continue;
            auto id = r.path.substr(prefix.size(), r.path.size() - prefix.size() - 7);
            auto thread = server.thread_of(id).value_or("");
            if (out.empty() || out.back() != thread)
                out.push_back(thread);
        }
        return out;
    }
};

TEST_F(TriageRecoveryTest, WithoutAConnectionNothingIsRead) {
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    auto r = recover(triage::RecoveryScope::all());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, triage::RecoveryResult{});
}

TEST_F(TriageRecoveryTest, AReplacementIsDrivenRightAfterTheChangeItReplaces) {
    StrList threads{seed("A"), seed("B"), seed("C")};
    for (const auto& t : threads)
        load(t);
    offline([&] {
        for (const auto& t : threads)
            ASSERT_TRUE(change(t, {}, {"INBOX"}).ok());
    });
    auto ops = operations();
    Operation c = ops[2];
    c.payload["rejectedOperationId"] = ops[0].id;
    put(c);
    auto r = recover(triage::RecoveryScope::all());
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(modified_threads(), (StrList{threads[0], threads[2], threads[1]}));
}

TEST_F(TriageRecoveryTest, AReplacementOfAnUnknownChangeKeepsItsPlace) {
    StrList threads{seed("A"), seed("B"), seed("C")};
    for (const auto& t : threads)
        load(t);
    offline([&] {
        for (const auto& t : threads)
            ASSERT_TRUE(change(t, {}, {"INBOX"}).ok());
    });
    Operation c = operations()[2];
    c.payload["rejectedOperationId"] = "no-such-operation";
    put(c);
    Operation b = operations()[1];
    b.payload["rejectedOperationId"] = 7;
    put(b);
    ASSERT_TRUE(recover(triage::RecoveryScope::all()).ok());
    EXPECT_EQ(modified_threads(), threads);
}

TEST_F(TriageRecoveryTest, AHeldConversationHoldsItsLaterChangesOnly) {
    StrList threads{seed("Held"), seed("Free")};
    for (const auto& t : threads)
        load(t);
    offline([&] {
        ASSERT_TRUE(change(threads[0], {}, {"INBOX"}).ok());
        ASSERT_TRUE(change(threads[0], {"STARRED"}, {}).ok());
        ASSERT_TRUE(change(threads[1], {}, {"INBOX"}).ok());
    });
    Operation first = operations()[0];
    LabelProgress::update(first, [&](LabelProgress& p) { p.held_until = wall() + 1000; });
    put(first);
    auto r = recover(triage::RecoveryScope::all());
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_TRUE(r->held);
    EXPECT_EQ(modified_threads(), StrList{threads[1]});
    auto ops = operations();
    EXPECT_EQ(ops[0].state, SendState::Pending);
    EXPECT_EQ(ops[1].state, SendState::Pending);
    EXPECT_EQ(ops[2].state, SendState::Confirmed);

    manual->advance(std::chrono::seconds(1));  // a hold that ends now no longer holds
    r = recover(triage::RecoveryScope::all());
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_FALSE(r->held);
    for (const auto& op : operations())
        EXPECT_EQ(op.state, SendState::Confirmed);
}

TEST_F(TriageRecoveryTest, StepDrivesOneChangeAndTellsWhetherMoreRemain) {
    StrList threads{seed("One"), seed("Two"), seed("Three")};
    for (const auto& t : threads)
        load(t);
    offline([&] {
        for (const auto& t : threads)
            ASSERT_TRUE(change(t, {}, {"INBOX"}).ok());
    });
    auto r = recover(triage::RecoveryScope::step());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->more);
    EXPECT_EQ(modified_threads().size(), 1u);
    // With a filter, only later changes of that conversation count.
    r = recover(triage::RecoveryScope::step(), threads[1]);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->more);
    EXPECT_EQ(modified_threads().size(), 2u);
}

TEST_F(TriageRecoveryTest, TheExceptedChangeGetsTheLaterConfirmedChangesOfItsConversation) {
    auto t = seed("Later", 2);
    load(t);
    offline([&] {
        ASSERT_TRUE(change(t, {}, {"INBOX"}).ok());
        ASSERT_TRUE(change(t, {"STARRED"}, {}).ok());
    });
    auto ops = operations();
    Operation later = ops[1];
    later.state = SendState::Confirmed;
    put(later);
    auto r = recover(triage::RecoveryScope::except(ops[0].id), t);
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto ids = message_ids_of(t);
    EXPECT_EQ(r->later, (triage::LabelSets{{ids[0], {"STARRED"}}, {ids[1], {"STARRED"}}}));
    EXPECT_TRUE(modified_threads().empty()) << "nothing stands before it";

    Operation broken = ops[0];
    broken.payload["before"] = "broken";
    put(broken);
    r = recover(triage::RecoveryScope::except(ops[0].id), t);
    ASSERT_TRUE(r.ok()) << "an undecodable excepted change ends the loop without error";
    EXPECT_TRUE(r->later.empty());
}

TEST_F(TriageRecoveryTest, AFailedChangeAskingForARepairShowsGmailsLabelsAgain) {
    auto t = seed("Repair");
    load(t);
    offline([&] { ASSERT_TRUE(change(t, {"STARRED"}, {"INBOX"}).ok()); });
    Operation op = only_operation();
    op.state = SendState::Failed;
    LabelProgress::update(op, [](LabelProgress& p) { p.repair = true; });
    put(op);
    EXPECT_EQ(sorted(stored(t).labels), (StrList{"STARRED", "UNREAD"}));
    ASSERT_TRUE(recover(triage::RecoveryScope::all()).ok());
    EXPECT_EQ(sorted(stored(t).labels), (StrList{"INBOX", "UNREAD"})) << "Gmail's labels";
    EXPECT_FALSE(LabelProgress::of(only_operation()).repair);
    EXPECT_TRUE(modified_threads().empty());
}

TEST_F(TriageRecoveryTest, AGoneLabelIsDroppedFromAReplacementThatThenGoesOn) {
    auto t = seed("Gone label");
    load(t);
    offline([&] { ASSERT_TRUE(change(t, {"Label_77"}, {"INBOX"}).ok()); });
    auto sent = run(triage::send_rows(*engine, session, true));
    ASSERT_TRUE(sent.ok()) << sent.error().message();
    auto ops = operations();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].state, SendState::Failed);
    ASSERT_TRUE(ops[0].payload.contains("labelRecovery"));
    EXPECT_EQ(ops[0].payload["labelRecovery"]["waiting"], false) << "the directory was read";
    EXPECT_EQ(ops[1].state, SendState::Confirmed) << "the replacement without the gone label";
    EXPECT_EQ(ops[1].payload["rejectedOperationId"], ops[0].id);
    EXPECT_EQ(gmail_labels(t), (Labels{{"UNREAD"}}));
    EXPECT_FALSE(session->pending_changes.load());
}

TEST_F(TriageRecoveryTest, AChangeWaitsWhileTheLabelDirectoryCannotBeRead) {
    auto t = seed("Waiting");
    load(t);
    offline([&] { ASSERT_TRUE(change(t, {"Label_77"}, {"INBOX"}).ok()); });
    server.inject(gd::Fault::http(500).on("GET", "users/me/labels").count(0));
    auto r = recover(triage::RecoveryScope::step());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Pending label changes are waiting for Gmail's label directory.");
    Operation op = only_operation();
    EXPECT_EQ(op.state, SendState::Failed);
    EXPECT_EQ(op.payload["labelRecovery"]["waiting"], true);

    // The next pass meets the waiting record again, for the whole account.
    auto other = seed("Other");
    load(other);
    offline([&] { ASSERT_TRUE(change(other, {}, {"UNREAD"}).ok()); });
    r = recover(triage::RecoveryScope::step());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(operations()[1].state, SendState::Pending);
    // A pass filtered to another conversation is not held back by it.
    r = recover(triage::RecoveryScope::all(), other);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(operations()[1].state, SendState::Confirmed);
}

TEST_F(TriageRecoveryTest, AConfirmedChangeAwaitingTheDirectoryBecomesAWaitingFailure) {
    auto t = seed("Awaiting");
    load(t);
    offline([&] { ASSERT_TRUE(change(t, {"STARRED"}, {}).ok()); });
    Operation op = only_operation();
    op.state = SendState::Confirmed;
    op.payload["awaitingLabelRefresh"] = true;
    put(op);
    server.inject(gd::Fault::http(500).on("GET", "users/me/labels").count(0));
    auto r = recover(triage::RecoveryScope::all());
    ASSERT_FALSE(r.ok());
    op = only_operation();
    EXPECT_EQ(op.state, SendState::Failed);
    EXPECT_EQ(op.payload["awaitingLabelRefresh"], true) << "other keys stay";
    EXPECT_EQ(op.payload["labelRecovery"]["originalOperationId"], op.id);
}

// ---------------------------------------------------------------------------------------------
// Mailbox rules

TEST_F(TriageRecoveryTest, BlockingASenderMovesTheirMailToSpam) {
    auto spam = seed("Buy now", 2, {"INBOX", "UNREAD"}, "offers@bad.example");
    auto friendly = seed("Hi", 1, {"INBOX"}, "friend@good.example");
    load(spam);
    load(friendly);
    SenderRule rule{SenderRuleKind::Domain, "bad.example"};
    auto blocked = run(triage::block_sender(engine, triage_test::kAccount, rule));
    ASSERT_TRUE(blocked.ok()) << blocked.error().message();
    EXPECT_EQ(sorted(stored(spam).labels), (StrList{"SPAM", "UNREAD"}));
    EXPECT_EQ(gmail_labels(spam), (Labels{{"SPAM", "UNREAD"}, {"SPAM", "UNREAD"}}));
    EXPECT_EQ(gmail_labels(friendly), (Labels{{"INBOX"}}));
    auto op = only_operation();
    EXPECT_TRUE(LabelProgress::of(op).sender_rule);
    EXPECT_TRUE(op.payload.contains("messageChanges"));

    ASSERT_TRUE(run(triage::block_sender(engine, triage_test::kAccount, rule)).ok());
    auto prefs = store->preferences(triage_test::kAccount).get();
    ASSERT_TRUE(prefs.ok());
    EXPECT_EQ(prefs->blocked_senders, std::vector<SenderRule>{rule}) << "listed once";
    EXPECT_EQ(operations().size(), 1u) << "nothing left to change";

    auto removed = run(triage::unblock_sender(engine, triage_test::kAccount, rule));
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(*removed);
    removed = run(triage::unblock_sender(engine, triage_test::kAccount, rule));
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(*removed);
    EXPECT_EQ(sorted(stored(spam).labels), (StrList{"SPAM", "UNREAD"})) << "unblocking moves nothing";
}

TEST_F(TriageRecoveryTest, ARefusedSenderRuleChangeIsLeftAloneUntilARuleClearsIt) {
    auto spam = seed("Offer", 1, {"INBOX"}, "offers@bad.example");
    load(spam);
    auto message = message_ids_of(spam)[0];
    server.inject(gd::Fault::http(403).on("POST", "users/me/messages/" + message + "/modify"));
    SenderRule rule{SenderRuleKind::Address, "offers@bad.example"};
    auto blocked = run(triage::block_sender(engine, triage_test::kAccount, rule));
    ASSERT_TRUE(blocked.ok()) << "the rule is stored";
    ASSERT_TRUE(blocked->rules_error.has_value());
    EXPECT_EQ(blocked->rules_error->message(),
              "Mailbox rules could not be applied. Try syncing again.");
    auto op = only_operation();
    EXPECT_EQ(op.state, SendState::Failed);
    EXPECT_EQ(LabelProgress::of(op).refused, message);
    EXPECT_EQ(sorted(stored(spam).labels), (StrList{"INBOX"})) << "rolled back";

    auto lock = run(session->mailbox_lock.lock());
    ASSERT_TRUE(run(triage::apply_rules_locked(*engine, session, triage::kBackgroundContext)).ok());
    lock.unlock();
    EXPECT_EQ(operations().size(), 1u) << "the refused message is left as it is";

    ASSERT_TRUE(run(triage::block_sender(engine, triage_test::kAccount, rule)).ok());
    EXPECT_TRUE(LabelProgress::of(operations()[0]).refusal_cleared);
    ASSERT_EQ(operations().size(), 2u) << "blocking again clears the refusal and moves it";
    EXPECT_EQ(operations()[1].state, SendState::Confirmed);
    EXPECT_EQ(gmail_labels(spam), (Labels{{"SPAM"}}));
}

TEST_F(TriageRecoveryTest, AMutedConversationLeavesTheInbox) {
    auto t = seed("Muted", 1, {"INBOX"});
    Thread muted = load(t);
    muted.muted = true;
    auto put_muted = store->blocking_atomic([muted](parvex_store::Connection& db) {
        return parvex_store::mailbox::put_thread(db, triage_test::kAccount, muted);
    });
    ASSERT_TRUE(put_muted.ok());
    auto lock = run(session->mailbox_lock.lock());
    ASSERT_TRUE(run(triage::apply_rules_locked(*engine, session, triage::kBackgroundContext)).ok());
    lock.unlock();
    EXPECT_TRUE(stored(t).labels.empty());
    EXPECT_EQ(gmail_labels(t), (Labels{{}}));
}

}  // namespace triage_recovery_test
