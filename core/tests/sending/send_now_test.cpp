// Sending one draft: the checks, the single request, the outcome recorded, and the sent copy.
#include "support.hpp"

#include <parvex_model/send_state.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sending_send_now_test {

using namespace parvex_core;
using namespace parvex_core::testing;
using delivery::SendResult;
using gd::Fault;
using K = SendResult::Kind;

struct SendNowTest : SendingFixture {
    EngineResult<SendResult> send(const std::string& draft_id,
                                  const std::string& account_id = std::string(kAccount)) {
        return run(delivery::send_draft_inner(engine, account_id, draft_id));
    }
    void expect(const EngineResult<SendResult>& r, K kind, const std::string& text) {
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(r->kind, kind) << r->text;
        EXPECT_EQ(r->text, text);
    }
};

TEST_F(SendNowTest, AQueuedDraftIsDeliveredOnceWithItsTokenAndKeptAsTheSentCopy) {
    set_prefs(0);
    auto d = plain_draft("d1");
    attach(d, "notes.pdf", "%PDF-1.4 tiny");
    save_draft(d);
    auto queued = queue("d1");
    ASSERT_TRUE(queued.ok()) << queued.error().message();
    EXPECT_EQ(queued->kind, ScheduledKind::UndoSend);
    EXPECT_EQ(queued->at, clock->wall());

    tick();
    auto requests = sends();
    ASSERT_EQ(requests.size(), 1u);
    const std::string raw = logged_raw(requests[0]);
    const auto token = raw_header(raw, "X-Submission-Token");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 36u);
    auto op = send_op("d1");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->state, SendState::Confirmed);
    ASSERT_TRUE(op->message_id);
    EXPECT_EQ(raw_header(raw, "Message-ID"), *op->message_id);
    EXPECT_TRUE(op->message_id->ends_with("@parvex.invalid>"));
    auto sent = parvex_model::send_state::SentPayload::decode(op->payload);
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent->cache_applied, std::optional<bool>(true));

    EXPECT_FALSE(draft("d1"));
    EXPECT_FALSE(entry("d1"));
    // The tick's sync turn has since read the message back from Gmail.
    auto thread = stored(sent->receipt.thread_id);
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread->messages.size(), 1u);
    EXPECT_EQ(thread->messages[0].id, sent->receipt.id);

    auto told = notices();
    auto has = [&](const std::string& text) {
        return std::any_of(told.begin(), told.end(), [&](const auto& n) { return n.first == text; });
    };
    EXPECT_TRUE(has("Sending\u2026"));
    EXPECT_TRUE(has("Message sent"));

    tick();
    EXPECT_EQ(sends().size(), 1u);
    EXPECT_EQ(sent_in_gmail().size(), 1u);
}

TEST_F(SendNowTest, AnAcceptedSendIsKeptAsTheSentCopyOfItsConversation) {
    auto d = plain_draft("d1", "ann@example.org", "", "A short note to Ann.");
    d.cc = "carl@example.org";
    attach(d, "notes.pdf", "%PDF-1.4 tiny");
    save_draft(d);
    auto r = send("d1");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->kind, K::Sent) << r->text;
    auto op = send_op("d1");
    ASSERT_TRUE(op);
    auto thread = stored(r->thread_id);
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->subject, "(No subject)");
    EXPECT_EQ(thread->snippet, "A short note to Ann.");
    EXPECT_EQ(thread->labels, (parvex_model::mail::LabelIds{"SENT"}));
    ASSERT_EQ(thread->messages.size(), 1u);
    const auto& m = thread->messages[0];
    EXPECT_EQ(m.id, r->message_id);
    EXPECT_EQ(m.from, "Me");
    EXPECT_EQ(m.email, "user@example.com");
    EXPECT_EQ(m.cc, std::optional<std::string>("carl@example.org"));
    EXPECT_EQ(m.message_id, op->message_id);
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].name, "notes.pdf");
    EXPECT_EQ(m.attachments[0].message_id, r->message_id);
    EXPECT_EQ(m.attachments[0].local_id, std::optional<std::string>(d.attachments->at(0).id));
    EXPECT_FALSE(m.attachments[0].embedded);

    // Confirming the same send again changes nothing; a draft edited since the send stays.
    auto edited = d;
    edited.body = "Edited after sending.";
    save_draft(edited);
    auto sent = parvex_model::send_state::SentPayload::decode(op->payload);
    ASSERT_TRUE(sent.ok());
    auto again = run(delivery::confirm_send(*engine, account(), "user@example.com", sent->sent_at,
                                            *op, d, sent->receipt));
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(stored(r->thread_id)->messages.size(), 1u);
    EXPECT_TRUE(draft("d1"));
}

TEST_F(SendNowTest, TheSnippetOfASentCopyIsCutAtCharactersNotBytes) {
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += "é";  // two bytes each
    save_draft(plain_draft("long", "ann@example.org", "Accents", body));
    auto r = send("long");
    ASSERT_TRUE(r.ok());
    auto thread = stored(r->thread_id);
    ASSERT_TRUE(thread);
    EXPECT_EQ(parvex_model::unicode_text::char_count(thread->snippet), 150u);
}

TEST_F(SendNowTest, RefusalsKeepTheDraftAndSendNothing) {
    struct Case {
        std::string name;
        Draft draft;
        std::string text;
    };
    auto blank_to = plain_draft("blank-to", "   ");
    blank_to.cc = " ";
    auto bad_to = plain_draft("bad-to", "not an address");
    auto empty = plain_draft("empty", "ann@example.org", "Subject", "  \n ");
    auto alias = plain_draft("alias");
    alias.from = "someone-else@example.com";
    auto missing_blob = plain_draft("missing-blob");
    missing_blob.attachments = std::vector<DraftAttachment>{{"nowhere", "gone.pdf", 3, "application/pdf"}};
    const std::vector<Case> cases = {
        {"blank recipients", blank_to, std::string(delivery::kInvalidRecipientsText)},
        {"unreadable recipient", bad_to, std::string(delivery::kInvalidRecipientsText)},
        {"nothing to send", empty, std::string(delivery::kNoContentText)},
        {"unverified From", alias, std::string(delivery::kNotAliasText)},
        {"missing attachment bytes", missing_blob,
         "Attachment \u201cgone.pdf\u201d is unavailable. Remove it and attach it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        save_draft(c.draft);
        expect(send(c.draft.id), K::Refused, c.text);
        EXPECT_TRUE(draft(c.draft.id));
        EXPECT_FALSE(send_op(c.draft.id));
    }
    expect(send("never-stored"), K::Refused, std::string(delivery::kDraftGoneText));
    EXPECT_TRUE(sends().empty());
}

TEST_F(SendNowTest, TheFromAddressIsCheckedAgainstGmailOnlyWhenItIsNotTheMailbox) {
    server.set_send_as(nlohmann::json::array(
        {{{"sendAsEmail", "user@example.com"}, {"isPrimary", true}, {"verificationStatus", "accepted"}},
         {{"sendAsEmail", "Alias@Example.com"}, {"verificationStatus", "accepted"}}}));
    auto own = plain_draft("own");
    own.from = "USER@example.com";
    save_draft(own);
    expect(send("own"), K::Sent, "");
    EXPECT_TRUE(server.requests_to("users/me/settings/sendAs").empty());

    auto alias = plain_draft("alias");
    alias.from = "  alias@EXAMPLE.com ";
    save_draft(alias);
    expect(send("alias"), K::Sent, "");
    EXPECT_EQ(server.requests_to("users/me/settings/sendAs").size(), 1u);
}

TEST_F(SendNowTest, ARetryAfterAFailureReusesTheOperationAndMessageIdWithANewToken) {
    save_draft(plain_draft("d1"));
    server.inject(Fault::http(400).on("POST", "users/me/messages/send"));
    auto first = send("d1");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->kind, K::Failed);
    EXPECT_TRUE(first->text.starts_with("Send failed. Draft kept. ")) << first->text;
    auto failed = send_op("d1");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->state, SendState::Failed);

    expect(send("d1"), K::Sent, "");
    auto confirmed = send_op("d1");
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->id, failed->id);
    EXPECT_EQ(confirmed->message_id, failed->message_id);
    auto requests = sends();
    ASSERT_EQ(requests.size(), 2u);
    const auto a = logged_raw(requests[0]);
    const auto b = logged_raw(requests[1]);
    EXPECT_EQ(raw_header(a, "Message-ID"), raw_header(b, "Message-ID"));
    EXPECT_NE(raw_header(a, "X-Submission-Token"), raw_header(b, "X-Submission-Token"));
}

TEST_F(SendNowTest, AnAnswerThatMayHaveBeenAppliedIsUnknownAndNeverResent) {
    struct Case {
        std::string name;
        Fault fault;
        K kind;
    };
    const std::vector<Case> cases = {
        {"server error", Fault::http(503), K::OutcomeUnknown},
        {"applied, then the answer lost", Fault::of(Fault::Kind::AppliedThenLost), K::OutcomeUnknown},
        {"authentication refused", Fault::http(401), K::Failed},
        {"request refused", Fault::http(400), K::Failed},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "d" + std::to_string(n++);
        save_draft(plain_draft(id));
        auto fault = c.fault;
        server.inject(fault.on("POST", "users/me/messages/send"));
        auto r = send(id);
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(r->kind, c.kind) << r->text;
        auto op = send_op(id);
        ASSERT_TRUE(op);
        if (c.kind == K::OutcomeUnknown) {
            EXPECT_EQ(r->text, delivery::kOutcomeUnknownText);
            EXPECT_EQ(op->state, SendState::OutcomeUnknown);
            const auto before = sends().size();
            expect(send(id), K::Refused,
                   std::string(parvex_model::send_state::kOutcomeUnknown));
            EXPECT_EQ(sends().size(), before);
        } else {
            EXPECT_EQ(op->state, SendState::Failed);
        }
        EXPECT_TRUE(draft(id));
    }
}

TEST_F(SendNowTest, ASentDraftIsRefusedUnlessItsContentChanged) {
    save_draft(plain_draft("d1"));
    expect(send("d1"), K::Sent, "");
    const auto first = send_op("d1");
    ASSERT_TRUE(first);

    save_draft(plain_draft("d1"));  // the same content stored again under the same id
    expect(send("d1"), K::Refused, std::string(parvex_model::send_state::kAlreadySent));

    save_draft(plain_draft("d1", "ann@example.org", "Hello", "Hi Ann, once more."));
    expect(send("d1"), K::Sent, "");
    const auto second = send_op("d1");
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, first->id);
    EXPECT_NE(second->message_id, first->message_id);
    for (const auto& op : operations()) {
        if (op.id == first->id) {
            EXPECT_FALSE(op.draft_id);
        }
    }
    EXPECT_EQ(sends().size(), 2u);
}

TEST_F(SendNowTest, ALinkedDraftIsSentAsItsGmailDraftWhileGmailHasItUnchanged) {
    const std::string raw =
        "To: ann@example.org\r\nSubject: Hello\r\nContent-Type: text/plain\r\n\r\nHi Ann.\r\n";
    auto created = server.call("POST", "drafts",
                               {{"message", {{"raw", parvex_mime::base64::encode_url(raw)}}}});
    ASSERT_TRUE(created.ok());
    const std::string remote = created->second["id"];
    const std::string remote_message = created->second["message"]["id"];
    auto d = plain_draft("linked");
    save_draft(d);
    parvex_model::draft_sync::DraftSyncState state;
    state.links.push_back({"linked", remote, remote_message, d});
    ASSERT_TRUE(store->blocking_atomic([state](parvex_store::Connection& db) {
                         return parvex_store::draft_sync::save_draft_sync_state(db, kAccount, state);
                     }).ok());

    expect(send("linked"), K::Sent, "");
    ASSERT_EQ(server.requests_to("users/me/drafts/send").size(), 1u);
    EXPECT_TRUE(server.requests_to("users/me/messages/send").empty());
    EXPECT_TRUE(server.draft_ids().empty());

    // A draft changed in Gmail since the last sync is refused.
    auto again = server.call("POST", "drafts",
                             {{"message", {{"raw", parvex_mime::base64::encode_url(raw)}}}});
    ASSERT_TRUE(again.ok());
    auto d2 = plain_draft("linked-2");
    save_draft(d2);
    state.links = {{"linked-2", again->second["id"], "an-older-message", d2}};
    ASSERT_TRUE(store->blocking_atomic([state](parvex_store::Connection& db) {
                         return parvex_store::draft_sync::save_draft_sync_state(db, kAccount, state);
                     }).ok());
    expect(send("linked-2"), K::Refused, std::string(delivery::kChangedInGmailText));

    // A draft waiting for its upload is refused with the syncing texts.
    auto d3 = plain_draft("pending");
    save_draft(d3);
    state.links.clear();
    state.pending = {{"pending", std::nullopt, "token", d3}};
    ASSERT_TRUE(store->blocking_atomic([state](parvex_store::Connection& db) {
                         return parvex_store::draft_sync::save_draft_sync_state(db, kAccount, state);
                     }).ok());
    expect(send("pending"), K::Refused, std::string(delivery::kSyncOffText));
    set_prefs(10, true);
    expect(send("pending"), K::Refused, std::string(delivery::kStillSyncingText));
}

TEST_F(SendNowTest, AHeaderThatCannotBeWrittenFailsWithTheBuildersTextOnly) {
    save_draft(plain_draft("d1", "ann@example.org", "Line\r\nBcc: evil@example.org"));
    auto r = send("d1");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, K::Failed);
    EXPECT_FALSE(r->text.starts_with("Send failed.")) << r->text;
    EXPECT_TRUE(sends().empty());
    EXPECT_FALSE(send_op("d1"));
}

struct DemoSendTest : SendNowTest {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SendNowTest::SetUp());
        ASSERT_TRUE(store->blocking_atomic([](parvex_store::Connection& db) {
                             return parvex_store::ensure_account(db, kDemoAccount, "me@demo.invalid",
                                                                 "demo");
                         }).ok());
        ASSERT_TRUE(install(std::string(kDemoAccount), "me@demo.invalid", "demo"));
    }
};

TEST_F(DemoSendTest, TheDemoMailboxAnswersFromItsQueue) {
    const std::string demo(kDemoAccount);
    save_draft(plain_draft("ok"), demo);
    auto r = send("ok", demo);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, K::Sent);
    EXPECT_TRUE(r->message_id.starts_with("sent-"));
    EXPECT_EQ(r->thread_id, r->message_id);

    save_draft(plain_draft("refused"), demo);
    engine->queue_demo_delivery(engine::DemoDelivery::Refuse);
    expect(send("refused", demo), K::Failed,
           "Send failed. Draft kept. The demo mailbox refused this message.");

    save_draft(plain_draft("lost"), demo);
    engine->queue_demo_delivery(engine::DemoDelivery::Unconfirmed);
    expect(send("lost", demo), K::OutcomeUnknown, std::string(delivery::kOutcomeUnknownText));
    EXPECT_TRUE(server.requests().empty() ||
                server.requests_to("users/me/settings/sendAs").empty());
}

TEST_F(SendNowTest, NotSentWordsTheFailure) {
    using parvex_gmail::GmailError;
    using parvex_gmail::GmailErrorKind;
    auto stopped = GmailError::make(GmailErrorKind::Stopped);
    auto stopped_sent = stopped;
    stopped_sent.maybe_sent = true;
    auto limited = GmailError::make(GmailErrorKind::Quota);
    limited.status = 429;
    auto daily = limited;
    daily.daily_limit = true;
    struct Case {
        GmailError error;
        K kind;
    };
    const std::vector<Case> cases = {{stopped, K::Stopped},
                                     {stopped_sent, K::Failed},
                                     {limited, K::RateLimited},
                                     {daily, K::Failed},
                                     {GmailError::make(GmailErrorKind::Server), K::Failed}};
    for (const auto& c : cases) {
        auto r = delivery::not_sent(c.error);
        EXPECT_EQ(r.kind, c.kind) << c.error.message;
        if (c.kind == K::Stopped)
            EXPECT_EQ(r.text, delivery::kStoppedText);
        else
            EXPECT_EQ(r.text, "Send failed. Draft kept. " + c.error.message);
    }
}

}  // namespace sending_send_now_test
