// Handing drafts to delivery over the WebSocket: send now with undo, send later, cancel, and
// every parameter refusal.
#include <parvex_core/splits/frames.hpp>
#include <parvex_store/scheduled.hpp>

#include "compose_files_support.hpp"

namespace compose_delivery {

using namespace parvex_rpc::compose_testing;
using parvex_model::operation::ScheduledKind;
using parvex_model::operation::ScheduledSend;
using parvex_model::operation::ScheduledState;

struct DeliveryTest : ComposeServerFixture {
    nlohmann::json version_params(const parvex_model::draft::Draft& d,
                                  const std::string& account = kDemo) {
        return {{"accountId", account}, {"draftId", d.id}, {"expectedUpdatedAt", d.updated_at}};
    }
    void put_entry(const std::string& draft_id, ScheduledKind kind, ScheduledState state) {
        ScheduledSend entry{kDemo, draft_id, engine->now() + 3'600'000, kind, state, {}};
        auto saved = run_task(rt, parvex_store::co_call(engine->store().save_scheduled(entry)));
        ASSERT_TRUE(saved.ok());
    }
    std::optional<std::pair<std::string, std::string>> expired_notice() {
        auto body = [](parvex_store::Connection& db) {
            return parvex_store::scheduled::expired_schedule_notice(db, kDemo);
        };
        auto read = run_task(rt, parvex_store::co_read(engine->store(), std::move(body)));
        EXPECT_TRUE(read.ok());
        return read.ok() ? *read : std::nullopt;
    }
};

TEST_F(DeliveryTest, SendNowQueuesAnUndoSendEntryAndUndoGivesTheDraftBack) {
    auto draft = make_draft(kDemo);
    const auto before = shared->revision();
    const auto now = engine->now();
    auto queued = call("delivery.queue", version_params(draft));
    ASSERT_EQ(code(queued), 0) << queued.dump();
    EXPECT_EQ(queued["result"], (nlohmann::json{{"accountId", kDemo},
                                               {"revision", queued["result"]["revision"]},
                                               {"ok", true}}));
    EXPECT_GT(queued["result"]["revision"].get<std::uint64_t>(), before);
    auto entry = schedule_of(kDemo, draft.id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, ScheduledKind::UndoSend);
    EXPECT_EQ(entry->state, ScheduledState::Scheduled);
    EXPECT_GE(entry->at, now + 10'000);  // the default undo-send delay

    // Queued twice: refused, nothing changed.
    auto again = call("delivery.queue", version_params(draft));
    EXPECT_EQ(code(again), -32000);
    EXPECT_EQ(message(again), "This draft is already queued for delivery.");

    // While it waits the draft cannot be edited.
    auto attach = call("draft.attach", {{"accountId", kDemo},
                                        {"draftId", draft.id},
                                        {"expectedUpdatedAt", stored_draft(kDemo, draft.id)->updated_at},
                                        {"paths", nlohmann::json::array()}});
    EXPECT_EQ(message(attach), "Cancel the scheduled delivery before editing this draft.");

    auto undone = call("delivery.undo", {{"accountId", kDemo}, {"draftId", draft.id},
                                         {"noticeId", std::string(64, 'n')}});
    ASSERT_EQ(code(undone), 0) << undone.dump();
    EXPECT_EQ(undone["result"]["accountId"], kDemo);
    EXPECT_EQ(undone["result"]["draft"]["id"], draft.id);
    EXPECT_EQ(undone["result"]["draft"]["updatedAt"], stored_draft(kDemo, draft.id)->updated_at);
    EXPECT_FALSE(schedule_of(kDemo, draft.id));

    // A second undo finds nothing to take back: an answer without a draft.
    auto twice = call("delivery.undo", {{"accountId", kDemo}, {"draftId", draft.id}});
    ASSERT_EQ(code(twice), 0);
    EXPECT_TRUE(twice["result"]["draft"].is_null());
}

TEST_F(DeliveryTest, WithoutAnUndoDelayTheSendIsDueAtOnceAndTheWorkerIsWoken) {
    std::function<parvex_store::StoreResult<void>(parvex_model::preferences::MailPreferences&)>
        no_delay = [](parvex_model::preferences::MailPreferences& p) -> parvex_store::StoreResult<void> {
        p.undo_send_seconds = 0;
        return {};
    };
    ASSERT_TRUE(run_task(rt, engine->update_preferences<void>(kDemo, no_delay)).ok());
    (void)engine->take_wake_request();
    auto draft = make_draft(kDemo);
    const auto before = engine->now();
    auto queued = call("delivery.queue", version_params(draft));
    ASSERT_EQ(code(queued), 0) << queued.dump();
    EXPECT_EQ(queued["result"]["ok"], true);
    auto entry = schedule_of(kDemo, draft.id);
    ASSERT_TRUE(entry);
    EXPECT_GE(entry->at, before);
    EXPECT_LE(entry->at, engine->now());
    EXPECT_TRUE(engine->take_wake_request());
}

TEST_F(DeliveryTest, ScheduleStoresASendLaterEntryAndCancelRemovesIt) {
    auto draft = make_draft(kDemo);
    const std::int64_t at = engine->now() + 86'400'000;
    auto params = version_params(draft);
    params["at"] = at;
    const auto before = shared->revision();
    auto scheduled = call("delivery.schedule", params);
    ASSERT_EQ(code(scheduled), 0) << scheduled.dump();
    EXPECT_EQ(scheduled["result"]["accountId"], kDemo);
    EXPECT_EQ(scheduled["result"].size(), 2U);
    // The answer carries the revision as it stands; the announced change raises it later.
    EXPECT_GE(scheduled["result"]["revision"].get<std::uint64_t>(), before);
    auto entry = schedule_of(kDemo, draft.id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, ScheduledKind::SendLater);
    EXPECT_EQ(entry->at, at);

    // Undo takes back only undo-send entries.
    auto undo = call("delivery.undo", {{"accountId", kDemo}, {"draftId", draft.id}});
    ASSERT_EQ(code(undo), 0);
    EXPECT_TRUE(undo["result"]["draft"].is_null());
    EXPECT_TRUE(schedule_of(kDemo, draft.id));

    auto cancelled = call("delivery.cancel", {{"accountId", kDemo}, {"draftId", draft.id}});
    ASSERT_EQ(code(cancelled), 0) << cancelled.dump();
    EXPECT_EQ(cancelled["result"]["accountId"], kDemo);
    EXPECT_FALSE(schedule_of(kDemo, draft.id));
    EXPECT_TRUE(stored_draft(kDemo, draft.id));

    auto gone = call("delivery.cancel", {{"accountId", kDemo}, {"draftId", draft.id}});
    EXPECT_EQ(code(gone), -32000);
    EXPECT_EQ(message(gone), "This message is no longer scheduled. Check Sent and Drafts.");
}

TEST_F(DeliveryTest, CancelAndUndoFollowTheEntryRules) {
    struct Case {
        ScheduledKind kind;
        ScheduledState state;
        bool cancel_removes;
        bool undo_removes;
    };
    const Case cases[] = {
        {ScheduledKind::SendLater, ScheduledState::Failed, true, false},
        {ScheduledKind::SendLater, ScheduledState::Sending, false, false},
        {ScheduledKind::UndoSend, ScheduledState::Scheduled, true, true},
        {ScheduledKind::UndoSend, ScheduledState::Sending, false, false},
        {ScheduledKind::UndoSend, ScheduledState::OutcomeUnknown, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(parvex_model::operation::wire_name(c.kind)) + " " +
                     std::string(parvex_model::operation::wire_name(c.state)));
        auto draft = make_draft(kDemo);
        put_entry(draft.id, c.kind, c.state);
        auto undo = call("delivery.undo", {{"accountId", kDemo}, {"draftId", draft.id}});
        ASSERT_EQ(code(undo), 0);
        EXPECT_EQ(undo["result"]["draft"].is_null(), !c.undo_removes);
        if (!c.undo_removes) {
            auto cancel = call("delivery.cancel", {{"accountId", kDemo}, {"draftId", draft.id}});
            if (c.cancel_removes) {
                EXPECT_EQ(code(cancel), 0) << cancel.dump();
            } else {
                EXPECT_EQ(message(cancel), "Delivery has started and cannot be cancelled.");
            }
        }
        EXPECT_EQ(schedule_of(kDemo, draft.id).has_value(), !c.cancel_removes);
    }
}

TEST_F(DeliveryTest, ScheduleInThePastLeavesANoticeThatALaterScheduleClears) {
    auto draft = make_draft(kDemo);
    for (std::int64_t at : {engine->now() - 1, std::int64_t{-5}}) {
        auto params = version_params(draft);
        params["at"] = at;
        auto past = call("delivery.schedule", params);
        EXPECT_EQ(code(past), -32602);
        EXPECT_EQ(message(past), "Choose a future date and time.");
        EXPECT_FALSE(schedule_of(kDemo, draft.id));
        EXPECT_TRUE(expired_notice());
    }
    auto params = version_params(draft);
    params["at"] = engine->now() + 3'600'000;
    ASSERT_EQ(code(call("delivery.schedule", params)), 0);
    EXPECT_FALSE(expired_notice());
}

TEST_F(DeliveryTest, DraftsThatCannotBeSentAreRefusedWithTheMethodsOwnWords) {
    auto bad_to = make_draft(kDemo, "not an address <<<");
    auto blank = make_draft(kDemo, "a@b.example", "   ");
    auto queue_bad = call("delivery.queue", version_params(bad_to));
    EXPECT_EQ(message(queue_bad), "Enter valid To, Cc, and Bcc addresses first.");
    auto later = version_params(bad_to);
    later["at"] = engine->now() + 3'600'000;
    EXPECT_EQ(message(call("delivery.schedule", later)),
              "Enter valid To, Cc, and Bcc addresses before scheduling.");
    EXPECT_EQ(message(call("delivery.queue", version_params(blank))),
              "Write a message or attach a file first.");
    EXPECT_FALSE(schedule_of(kDemo, bad_to.id));
    EXPECT_FALSE(schedule_of(kDemo, blank.id));
}

TEST_F(DeliveryTest, AnotherListedAccountsDraftIsQueuedUnderThatAccount) {
    auto draft = make_draft(kDemo2);
    auto queued = call("delivery.queue", version_params(draft, kDemo2));
    ASSERT_EQ(code(queued), 0) << queued.dump();
    EXPECT_EQ(queued["result"]["accountId"], kDemo2);
    EXPECT_TRUE(schedule_of(kDemo2, draft.id));
}

TEST_F(DeliveryTest, ParameterRefusals) {
    auto draft = make_draft(kDemo);
    const std::int64_t v = draft.updated_at;
    const std::int64_t later = engine->now() + 3'600'000;
    const std::string d = draft.id;
    struct Case {
        const char* method;
        nlohmann::json params;
        std::int64_t code;
        std::string message;
    };
    const std::string invalid = "Invalid RPC parameters.";
    const Case cases[] = {
        {"delivery.queue", nlohmann::json::array(), -32602, invalid},
        {"delivery.queue", {{"accountId", kDemo}}, -32602, invalid},
        {"delivery.queue", {{"accountId", kDemo}, {"draftId", d}, {"extra", 1}}, -32602, invalid},
        {"delivery.queue", {{"accountId", kDemo}, {"draftId", 7}}, -32602, invalid},
        {"delivery.queue", {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", "1"}},
         -32602, invalid},
        {"delivery.queue", {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", 1.5}},
         -32602, invalid},
        {"delivery.queue", {{"accountId", kDemo}, {"draftId", d}}, -32602,
         "expectedUpdatedAt is required."},
        {"delivery.queue", {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", nullptr}},
         -32602, "expectedUpdatedAt is required."},
        {"delivery.queue", {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", -1}},
         -32602, invalid},
        {"delivery.queue", {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", v + 1}},
         -32009, "Draft changed. Reload it before saving."},
        {"delivery.queue", {{"accountId", kDemo}, {"draftId", "nope"}, {"expectedUpdatedAt", v}},
         -32004, "Draft not found."},
        {"delivery.queue",
         {{"accountId", kDemo}, {"draftId", std::string(1025, 'x')}, {"expectedUpdatedAt", v}},
         -32602, invalid},
        {"delivery.queue",
         {{"accountId", kDemo}, {"draftId", std::string("a\0b", 3)}, {"expectedUpdatedAt", v}},
         -32602, invalid},
        {"delivery.queue", {{"accountId", "elsewhere"}, {"draftId", d}, {"expectedUpdatedAt", v}},
         -32001, "Account changed. Refresh the mailbox."},
        {"delivery.queue",
         {{"accountId", std::string(513, 'a')}, {"draftId", d}, {"expectedUpdatedAt", v}}, -32602,
         invalid},
        {"delivery.schedule", {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", v}},
         -32602, "Choose a future date and time."},
        {"delivery.schedule",
         {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", v}, {"at", nullptr}}, -32602,
         "Choose a future date and time."},
        // A stale version answers before the missing time.
        {"delivery.schedule",
         {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", v - 1}, {"at", nullptr}},
         -32009, "Draft changed. Reload it before saving."},
        {"delivery.schedule",
         {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", v}, {"at", "tomorrow"}},
         -32602, invalid},
        {"delivery.schedule",
         {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", v}, {"at", 1e30}}, -32602,
         invalid},
        {"delivery.schedule",
         {{"accountId", kDemo}, {"draftId", d}, {"at", later}, {"when", later}}, -32602, invalid},
        {"delivery.cancel", {{"accountId", kDemo}}, -32602, invalid},
        {"delivery.cancel", {{"accountId", kDemo}, {"draftId", d}, {"expectedUpdatedAt", v}},
         -32602, invalid},
        {"delivery.cancel", {{"accountId", kDemo}, {"draftId", std::string(1025, 'x')}}, -32602,
         invalid},
        {"delivery.cancel", {{"accountId", kDemo}, {"draftId", ""}}, -32000,
         "This message is no longer scheduled. Check Sent and Drafts."},
        {"delivery.cancel", {{"accountId", "elsewhere"}, {"draftId", d}}, -32001,
         "Account changed. Refresh the mailbox."},
        {"delivery.undo", {{"accountId", kDemo}, {"draftId", d}, {"noticeId", std::string(65, 'n')}},
         -32602, invalid},
        {"delivery.undo", {{"accountId", kDemo}, {"draftId", d}, {"noticeId", 5}}, -32602, invalid},
        {"delivery.undo", {{"accountId", kDemo}, {"draftId", std::string("a\0b", 3)}}, -32602,
         invalid},
        {"delivery.undo", {{"draftId", d}}, -32602, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
        auto answer = call(c.method, c.params);
        EXPECT_EQ(code(answer), c.code) << answer.dump();
        EXPECT_EQ(message(answer), c.message);
    }
    EXPECT_FALSE(schedule_of(kDemo, d));
}

}  // namespace compose_delivery
