// Invitations: their text kept for the reader, the card the reader shows, and answering one
// through an ordinary queued reply whose iCalendar part another parser reads back.
#include "support.hpp"

#include "parvex_core/documents/attachments.hpp"
#include "parvex_core/sending/calendar.hpp"

#include <cstdio>
#include <fstream>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sending_calendar_test {

using namespace parvex_core;
using namespace parvex_core::testing;
using calendar::InviteExpected;
using gd::Fault;
using parvex_mime::calendar::InviteReply;

std::string ics(int sequence = 0) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nMETHOD:REQUEST\r\n"
           "BEGIN:VEVENT\r\nUID:event-1@example.org\r\nSEQUENCE:" +
           std::to_string(sequence) +
           "\r\nDTSTAMP:20231114T100000Z\r\nDTSTART:20231120T150000Z\r\n"
           "DTEND:20231120T160000Z\r\nSUMMARY:Planning\r\nLOCATION:Room 1\r\n"
           "ORGANIZER;CN=Olga:mailto:olga@example.org\r\n"
           "ATTENDEE;CN=Test User;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:User@Example.com\r\n"
           "ATTENDEE;PARTSTAT=ACCEPTED:mailto:ann@example.org\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string invitation_mail(int sequence = 0) {
    return "From: Olga <olga@example.org>\r\nTo: user@example.com\r\nSubject: Invitation: "
           "Planning\r\nDate: Tue, 14 Nov 2023 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=inv\r\n\r\n--inv\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nYou are invited.\r\n--inv\r\n"
           "Content-Type: text/calendar; charset=utf-8; method=REQUEST; name=invite.ics\r\n"
           "Content-Disposition: attachment; filename=invite.ics\r\n\r\n" +
           ics(sequence) + "--inv--\r\n";
}

// What Python's own email package reads in a message: the calendar part's method parameter and
// the iCalendar lines that matter, one per line.
std::string python_reading(const std::string& raw, const std::string& dir) {
    const std::string path = dir + "/reply.eml";
    {
        std::ofstream out(path, std::ios::binary);
        out << raw;
    }
    const std::string script =
        "import sys, email\n"
        "from email import policy\n"
        "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
        "print('subject=' + str(msg['subject']))\n"
        "print('to=' + str(msg['to']))\n"
        "for part in msg.walk():\n"
        "    if part.get_content_type() == 'text/calendar':\n"
        "        print('method=' + str(part.get_param('method')))\n"
        "        print('filename=' + str(part.get_filename()))\n"
        "        text = part.get_content().replace('\\r\\n ', '').replace('\\n ', '')\n"
        "        for line in text.splitlines():\n"
        "            if line.split(':')[0].split(';')[0] in ('METHOD', 'UID', 'SEQUENCE', "
        "'ATTENDEE', 'ORGANIZER'):\n"
        "                print(line)\n";
    const std::string script_path = dir + "/read_reply.py";
    {
        std::ofstream out(script_path);
        out << script;
    }
    std::string output;
    FILE* pipe = ::popen(("/usr/bin/python3 " + script_path + " " + path + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    ::pclose(pipe);
    return output;
}

struct CalendarTest : SendingFixture {
    std::string thread;
    std::string message;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SendingFixture::SetUp());
        gd::NewMessage m;
        m.raw = invitation_mail();
        auto id = server.add_message(m);
        ASSERT_TRUE(id.ok()) << "cannot add the invitation: " << id.error().message;
        message = *id;
        thread = thread_of(message);
        sync_until_caught_up();
        ASSERT_TRUE(stored(thread)) << "the invitation was not synced";
    }
    parvex_model::mail::Message stored_message() {
        auto t = stored(thread);
        EXPECT_TRUE(t);
        return t ? t->messages.at(0) : parvex_model::mail::Message{};
    }
    std::optional<calendar::ReaderInvite> reader(bool fill) {
        auto r = run(calendar::reader_invite_from(*engine, account(), stored_message(), fill));
        EXPECT_TRUE(r.ok()) << r.error().message();
        return r.ok() ? *r : std::nullopt;
    }
    EngineResult<ScheduledSend> answer(InviteReply status, InviteExpected expected) {
        return run(calendar::queue_invite_reply(engine, account(), thread, message, status,
                                                std::move(expected)));
    }
    std::size_t attachment_reads() {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            n += r.path.find("/attachments/") != std::string::npos ? 1 : 0;
        return n;
    }
    InviteExpected shown{"event-1@example.org", "olga@example.org", 0};
};

TEST_F(CalendarTest, AnAcceptedInvitationIsQueuedSentAndReadBackByAnotherParser) {
    EXPECT_FALSE(reader(false));
    EXPECT_EQ(attachment_reads(), 0u);
    auto card = reader(true);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->summary, "Planning");
    EXPECT_EQ(card->location, std::optional<std::string>("Room 1"));
    EXPECT_EQ(card->attendee_count, 2u);
    EXPECT_TRUE(card->is_attendee);
    EXPECT_EQ(card->my_status, std::optional<std::string>("NEEDS-ACTION"));
    EXPECT_FALSE(card->reply_pending);
    EXPECT_FALSE(card->reply_draft_exists);
    const auto reads = attachment_reads();
    EXPECT_TRUE(reader(false));  // cached now
    EXPECT_EQ(attachment_reads(), reads);

    set_prefs(20);
    auto queued = answer(InviteReply::Accepted, shown);
    ASSERT_TRUE(queued.ok()) << queued.error().message();
    EXPECT_EQ(queued->kind, ScheduledKind::UndoSend);
    EXPECT_TRUE(queued->draft_id.starts_with("calendar-reply:"));
    EXPECT_EQ(queued->draft_id.size(), 79u);
    card = reader(false);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->reply_pending);
    EXPECT_TRUE(card->reply_draft_exists);
    auto twice = answer(InviteReply::Declined, shown);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message(), calendar::kReplyQueuedText);

    manual->advance(std::chrono::seconds(20));
    tick();
    auto requests = server.requests_to("users/me/messages/send");
    ASSERT_EQ(requests.size(), 1u);
    const std::string parsed = python_reading(logged_raw(requests[0]), dir.path());
    EXPECT_NE(parsed.find("subject=Accepted: Planning"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("to=olga@example.org"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("method=REPLY"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("filename=reply.ics"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("METHOD:REPLY"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("UID:event-1@example.org"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("PARTSTAT=ACCEPTED"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("mailto:user@example.com"), std::string::npos) << parsed;

    card = reader(false);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->my_status, std::optional<std::string>("ACCEPTED"));
    EXPECT_FALSE(card->reply_pending);
    EXPECT_FALSE(card->reply_draft_exists);
}

TEST_F(CalendarTest, AnAnswerToAChangedOrAlreadyAnsweredInvitationIsRefused) {
    auto changed = answer(InviteReply::Accepted, {"event-1@example.org", "olga@example.org", 1});
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().message(), calendar::kInviteChangedText);
    auto other_case = answer(InviteReply::Accepted, {"event-1@example.org", "OLGA@example.org", 0});
    ASSERT_FALSE(other_case.ok());
    EXPECT_EQ(other_case.error().message(), calendar::kInviteChangedText);
    // Inner spaces and a trailing tab are only display noise.
    auto invite = run(calendar::invite(*engine, account(), thread, message));
    ASSERT_TRUE(invite.ok());
    const std::string key = account() + std::string(1, '\0') + calendar::reply_draft_id(*invite);
    engine->queuing.with([&](std::set<std::string>& keys) { keys.insert(key); });
    auto busy = answer(InviteReply::Accepted, {"event-1@example.org", " olga@example.org\t", 0});
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().message(), calendar::kReplyQueuedText);
    EXPECT_TRUE(reader(true)->reply_pending);
    engine->queuing.with([&](std::set<std::string>& keys) { keys.erase(key); });

    auto missing = run(calendar::queue_invite_reply(engine, account(), thread, "no-such-message",
                                                    InviteReply::Accepted, shown));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), calendar::kMessageNotFoundText);
}

TEST_F(CalendarTest, AReplyThatCannotBeQueuedIsKeptInDraftsAndBlocksTheNextAnswer) {
    auto invite = run(calendar::invite(*engine, account(), thread, message));
    ASSERT_TRUE(invite.ok());
    const std::string id = calendar::reply_draft_id(*invite);
    // A failed entry for the reply draft: not pending, but queueing the new reply fails.
    put_entry({account(), id, 0, ScheduledKind::UndoSend, ScheduledState::Failed, std::nullopt});
    auto r = answer(InviteReply::Tentative, shown);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), calendar::kReplyKeptText);
    auto kept = draft(id);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->attachments);
    EXPECT_EQ(kept->attachments->at(0).name, "reply.ics");
    EXPECT_EQ(kept->attachments->at(0).content_type, "text/calendar; method=REPLY; charset=utf-8");
    auto next = answer(InviteReply::Accepted, shown);
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().message(), calendar::kReplyDraftExistsText);
    EXPECT_FALSE(reader(true)->reply_pending);
    EXPECT_TRUE(reader(true)->reply_draft_exists);
}

TEST_F(CalendarTest, AFailingCalendarPartIsNotFetchedAgainBeforeItsBackOffEnds) {
    auto attachment = stored_message().attachments.at(0);
    server.inject(Fault::http(404).on("GET", "users/me/messages/" + message + "/attachments/*").count(0));
    auto fill = [&] { return run(calendar::fill_calendar_cache(*engine, account(), attachment)); };
    ASSERT_FALSE(fill().ok());
    auto reads = attachment_reads();
    const std::vector<std::pair<std::int64_t, bool>> steps = {
        {59'999, false}, {1, true}, {119'999, false}, {1, true}, {239'999, false}, {1, true}};
    for (const auto& [wait, fetches] : steps) {
        manual->advance(std::chrono::milliseconds(wait));
        auto r = fill();
        if (fetches) {
            EXPECT_FALSE(r.ok());
            EXPECT_GT(attachment_reads(), reads) << "after " << wait;
        } else {
            ASSERT_TRUE(r.ok());
            EXPECT_FALSE(*r);
            EXPECT_EQ(attachment_reads(), reads) << "after " << wait;
        }
        reads = attachment_reads();
    }
    // Once it reads, the text is kept and the back-off forgotten.
    server.clear_faults();
    manual->advance(std::chrono::minutes(8));
    auto text = fill();
    ASSERT_TRUE(text.ok());
    ASSERT_TRUE(*text);
    EXPECT_NE(text->value().find("BEGIN:VCALENDAR"), std::string::npos);
    auto cached = run(calendar::calendar_text_cached(*engine, account(), attachment));
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(*cached, *text);
    EXPECT_TRUE(engine->calendar_fill.get().empty());
}

TEST_F(CalendarTest, ACalendarPartsBytesAreReadAsEveryAttachmentsAre) {
    // A calendar part of a message not yet sent: its bytes are the draft's upload in the store.
    const std::string text = ics(3);
    const parvex_model::draft::DraftAttachment upload{"upload-ics", "invite.ics", text.size(),
                                                      "text/calendar"};
    ASSERT_TRUE(store
                    ->blocking_atomic([&](parvex_store::Connection& db) {
                        return parvex_store::attachments::save_attachment(
                            db, account(), upload,
                            std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
                    })
                    .ok());
    parvex_model::mail::Attachment part;
    part.id = "part-ics";
    part.message_id = "not-in-gmail";
    part.name = "invite.ics";
    part.content_type = "text/calendar";
    part.size = text.size();
    part.local_id = upload.id;
    const auto reads = attachment_reads();
    auto read = run(calendar::calendar_text(*engine, account(), part));
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_TRUE(*read);
    EXPECT_EQ(**read, text);
    // Inline data that does not decode is the attachment readers' failure, not a Gmail read.
    part.local_id.reset();
    part.inline_data = "not*base64*at*all";
    auto broken = run(calendar::calendar_text(*engine, account(), part));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message(), attachments::kInvalidAttachmentText);
    EXPECT_EQ(attachment_reads(), reads);
}

TEST_F(CalendarTest, LimitsOfCalendarPartsAndInlineData) {
    parvex_model::mail::Attachment a;
    a.id = "inline";
    a.message_id = "m";
    a.name = "invite.ics";
    a.content_type = "text/calendar";
    a.inline_data = parvex_mime::base64::encode_url("BEGIN:VCALENDAR\r\n\xff\r\n");
    a.size = 20;
    auto text = run(calendar::calendar_text_cached(*engine, account(), a));
    ASSERT_TRUE(text.ok());
    ASSERT_TRUE(*text);
    EXPECT_NE((*text)->find("\xef\xbf\xbd"), std::string::npos);  // U+FFFD for the bad byte
    a.size = calendar::kCalendarTextLimit + 1;
    text = run(calendar::calendar_text_cached(*engine, account(), a));
    ASSERT_TRUE(text.ok());
    EXPECT_FALSE(*text);
    a.size = 20;
    a.inline_data = std::string(calendar::kCalendarInlineLimit + 1, 'A');
    text = run(calendar::calendar_text(*engine, account(), a));
    ASSERT_TRUE(text.ok());
    EXPECT_FALSE(*text);
}

TEST(CalendarTextTest, OneLineMakesInvitationTextADisplayLine) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"Team\tmeeting", 100, "Team meeting"},
        {"Team\r\n meeting", 100, "Team meeting"},
        {"abc", 2, "ab"},
        {"a\u200bb", 100, "ab"},
        {"a\u00a0b", 100, "a\u00a0b"},
        {"  spaced   out  ", 100, "spaced out"},
        {"bell\x07ring", 100, "bellring"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calendar::one_line(c.text, c.max), c.line) << c.text;
}

TEST(CalendarTextTest, TheReplyDraftIdFollowsUidSequenceAndOrganiser) {
    parvex_mime::calendar::Invite a;
    a.uid = "event-1@example.org";
    a.sequence = 0;
    a.organizer.email = "Olga@Example.org";
    auto b = a;
    b.organizer.email = "olga@example.org";
    auto c = a;
    c.sequence = 1;
    EXPECT_EQ(calendar::reply_draft_id(a), calendar::reply_draft_id(b));
    EXPECT_NE(calendar::reply_draft_id(a), calendar::reply_draft_id(c));
    EXPECT_EQ(calendar::reply_draft_id(a),
              "calendar-reply:" +
                  parvex_model::sha256_hex(R"(["event-1@example.org",0,"olga@example.org"])"));
}

}  // namespace sending_calendar_test
