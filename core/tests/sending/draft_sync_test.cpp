// Keeping local drafts in step with Gmail drafts, against the Gmail API double.
#include "support.hpp"

#include <parvex_gmail/drafts.hpp>

#include <map>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sending_draft_sync_test {

using namespace parvex_core;
using namespace parvex_core::testing;
using gd::Fault;
using parvex_model::draft_sync::DraftSyncState;

std::string gmail_raw(const std::string& to, const std::string& subject, const std::string& body,
                      const std::string& extra = "") {
    return "To: " + to + "\r\nSubject: " + subject + "\r\n" + extra +
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

struct DraftSyncTest : SendingFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SendingFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(set_prefs(10, true));
    }
    EngineResult<std::optional<std::string>> pass() {
        return run(draft_sync::sync_drafts(engine, account()));
    }
    void pass_ok() {
        auto r = pass();
        ASSERT_TRUE(r.ok()) << r.error().message();
        ASSERT_FALSE(*r) << **r;
    }
    DraftSyncState state() {
        auto r = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::draft_sync::draft_sync_state(db, kAccount);
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : DraftSyncState{};
    }
    void save_state(const DraftSyncState& s) {
        ASSERT_TRUE(store->blocking_atomic([s](parvex_store::Connection& db) {
                             return parvex_store::draft_sync::save_draft_sync_state(db, kAccount, s);
                         }).ok());
    }
    // A draft written in Gmail itself: (draft id, message id).
    std::pair<std::string, std::string> gmail_draft(const std::string& raw) {
        auto r = server.call("POST", "drafts",
                             {{"message", {{"raw", parvex_mime::base64::encode_url(raw)}}}});
        EXPECT_TRUE(r.ok());
        if (!r.ok())
            return {};
        return {r->second["id"], r->second["message"]["id"]};
    }
    std::string gmail_update(const std::string& id, const std::string& raw) {
        auto r = server.call("PUT", "drafts/" + id,
                             {{"message", {{"raw", parvex_mime::base64::encode_url(raw)}}}});
        EXPECT_TRUE(r.ok());
        return r.ok() ? std::string(r->second["message"]["id"]) : "";
    }
    void delete_local(const std::string& id) {
        ASSERT_TRUE(store->blocking_atomic([id](parvex_store::Connection& db) {
                             return parvex_store::drafts::delete_draft(db, kAccount, id);
                         }).ok());
    }
    std::vector<gd::LoggedRequest> uploads() {
        std::vector<gd::LoggedRequest> out;
        for (const auto& r : server.requests()) {
            if ((r.method == "POST" || r.method == "PUT") &&
                r.path.starts_with("/gmail/v1/users/me/drafts") && !r.path.ends_with("/send"))
                out.push_back(r);
        }
        return out;
    }
    draft_sync::DraftSyncRun run_record() {
        return draft_sync::DraftSyncRun(engine, session, session->gmail());
    }
};

TEST_F(DraftSyncTest, ALocalDraftIsUploadedWithItsTokenAndThenUpdatedInPlace) {
    save_draft(plain_draft("local-1"));
    pass_ok();
    auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/gmail/v1/users/me/drafts");
    auto body = nlohmann::json::parse(sent[0].body);
    ASSERT_EQ(body["message"].size(), 1u);  // "raw" only: the draft has no conversation
    const std::string encoded = body["message"]["raw"];
    EXPECT_EQ(encoded.find_first_of("=+/"), std::string::npos);
    const std::string raw = logged_raw(sent[0]);
    ASSERT_TRUE(raw.starts_with("X-Parvex-Draft-ID: "));
    const std::string token = raw.substr(19, 36);
    EXPECT_EQ(raw.substr(55, 2), "\r\n");
    EXPECT_EQ(raw_header(raw, "From"), "<user@example.com>");

    auto s = state();
    ASSERT_EQ(s.links.size(), 1u);
    EXPECT_EQ(s.links[0].local_id, "local-1");
    EXPECT_TRUE(s.pending.empty());
    ASSERT_EQ(server.draft_ids().size(), 1u);
    EXPECT_EQ(s.links[0].remote_id, server.draft_ids()[0]);
    (void)token;

    // A local edit goes to the same Gmail draft.
    save_draft(plain_draft("local-1", "ann@example.org", "Hello", "Hi Ann, edited."));
    server.clear_requests();
    pass_ok();
    sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(sent[0].path, "/gmail/v1/users/me/drafts/" + s.links[0].remote_id);
    EXPECT_EQ(server.draft_ids().size(), 1u);
    EXPECT_EQ(state().links.at(0).baseline.body, "Hi Ann, edited.");

    // In step: nothing is fetched or sent.
    server.clear_requests();
    pass_ok();
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(server.requests_to("users/me/drafts/" + s.links[0].remote_id).empty());
}

TEST_F(DraftSyncTest, DraftsThatMustStayLocalAreNotUploaded) {
    save_draft(plain_draft("empty", "", "", ""));
    save_draft(plain_draft("unreadable", "not an address"));
    save_draft(plain_draft("reserved"));
    put_entry({account(), "reserved", clock->wall() + 60'000, ScheduledKind::SendLater,
               ScheduledState::Failed, std::nullopt});
    save_draft(plain_draft("unedited"));
    session->unedited_drafts.with([](std::set<std::string>& ids) { ids.insert("unedited"); });
    pass_ok();
    EXPECT_TRUE(uploads().empty());
}

TEST_F(DraftSyncTest, AGmailDraftIsImportedAndACollidingVersionBecomesASecondDraft) {
    auto [remote, message] = gmail_draft(gmail_raw("ann@example.org", "From Gmail", "Written there."));
    pass_ok();
    const std::string local_id = "gmail-draft:" + remote;
    auto imported = draft(local_id);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->subject, "From Gmail");
    EXPECT_EQ(imported->to, "ann@example.org");
    auto s = state();
    ASSERT_EQ(s.links.size(), 1u);
    EXPECT_EQ(s.links[0].remote_message_id, message);
    EXPECT_TRUE(uploads().empty());

    // Changed in Gmail while the local copy is untouched: replaced in place.
    gmail_update(remote, gmail_raw("ann@example.org", "From Gmail", "Written there, twice."));
    pass_ok();
    auto replaced = draft(local_id);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(parvex_model::unicode_text::trim(replaced->body), "Written there, twice.");
    EXPECT_GE(replaced->updated_at, imported->updated_at);

    // Changed on both sides: the local edit stays, unlinked; Gmail's version is a second draft.
    auto edited = *replaced;
    edited.body = "Edited here.";
    save_draft(edited);
    gmail_update(remote, gmail_raw("ann@example.org", "From Gmail", "Edited there."));
    // The Gmail change is taken first (the local edit must not overwrite it).
    auto record = run_record();
    auto st = state();
    auto fetched = run(session->gmail()->get_draft(remote, 0));
    ASSERT_TRUE(fetched.ok() && *fetched);
    auto outcome = run(record.import(st, **fetched, st.links.at(0), std::nullopt));
    ASSERT_TRUE(outcome.is_done());
    EXPECT_EQ(draft(local_id)->body, "Edited here.");
    auto drafts = run(engine->read_drafts(account()));
    ASSERT_TRUE(drafts.ok());
    auto copy = std::find_if(drafts->begin(), drafts->end(), [&](const Draft& d) {
        return d.id.starts_with(local_id + ":");
    });
    ASSERT_NE(copy, drafts->end());
    EXPECT_EQ(parvex_model::unicode_text::trim(copy->body), "Edited there.");
    EXPECT_EQ(copy->id.size(), local_id.size() + 1 + 36);
    st = state();
    ASSERT_EQ(st.links.size(), 1u);
    EXPECT_EQ(st.links[0].local_id, copy->id);
}

TEST_F(DraftSyncTest, AnImportKeepsItsAttachmentsWithinTheLimit) {
    const std::string raw =
        "To: ann@example.org\r\nSubject: Files\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: text/plain\r\n\r\nSee attached.\r\n--b\r\n"
        "Content-Type: application/pdf; name=a.pdf\r\nContent-Disposition: attachment; "
        "filename=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQ=\r\n--b--\r\n";
    auto [remote, message] = gmail_draft(raw);
    pass_ok();
    auto imported = draft("gmail-draft:" + remote);
    ASSERT_TRUE(imported);
    ASSERT_TRUE(imported->attachments);
    ASSERT_EQ(imported->attachments->size(), 1u);
    const auto& a = imported->attachments->at(0);
    EXPECT_EQ(a.name, "a.pdf");
    EXPECT_EQ(a.size, 8u);
    EXPECT_EQ(a.id.size(), 36u);
    auto bytes = run(parvex_store::co_call(store->attachment(account(), a)));
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "%PDF-1.4");
    (void)message;
}

TEST_F(DraftSyncTest, ALocalDeletionIsCarriedToGmailUnlessGmailChangedTheDraft) {
    auto [remote, message] = gmail_draft(gmail_raw("ann@example.org", "Gone soon", "Text."));
    pass_ok();
    const std::string local_id = "gmail-draft:" + remote;
    ASSERT_TRUE(draft(local_id));
    delete_local(local_id);
    pass_ok();
    EXPECT_TRUE(server.draft_ids().empty());
    EXPECT_TRUE(state().links.empty());
    EXPECT_EQ(server.requests_to("users/me/drafts/" + remote).back().method, "DELETE");

    // Gmail answers 404 to the deletion: the link goes all the same.
    auto [remote2, message2] = gmail_draft(gmail_raw("ann@example.org", "Second", "Text."));
    pass_ok();
    delete_local("gmail-draft:" + remote2);
    server.inject(Fault::http(404).on("DELETE", "users/me/drafts/" + remote2));
    pass_ok();
    EXPECT_TRUE(state().links.empty());

    // Deleted locally while edited in Gmail: it comes back.
    auto [remote3, message3] = gmail_draft(gmail_raw("ann@example.org", "Third", "Text."));
    pass_ok();
    delete_local("gmail-draft:" + remote3);
    gmail_update(remote3, gmail_raw("ann@example.org", "Third", "Edited in Gmail."));
    pass_ok();
    auto back = draft("gmail-draft:" + remote3);
    ASSERT_TRUE(back);
    EXPECT_EQ(parvex_model::unicode_text::trim(back->body), "Edited in Gmail.");
    (void)message;
    (void)message2;
    (void)message3;
}

TEST_F(DraftSyncTest, AVanishedGmailDraftRemovesTheUnchangedLocalOneOnly) {
    auto [r1, m1] = gmail_draft(gmail_raw("ann@example.org", "One", "Text."));
    auto [r2, m2] = gmail_draft(gmail_raw("ann@example.org", "Two", "Text."));
    auto [r3, m3] = gmail_draft(gmail_raw("ann@example.org", "Three", "Text."));
    pass_ok();
    ASSERT_EQ(state().links.size(), 3u);
    // Two edited locally, one of them held by a scheduled send.
    auto two = *draft("gmail-draft:" + r2);
    two.body = "Local edit.";
    save_draft(two);
    put_entry({account(), "gmail-draft:" + r3, clock->wall() + 60'000, ScheduledKind::SendLater,
               ScheduledState::Scheduled, std::nullopt});
    for (const auto& id : {r1, r2, r3})
        ASSERT_TRUE(server.call("DELETE", "drafts/" + id, nullptr).ok());
    pass_ok();
    EXPECT_FALSE(draft("gmail-draft:" + r1));
    ASSERT_TRUE(draft("gmail-draft:" + r2));
    EXPECT_EQ(draft("gmail-draft:" + r2)->body, "Local edit.");
    EXPECT_TRUE(draft("gmail-draft:" + r3));
    // The edited draft lost its link and went up again as a new Gmail draft; the held one kept
    // its link.
    auto s = state();
    ASSERT_EQ(s.links.size(), 2u);
    std::map<std::string, std::string> remote_of;
    for (const auto& l : s.links)
        remote_of[l.local_id] = l.remote_id;
    EXPECT_EQ(remote_of["gmail-draft:" + r3], r3);
    ASSERT_TRUE(remote_of.count("gmail-draft:" + r2));
    EXPECT_NE(remote_of["gmail-draft:" + r2], r2);
    EXPECT_EQ(server.draft_ids().size(), 1u);
    (void)m1;
    (void)m2;
    (void)m3;
}

TEST_F(DraftSyncTest, AnUploadWhoseAnswerWasLostIsRecognisedByItsToken) {
    save_draft(plain_draft("local-1"));
    server.inject(Fault::of(Fault::Kind::AppliedThenLost).on("POST", "users/me/drafts"));
    auto failed = pass();
    ASSERT_TRUE(failed.ok());
    ASSERT_TRUE(*failed);
    EXPECT_EQ(session->sync_status().draft_error, *failed);
    auto s = state();
    ASSERT_EQ(s.pending.size(), 1u);
    EXPECT_FALSE(s.scan);
    ASSERT_EQ(server.draft_ids().size(), 1u);

    pass_ok();
    s = state();
    EXPECT_TRUE(s.pending.empty());
    ASSERT_EQ(s.links.size(), 1u);
    EXPECT_EQ(s.links[0].local_id, "local-1");
    EXPECT_EQ(s.links[0].remote_id, server.draft_ids()[0]);
    EXPECT_EQ(server.draft_ids().size(), 1u);
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_TRUE(draft("local-1"));
    EXPECT_FALSE(session->sync_status().draft_error);
}

TEST_F(DraftSyncTest, AFailedUploadKeepsItsPendingEntryOnlyWhenGmailMayHaveMadeTheDraft) {
    struct Case {
        int status;
        bool kept;
    };
    for (const auto& c : std::vector<Case>{{404, false}, {503, true}}) {
        SCOPED_TRACE(c.status);
        const std::string id = "d" + std::to_string(c.status);
        save_draft(plain_draft(id));
        server.inject(Fault::http(c.status).on("POST", "users/me/drafts"));
        auto r = pass();
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(*r);
        auto s = state();
        EXPECT_EQ(std::count_if(s.pending.begin(), s.pending.end(),
                                [&](const auto& p) { return p.local_id == id; }),
                  c.kept ? 1 : 0);
        EXPECT_FALSE(s.scan);
        delete_local(id);
        s.pending.clear();
        save_state(s);
        server.clear_faults();
    }
}

TEST_F(DraftSyncTest, ALongListIsScannedOverPassesTwoPagesAtATime) {
    for (int i = 0; i < 250; ++i)
        gmail_draft(gmail_raw("ann@example.org", "Draft " + std::to_string(i), "Text."));
    ASSERT_TRUE(run_paced(draft_sync::sync_drafts(engine, account())).ok());
    EXPECT_EQ(server.requests_to("users/me/drafts").size(), 2u);
    auto s = state();
    ASSERT_TRUE(s.scan);
    EXPECT_FALSE(s.scan->complete);
    EXPECT_EQ(s.scan->items.size(), 200u);
    ASSERT_TRUE(run_paced(draft_sync::sync_drafts(engine, account())).ok());
    EXPECT_EQ(server.requests_to("users/me/drafts").size(), 3u);
    s = state();
    ASSERT_TRUE(s.scan);
    EXPECT_TRUE(s.scan->complete);
    EXPECT_EQ(s.scan->items.size(), 250u - draft_sync::kListedPerPass);
    EXPECT_EQ(s.links.size(), draft_sync::kListedPerPass);
}

TEST_F(DraftSyncTest, ARepeatedPageCursorDropsTheScan) {
    server.inject(Fault::raw(200, "application/json",
                             R"({"drafts":[{"id":"r1","message":{"id":"m1"}}],"nextPageToken":"again"})")
                      .on("GET", "users/me/drafts")
                      .count(0));
    auto r = pass();
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(*r);
    EXPECT_EQ(**r, draft_sync::kRepeatedCursorText);
    EXPECT_FALSE(state().scan);
}

TEST_F(DraftSyncTest, NothingHappensWhileDraftSyncIsOff) {
    set_prefs(10, false);
    session->sync.with([](background::SyncStatus& st) { st.draft_error = "old problem"; });
    save_draft(plain_draft("local"));
    auto r = pass();
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    EXPECT_FALSE(session->sync_status().draft_error);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DraftSyncTest, ReservedDraftsAreThoseAScheduledOrUnfinishedSendHolds) {
    put_entry({account(), "failed-later", 0, ScheduledKind::SendLater, ScheduledState::Failed,
               std::nullopt});
    auto record = run_record();
    EXPECT_TRUE(run(record.reserved("failed-later")).reserved);
    EXPECT_FALSE(run(record.reserved("nothing")).reserved);
    DraftSyncState s;
    s.pending.push_back({"x", std::nullopt, "tok", plain_draft("x")});
    session->draft_markers.set(std::nullopt);
    record.hold(s, "x");
    EXPECT_FALSE(session->draft_markers.get());
    session->draft_markers.set(std::set<std::string>{});
    record.hold(s, "x");
    EXPECT_EQ(session->draft_markers.get(), (std::set<std::string>{"tok"}));
}

}  // namespace sending_draft_sync_test
