// "calendar.reply" against the Gmail double: a queued reply with its "reply.ics", the refusals that
// answer `ok` false with a notice, and the parameter refusals that answer an error.
#include "sending/support.hpp"

#include <parvex_core/sending/calendar.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/shared.hpp"

namespace handlers_calendar_reply {

using namespace parvex_core::testing;
using nlohmann::json;

std::string reply_invitation(int sequence) {
    return "From: Olga <olga@example.org>\r\nTo: user@example.com\r\nSubject: Invitation: "
           "Planning\r\nDate: Tue, 14 Nov 2023 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=inv\r\n\r\n--inv\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nYou are invited.\r\n--inv\r\n"
           "Content-Type: text/calendar; charset=utf-8; method=REQUEST; name=invite.ics\r\n"
           "Content-Disposition: attachment; filename=invite.ics\r\n\r\n"
           "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nMETHOD:REQUEST\r\n"
           "BEGIN:VEVENT\r\nUID:event-1@example.org\r\nSEQUENCE:" +
           std::to_string(sequence) +
           "\r\nDTSTAMP:20231114T100000Z\r\nDTSTART:20231120T150000Z\r\n"
           "DTEND:20231120T160000Z\r\nSUMMARY:Planning\r\n"
           "ORGANIZER;CN=Olga:mailto:olga@example.org\r\n"
           "ATTENDEE;CN=Test User;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:user@example.com\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n--inv--\r\n";
}

struct CalendarReplyTest : SendingFixture {
    std::shared_ptr<parvex_rpc::rpc::Shared> shared;
    std::shared_ptr<parvex_rpc::rpc::MailRpc> rpc;
    std::string thread;
    std::string message;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SendingFixture::SetUp());
        gd::NewMessage m;
        m.raw = reply_invitation(2);
        auto id = server.add_message(m);
        ASSERT_TRUE(id.ok());
        message = *id;
        thread = thread_of(message);
        sync_until_caught_up();
        shared = std::make_shared<parvex_rpc::rpc::Shared>(std::string("test"), false,
                                                           parvex_rpc::rpc::BrowserOpener{});
        rpc = parvex_rpc::rpc::MailRpc::open(engine, shared);
        set_prefs(20);
        (void)notices();
    }
    void TearDown() override {
        rpc.reset();
        shared.reset();
        SendingFixture::TearDown();
    }

    json params(std::string status = "ACCEPTED") {
        return {{"accountId", account()}, {"threadId", thread},     {"messageId", message},
                {"status", std::move(status)}, {"uid", "event-1@example.org"},
                {"sequence", 2},          {"organizer", "olga@example.org"}};
    }
    parvex_rpc::rpc::RpcResult<json> reply(json p) { return run(rpc->serve("calendar.reply", std::move(p))); }
    std::string reply_id() {
        auto invite = run(parvex_core::calendar::invite(*engine, account(), thread, message));
        EXPECT_TRUE(invite.ok());
        return invite.ok() ? parvex_core::calendar::reply_draft_id(*invite) : std::string();
    }
};

TEST_F(CalendarReplyTest, AnAcceptedInvitationIsQueuedWithItsReplyAttachment) {
    auto r = reply(params());
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ((*r)["ok"], true);
    EXPECT_EQ((*r)["accountId"], account());
    EXPECT_TRUE((*r).contains("revision"));
    const auto id = reply_id();
    auto d = draft(id);
    ASSERT_TRUE(d);
    EXPECT_NE(d->to.find("olga@example.org"), std::string::npos) << d->to;
    ASSERT_TRUE(d->attachments);
    ASSERT_EQ(d->attachments->size(), 1u);
    const auto& a = d->attachments->at(0);
    EXPECT_EQ(a.name, "reply.ics");
    EXPECT_EQ(a.content_type, "text/calendar; method=REPLY; charset=utf-8");
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_TRUE(entry(id).has_value()) << "queued for delivery";

    // A second answer, also another one, while the first waits in the undo-send delay.
    auto again = reply(params("DECLINED"));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["ok"], false);
    EXPECT_TRUE(told("A reply for this invitation is already queued or unconfirmed."));
}

TEST_F(CalendarReplyTest, RefusalsAnswerOkFalseWithTheirNotice) {
    struct Case {
        const char* what;
        json params;
        const char* notice;
    };
    auto with = [&](const char* key, json value) {
        auto p = params();
        p[key] = std::move(value);
        return p;
    };
    const Case cases[] = {
        {"an older sequence", with("sequence", 1),
         "The invitation changed. Review it before replying."},
        {"the organizer in another case", with("organizer", "Olga@example.org"),
         "The invitation changed. Review it before replying."},
        {"the uid in another case", with("uid", "EVENT-1@example.org"),
         "The invitation changed. Review it before replying."},
        {"no such message", with("messageId", "nothing"),
         "Message not found. Open the conversation again."},
    };
    for (const auto& c : cases) {
        auto r = reply(c.params);
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message;
        EXPECT_EQ((*r)["ok"], false) << c.what;
        const auto told_now = notices();
        ASSERT_EQ(told_now.size(), 1u) << c.what;
        EXPECT_EQ(told_now[0].first, c.notice) << c.what;
    }
    EXPECT_FALSE(draft(reply_id()).has_value()) << "nothing stored";

    // Spaces around and between the organizer's words are display noise.
    auto spaced = reply(with("organizer", "  olga@example.org \t"));
    ASSERT_TRUE(spaced.ok());
    EXPECT_EQ((*spaced)["ok"], true);
}

TEST_F(CalendarReplyTest, AReplyThatCannotBeQueuedStaysInDraftsAndBlocksTheNext) {
    const auto id = reply_id();
    put_entry({account(), id, 0, ScheduledKind::UndoSend, ScheduledState::Failed, std::nullopt});
    auto r = reply(params("TENTATIVE"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["ok"], false);
    EXPECT_TRUE(told("The reply was kept in Drafts. Review it before sending."));
    auto kept = draft(id);
    ASSERT_TRUE(kept && kept->attachments);
    EXPECT_EQ(kept->attachments->at(0).name, "reply.ics");

    auto next = reply(params());
    ASSERT_TRUE(next.ok());
    EXPECT_EQ((*next)["ok"], false);
    EXPECT_TRUE(told("A reply draft already exists. Open Drafts to review or discard it."));
}

TEST_F(CalendarReplyTest, ParameterRefusals) {
    struct Case {
        const char* what;
        json params;
        std::int64_t code;
        const char* message;
    };
    auto with = [&](const char* key, json value) {
        auto p = params();
        p[key] = std::move(value);
        return p;
    };
    auto without = [&](const char* key) {
        auto p = params();
        p.erase(key);
        return p;
    };
    const Case cases[] = {
        {"status in lower case", with("status", "accepted"), -32602, "Invalid RPC parameters."},
        {"unknown status", with("status", "MAYBE"), -32602, "Invalid RPC parameters."},
        {"status as an object", with("status", json{{"ACCEPTED", 1}}), -32602,
         "Invalid RPC parameters."},
        {"negative sequence", with("sequence", -1), -32602, "Invalid RPC parameters."},
        {"fractional sequence", with("sequence", 1.5), -32602, "Invalid RPC parameters."},
        {"sequence as text", with("sequence", "2"), -32602, "Invalid RPC parameters."},
        {"missing organizer", without("organizer"), -32602, "Invalid RPC parameters."},
        {"unknown key", with("note", "x"), -32602, "Invalid RPC parameters."},
        {"empty uid", with("uid", ""), -32602, "Invalid RPC parameters."},
        {"uid over 262144 characters", with("uid", std::string(262'145, 'u')), -32602,
         "Invalid RPC parameters."},
        {"organizer over 1024 characters", with("organizer", std::string(1'025, 'o')), -32602,
         "Invalid RPC parameters."},
        {"empty thread", with("threadId", ""), -32602, "Invalid RPC parameters."},
        {"message with NUL", with("messageId", std::string("m\0n", 3)), -32602,
         "Invalid RPC parameters."},
        {"another account", with("accountId", "gmail:other@example.com"), -32001,
         "Account changed. Refresh the mailbox."},
        {"params not an object", json::array({account()}), -32602, "Invalid RPC parameters."},
    };
    for (const auto& c : cases) {
        auto r = reply(c.params);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
    EXPECT_TRUE(notices().empty()) << "refused parameters tell nothing";
    // A uid of exactly 262144 characters passes the bound and is compared with the invitation.
    auto long_uid = reply(with("uid", std::string(262'144, 'u')));
    ASSERT_TRUE(long_uid.ok());
    EXPECT_EQ((*long_uid)["ok"], false);
    EXPECT_TRUE(told("The invitation changed. Review it before replying."));
}

}  // namespace handlers_calendar_reply
