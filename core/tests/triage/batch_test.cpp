// Bulk changes sent to the Gmail double: grouped batchModify calls with their claims, what a
// call's failure leaves behind, and the one-at-a-time sending of what could not be grouped.
#include "double_fixture.hpp"

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace triage_batch_test {

using namespace triage_test;
namespace triage = parvex_core::triage;

using StrList = std::vector<std::string>;
using Labels = std::vector<StrList>;

class TriageBatchTest : public TriageDoubleTest {
  protected:
    std::vector<std::string> seed_many(int n, int messages = 2) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(seed("Bulk " + std::to_string(i), messages));
        for (const auto& t : out)
            load(t);
        return out;
    }

    parvex_core::EngineResult<parvex_core::actions::bulk::PendingBulk> archive(
        const std::vector<std::string>& threads) {
        return run(triage::begin_modify_many(engine, triage_test::kAccount, threads, {}, {"INBOX"},
                                             "Marked Done", "Marked Done", "marked Done", false));
    }

    struct Sent {
        parvex_core::EngineResult<std::vector<bool>> flags;
        std::uint64_t progress = 0;
    };
    Sent send(const std::vector<std::string>& operation_ids, std::size_t entries = 0) {
        auto progress = std::make_shared<triage::BulkProgress>();
        triage::Batch batch{operation_ids, std::max(entries, operation_ids.size())};
        auto flags = run(triage::send_batch(*engine, session, std::move(batch), progress));
        return {std::move(flags), progress->finished.load()};
    }

    std::size_t batch_calls() { return requests_to("users/me/messages/batchModify"); }
    // Changes sent on their own, per conversation or (within a batch) per message.
    std::size_t single_calls() {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            if (r.method == "POST" && r.path.ends_with("/modify"))
                ++n;
        return n;
    }
};

TEST_F(TriageBatchTest, SameChangesShareOneBatchModifyCall) {
    auto threads = seed_many(10);
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok()) << bulk.error().message();
    EXPECT_EQ(bulk->applied, 10u);
    ASSERT_EQ(bulk->operation_ids.size(), 10u);
    EXPECT_EQ(batch_calls(), 0u) << "the action itself sends nothing";

    auto sent = send(bulk->operation_ids);
    ASSERT_TRUE(sent.flags.ok()) << sent.flags.error().message();
    EXPECT_EQ(*sent.flags, std::vector<bool>(10, true));
    EXPECT_EQ(sent.progress, 10u);
    EXPECT_EQ(batch_calls(), 1u);
    EXPECT_EQ(single_calls(), 0u);
    auto call = server.requests_to("users/me/messages/batchModify").front();
    auto body = nlohmann::json::parse(call.body);
    EXPECT_EQ(body["ids"].size(), 20u);
    EXPECT_EQ(body["removeLabelIds"], nlohmann::json::array({"INBOX"}));
    for (const auto& op : operations()) {
        EXPECT_EQ(op.state, SendState::Confirmed);
        EXPECT_EQ(LabelProgress::of(op).done.ids, StrList{"*"});
    }
    for (const auto& t : threads) {
        EXPECT_EQ(gmail_labels(t), (Labels{{"UNREAD"}, {"UNREAD"}}));
        for (const auto& m : stored(t).messages)
            EXPECT_FALSE(m.history_id) << "answered messages forget their history id";
    }
    EXPECT_EQ(session->sending_batches.load(), 0u);
}

TEST_F(TriageBatchTest, SmallBatchesGoOneAtATime) {
    auto threads = seed_many(5, 1);
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok());
    auto sent = send(bulk->operation_ids);
    ASSERT_TRUE(sent.flags.ok()) << sent.flags.error().message();
    EXPECT_EQ(*sent.flags, std::vector<bool>(5, true));
    EXPECT_EQ(batch_calls(), 0u);
    EXPECT_EQ(single_calls(), 5u);
    EXPECT_EQ(sent.progress, 5u);
}

TEST_F(TriageBatchTest, ARefusedCallHandsEveryOperationBackForOneAtATimeSending) {
    auto threads = seed_many(6, 1);
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok());
    server.inject(gd::Fault::http(404).on("POST", "users/me/messages/batchModify"));
    auto sent = send(bulk->operation_ids);
    ASSERT_TRUE(sent.flags.ok()) << sent.flags.error().message();
    EXPECT_EQ(*sent.flags, std::vector<bool>(6, true));
    EXPECT_EQ(batch_calls(), 1u);
    EXPECT_EQ(single_calls(), 6u);
    for (const auto& op : operations())
        EXPECT_EQ(op.state, SendState::Confirmed);
}

TEST_F(TriageBatchTest, ARateLimitRestoresTheClaimsAndStops) {
    auto threads = seed_many(6, 1);
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok());
    server.inject(gd::Fault::http(429).on("POST", "users/me/messages/batchModify"));
    auto sent = send(bulk->operation_ids, 8);
    ASSERT_TRUE(sent.flags.ok()) << sent.flags.error().message();
    EXPECT_EQ(*sent.flags, std::vector<bool>(8, true)) << "left for later, not failed";
    EXPECT_EQ(sent.progress, 0u);
    EXPECT_EQ(single_calls(), 0u);
    for (const auto& op : operations()) {
        EXPECT_EQ(op.state, SendState::Pending);
        EXPECT_FALSE(LabelProgress::of(op).dispatching);
    }
    EXPECT_TRUE(session->pending_changes.load());
    EXPECT_EQ(session->sending_batches.load(), 0u);
}

TEST_F(TriageBatchTest, ACallAppliedWithItsAnswerLostIsHeldThenReadBack) {
    auto threads = seed_many(6, 1);
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok());
    server.inject(
        gd::Fault::of(gd::Fault::Kind::AppliedThenLost).on("POST", "users/me/messages/batchModify"));
    const std::int64_t held_from = wall();
    auto sent = send(bulk->operation_ids);
    ASSERT_TRUE(sent.flags.ok()) << sent.flags.error().message();
    EXPECT_EQ(*sent.flags, std::vector<bool>(6, true));
    for (const auto& op : operations()) {
        EXPECT_EQ(op.state, SendState::OutcomeUnknown);
        auto p = LabelProgress::of(op);
        EXPECT_EQ(p.held_until, held_from + 120'000);
        ASSERT_TRUE(p.claimed);
        EXPECT_EQ(p.claimed->history.size(), 1u);
    }
    EXPECT_TRUE(session->pending_changes.load());

    manual->advance(std::chrono::minutes(2));
    server.clear_requests();
    auto rows = run(triage::send_rows(*engine, session, true));
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    for (const auto& op : operations())
        EXPECT_EQ(op.state, SendState::Confirmed);
    EXPECT_EQ(batch_calls(), 0u);
    EXPECT_EQ(single_calls(), 0u) << "Gmail had applied it: read back, nothing sent again";
    EXPECT_FALSE(session->pending_changes.load());
}

TEST_F(TriageBatchTest, ACallThatNeverReachedGmailIsSentAgainPerConversation) {
    auto threads = seed_many(6, 1);
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok());
    server.inject(gd::Fault::of(gd::Fault::Kind::Reset).on("POST", "users/me/messages/batchModify"));
    ASSERT_TRUE(send(bulk->operation_ids).flags.ok());
    for (const auto& t : threads)
        EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX", "UNREAD"}}));

    manual->advance(std::chrono::minutes(2));
    auto rows = run(triage::send_rows(*engine, session, true));
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    for (const auto& op : operations())
        EXPECT_EQ(op.state, SendState::Confirmed);
    for (const auto& t : threads)
        EXPECT_EQ(gmail_labels(t), (Labels{{"UNREAD"}}));
}

TEST_F(TriageBatchTest, OperationsThatCannotBeGroupedAreHandedBack) {
    auto threads = seed_many(7, 1);
    // The first conversation gets a second open change: both of it go one at a time.
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok());
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    ASSERT_TRUE(change(threads[0], {"STARRED"}, {}).ok());
    ASSERT_NO_FATAL_FAILURE(connect());
    auto sent = send(bulk->operation_ids);
    ASSERT_TRUE(sent.flags.ok()) << sent.flags.error().message();
    EXPECT_EQ(*sent.flags, std::vector<bool>(7, true));
    EXPECT_EQ(batch_calls(), 1u);
    auto body = nlohmann::json::parse(
        server.requests_to("users/me/messages/batchModify").front().body);
    EXPECT_EQ(body["ids"].size(), 6u);
    EXPECT_EQ(single_calls(), 1u) << "its archive, on its own";
    EXPECT_EQ(gmail_labels(threads[0]), (Labels{{"UNREAD"}}));
    EXPECT_EQ(operations().back().state, SendState::Pending) << "the star waits its turn";

    auto rows = run(triage::send_rows(*engine, session, true));
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    for (const auto& op : operations())
        EXPECT_EQ(op.state, SendState::Confirmed);
    EXPECT_EQ(gmail_labels(threads[0]), (Labels{{"STARRED", "UNREAD"}}));
}

TEST_F(TriageBatchTest, EntriesAlreadySettledMissingOrInvalid) {
    auto threads = seed_many(2, 1);
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok());
    auto ops = operations();
    Operation failed = ops[1];
    failed.state = SendState::Failed;
    ASSERT_TRUE(store->put_operation(failed).get().ok());
    Operation broken;
    broken.id = "broken";
    broken.account_id = triage_test::kAccount;
    broken.kind = parvex_model::operation::OperationKind::Labels;
    broken.payload = {{"threadId", threads[0]}};
    ASSERT_TRUE(store->put_operation(broken).get().ok());

    auto sent = send({ops[0].id, ops[1].id, "missing", "broken"});
    ASSERT_TRUE(sent.flags.ok()) << sent.flags.error().message();
    EXPECT_EQ(*sent.flags, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(sent.progress, 3u) << "confirmed, already failed and the invalid one";
    EXPECT_EQ(operations()[2].state, SendState::Failed) << "the invalid change was failed";
}

TEST_F(TriageBatchTest, AnEmptyBatchFinishesAtOnce) {
    auto sent = send({}, 4);
    ASSERT_TRUE(sent.flags.ok());
    EXPECT_EQ(*sent.flags, std::vector<bool>(4, true));
    EXPECT_EQ(sent.progress, 4u);
    EXPECT_EQ(session->sending_batches.load(), 0u);
}

TEST_F(TriageBatchTest, WithoutAConnectionTheBatchWaitsForTheBackgroundSender) {
    auto threads = seed_many(6, 1);
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok());
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    auto sent = send(bulk->operation_ids);
    ASSERT_TRUE(sent.flags.ok());
    EXPECT_EQ(*sent.flags, std::vector<bool>(6, true));
    EXPECT_TRUE(session->pending_changes.load());
    for (const auto& op : operations())
        EXPECT_EQ(op.state, SendState::Pending);
}

TEST_F(TriageBatchTest, DifferentChangesGoInSeparateRoundsAndALargeOneWaitsForTheNext) {
    auto threads = seed_many(6, 1);
    auto archived = run(triage::begin_modify_many(engine, triage_test::kAccount,
                                                  {threads[0], threads[2], threads[4]}, {},
                                                  {"INBOX"}, "Done", "Done", "done", false));
    auto starred = run(triage::begin_modify_many(engine, triage_test::kAccount,
                                                 {threads[1], threads[3], threads[5]},
                                                 {"STARRED"}, {}, "Starred", "Starred",
                                                 "starred", false));
    ASSERT_TRUE(archived.ok() && starred.ok());
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(archived->operation_ids[i]);
        ids.push_back(starred->operation_ids[i]);
    }
    auto sent = send(ids);
    ASSERT_TRUE(sent.flags.ok()) << sent.flags.error().message();
    auto calls = server.requests_to("users/me/messages/batchModify");
    ASSERT_EQ(calls.size(), 2u);
    auto first = nlohmann::json::parse(calls[0].body);
    auto second = nlohmann::json::parse(calls[1].body);
    EXPECT_EQ(first["removeLabelIds"], nlohmann::json::array({"INBOX"}));
    EXPECT_EQ(first["ids"].size(), 3u);
    EXPECT_EQ(second["addLabelIds"], nlohmann::json::array({"STARRED"}));
    EXPECT_EQ(second["ids"].size(), 3u);
    EXPECT_EQ(single_calls(), 0u);
}

TEST_F(TriageBatchTest, AtMostAThousandMessagesGoInOneCall) {
    // Three conversations of 400 messages: two fit a call, the third waits for the next round.
    std::vector<std::string> threads;
    for (int i = 0; i < 3; ++i)
        threads.push_back(seed("Long " + std::to_string(i), 400));
    for (int i = 0; i < 3; ++i)
        threads.push_back(seed("Short " + std::to_string(i), 1));
    for (const auto& t : threads)
        load(t);
    auto bulk = archive(threads);
    ASSERT_TRUE(bulk.ok()) << bulk.error().message();
    auto sent = send(bulk->operation_ids);
    ASSERT_TRUE(sent.flags.ok()) << sent.flags.error().message();
    auto calls = server.requests_to("users/me/messages/batchModify");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(calls[0].body)["ids"].size(), 800u)
        << "the third long one would pass 1000: it and all after it wait";
    EXPECT_EQ(nlohmann::json::parse(calls[1].body)["ids"].size(), 403u);
    for (const auto& op : operations())
        EXPECT_EQ(op.state, SendState::Confirmed);
}

TEST_F(TriageBatchTest, TheBackgroundSenderWaitsWhileABatchIsSent) {
    auto threads = seed_many(1, 1);
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    ASSERT_TRUE(change(threads[0], {}, {"INBOX"}).ok());
    ASSERT_NO_FATAL_FAILURE(connect());
    {
        auto batch = session->begin_sending_batch();
        triage::start_sending_pending(engine, session);
        EXPECT_TRUE(session->sender_slot->try_lock().has_value()) << "no sender was started";
        auto rows = run(triage::send_rows(*engine, session, true));
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(only_operation().state, SendState::Pending) << "a running sender stops too";
    }
    session->pending_changes.store(false);
    triage::start_sending_pending(engine, session);
    EXPECT_TRUE(session->sender_slot->try_lock().has_value()) << "nothing waits: no sender";
    session->pending_changes.store(true);
    triage::start_sending_pending(engine, session);
    ASSERT_TRUE(eventually([&] { return !session->pending_changes.load(); }));
    EXPECT_EQ(only_operation().state, SendState::Confirmed);
}

}  // namespace triage_batch_test
