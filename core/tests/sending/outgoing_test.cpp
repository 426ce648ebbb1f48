// Replies held or being sent, shown inside their conversation.
#include "support.hpp"

#include <parvex_model/send_state.hpp>
#include <parvex_store/mailbox.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sending_outgoing_test {

using namespace parvex_core;
using namespace parvex_core::testing;
using delivery::Outgoing;

struct OutgoingTest : SendingFixture {
    std::string thread;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SendingFixture::SetUp());
        thread = thread_of(add("Question"));
        ASSERT_FALSE(thread.empty()) << "cannot add the conversation";
        sync_until_caught_up();
    }
    Draft reply(const std::string& id, std::int64_t updated_at) {
        auto d = plain_draft(id, "ann@example.org", "Re: Question", "Answer " + id);
        d.thread_id = thread;
        d.updated_at = updated_at;
        return d;
    }
    std::vector<Outgoing> outgoing() {
        auto r = run(delivery::thread_with_outgoing(*engine, account(), thread));
        EXPECT_TRUE(r.ok());
        if (!r.ok() || !*r)
            return {};
        return (*r)->second;
    }
    void sending_op(const Draft& d, std::optional<std::int64_t> attempted_at,
                    SendState state = SendState::Sending) {
        parvex_model::send_state::SendAttempt attempt;
        attempt.draft = d;
        attempt.attempted_at = attempted_at;
        attempt.submission_token = "token";
        Operation op;
        op.id = "op-" + d.id;
        op.account_id = account();
        op.kind = parvex_model::operation::OperationKind::Send;
        op.state = state;
        op.draft_id = d.id;
        op.message_id = "<" + d.id + "@parvex.invalid>";
        op.payload = attempt.encode();
        ASSERT_TRUE(store->blocking_atomic([op](parvex_store::Connection& db) {
                             return parvex_store::operations::put_operation(db, op);
                         }).ok());
    }
};

TEST_F(OutgoingTest, AHeldReplyShowsUntilItGoesAndThenAsSending) {
    set_prefs(20);
    auto d = reply("held", 5000);
    d.from = "  ";
    d.cc = "   ";
    attach(d, "plan.pdf", "%PDF");
    save_draft(d);
    auto queued = queue("held");
    ASSERT_TRUE(queued.ok());
    auto shown = outgoing();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].sending);
    EXPECT_EQ(shown[0].undo_until, std::optional<std::int64_t>(queued->at));
    EXPECT_EQ(shown[0].from, "Me");
    EXPECT_EQ(shown[0].email, "user@example.com");
    EXPECT_FALSE(shown[0].cc);
    EXPECT_EQ(shown[0].attachments, (std::vector<std::string>{"plan.pdf"}));
    EXPECT_EQ(shown[0].date, 5000);

    ASSERT_TRUE(run(parvex_store::co_call(store->claim_scheduled(account(), "held", queued->at))).ok());
    shown = outgoing();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].sending);
    EXPECT_FALSE(shown[0].undo_until);

    // With its send operation under way as well, it still shows once.
    sending_op(d, 1);
    EXPECT_EQ(outgoing().size(), 1u);
}

TEST_F(OutgoingTest, OnlyHeldAndSendingRepliesOfThisConversationShow) {
    set_prefs(20);
    auto later = reply("later", 10);
    save_draft(later);
    ASSERT_TRUE(schedule_at("later", clock->wall() + 60'000).ok());
    auto failed = reply("failed", 20);
    save_draft(failed);
    put_entry({account(), "failed", 0, ScheduledKind::UndoSend, ScheduledState::Failed,
               std::nullopt});
    auto elsewhere = reply("elsewhere", 30);
    elsewhere.thread_id = "another-thread";
    save_draft(elsewhere);
    ASSERT_TRUE(queue("elsewhere").ok());
    auto now_sent = reply("now", 40);
    sending_op(now_sent, 7000);  // a send started at once, without an entry
    auto no_time = reply("no-time", 6000);
    sending_op(no_time, std::nullopt);
    auto confirmed = reply("confirmed", 50);
    save_draft(confirmed);
    ASSERT_TRUE(queue("confirmed").ok());
    sending_op(confirmed, 1);
    auto c = send_op("confirmed");
    ASSERT_TRUE(c) << "the send of \"confirmed\" is not stored";
    c->state = SendState::Confirmed;
    c->payload = parvex_model::send_state::SentPayload{confirmed, {"m", "t"}, 1, true}.encode();
    auto put = store->blocking_atomic([&](parvex_store::Connection& db) {
        return parvex_store::operations::put_operation(db, *c);
    });
    ASSERT_TRUE(put.ok()) << put.error().message();

    auto shown = outgoing();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].draft_id, "no-time");  // dated by its draft: 6000
    EXPECT_EQ(shown[1].draft_id, "now");      // dated by its attempt: 7000
    EXPECT_TRUE(shown[0].sending);

    auto missing = run(delivery::thread_with_outgoing(*engine, account(), "not-stored"));
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);
}

}  // namespace sending_outgoing_test
