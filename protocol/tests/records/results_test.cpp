// Result records: the engine's text (keys in byte order, null versus left out) and the client's
// reading (unknown keys skipped, required keys, widths and enumeration words).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/json_text.hpp"
#include "parvex_protocol/names.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace pp = parvex_protocol;
namespace snap = parvex_protocol::snapshot;
namespace json = parvex_base::json;

namespace {

using protocol_test::parse;

snap::ScheduledSend a_send(std::string draft, std::optional<std::string> error = std::nullopt) {
    return {"acc",
            std::move(draft),
            1'700'000'000'000,
            snap::ScheduledKind::UndoSend,
            snap::ScheduledState::Scheduled,
            std::move(error)};
}

snap::ThreadRow a_row(int i) {
    snap::ThreadRow r;
    r.id = "thread-" + std::to_string(i);
    r.draft = snap::RowDraft{"d" + std::to_string(i), 1'700'000'000'000, "Ann +1", "Hello there"};
    r.subject = "Quarterly report " + std::to_string(i);
    r.snippet = "Please find the numbers attached; we can talk on Friday about the plan.";
    r.highlights = {"report"};
    r.from = "Ann Example";
    r.email = "ann@example.com";
    r.date = 1'700'000'000'000 + i;
    r.message_count = 3;
    r.has_attachments = true;
    r.unread = i % 2 == 0;
    r.labels = {"INBOX", "UNREAD", "Label_7"};
    r.active_labels = {"INBOX", "Label_7"};
    r.has_active_messages = true;
    r.has_received_messages = true;
    r.reminder =
        snap::Reminder{1'700'000'100'000, snap::ReminderRule::IfNoReply, "m1", 1'700'000'000'000};
    return r;
}

}  // namespace

// A snapshot with every nested record filled in, as the benchmark and the tests use it.
snap::Snapshot full_snapshot(int rows) {
    snap::Snapshot s;
    s.account_id = "acc";
    s.revision = 42;
    s.engine_version = "0.1.0";
    s.account_avatar_png = "iVBORw0KGgo=";
    s.capabilities = {true, true, true};
    s.notifications = {{"n1", "Ann", "Hello", 7}};
    s.mode = "gmail";
    s.address = "me@example.com";
    s.connected = true;
    s.bulk_operations = {
        {"acc", "op-1", "triage", "running", 120, 40, snap::BulkSummary::capped_done(150, 120)}};
    s.unread_count = 3;
    s.badge_count = 5;
    s.badge_counts_account = true;
    s.sync_status = {"error", "Sign in again.", 0, true, "action", 1'699'999'000'000, std::nullopt};
    s.search_state = {
        "report", "ready", {"t1", "t2"}, "tok", "2 Gmail conversations · more available", true};
    s.cache_settings = {pp::OfflineRange::days(90), false};
    s.cache_status = {"complete",
                      "Available offline: Inbox and the last 90 days",
                      true,
                      1200,
                      10'000'000,
                      1'000'000'000,
                      pp::OfflineRange::all(),
                      true,
                      true};
    s.preferences.snippets = {{"s1", "Thanks", "Thank you!"}};
    s.preferences.splits = {{"c1", "Team", "from:team", true, "person.2"}};
    s.preferences.blocked_senders = {{snap::SenderRuleKind::Domain, "spam.example"}};
    s.preferences.image_senders = {"news@example.com"};
    s.preferences.split_icons = {{"Important", "flag"}};
    s.labels = {
        {"Label_7", "Work/Reports", snap::LabelType::User, snap::LabelColor{"#000000", "#ffffff"}},
        {"INBOX", "INBOX", snap::LabelType::System, std::nullopt}};
    s.identities = {{"me@example.com", "Me", true, true}};
    s.own_addresses = {"me@example.com"};
    s.scheduled = {a_send("d1"), a_send("d2", "Retrying")};
    s.pending_send = a_send("d2");
    s.undo_send = a_send("d2");
    s.sending_in_flight = false;
    s.next_undo_send_at = 1'700'000'000'000;
    s.delivery_problem = snap::DeliveryProblem{2, "acc", "Sending failed."};
    s.notice_can_undo = true;
    s.current_undo_id = "17";
    s.undo_label = "Archived";
    s.inbox_split = "All";
    s.operation = snap::ConnectOperation{"7c0a3f0e-1111-4222-8333-444455556666",
                                         "connect",
                                         "running",
                                         "Finish signing in with Google…",
                                         std::nullopt,
                                         "https://accounts.example/auth",
                                         "parvex"};
    s.split_options = {{"Important", "Important", 2, std::nullopt, "flag", std::nullopt},
                       {"custom:c1", "Team", 1, true, "person.2", "person.2"}};
    s.accounts = {{"acc", "me@example.com", "gmail", "Me", std::nullopt, false}};
    for (int i = 0; i < rows; ++i)
        s.rows.push_back(a_row(i));
    s.total = 500;
    s.conversation_total = 480;
    s.has_more = true;
    s.counts = snap::empty_folder_counts();
    s.counts["Inbox"] = 500;
    s.unread_counts = snap::empty_folder_counts();
    s.unread_counts["Inbox"] = 3;
    s.notice = "Archived";
    s.notice_count = 1;
    s.notice_id = "9";
    return s;
}

TEST(Results, EngineTextListsKeysInByteOrderAndReadsBack) {
    snap::Snapshot s = full_snapshot(3);
    s.drafts = {
        {"d1", "Ann", "ann@example.com", "bob@example.com", "Body", "Subject", 5, a_send("d1")}};
    const std::string text = json::to_text(s);
    // The value writer sorts every object's keys: equal text means the record writers do too.
    EXPECT_EQ(text, json::dump(json::to_value(s)));
    auto back = pp::read_result<snap::Snapshot>(parse(text));
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, s);
}

TEST(Results, SnapshotWithoutOptionalValues) {
    snap::Snapshot s;
    s.sending_in_flight = false;  // the engine always writes it
    s.counts = snap::empty_folder_counts();
    s.unread_counts = snap::empty_folder_counts();
    const nlohmann::json v = json::to_value(s);
    for (const char* key :
         {"pendingSend", "operation", "engineVersion", "accountAvatarPng", "draftSyncError",
          "undoLabel", "currentUndoId", "noticeDetails", "noticeCount"}) {
        ASSERT_TRUE(v.contains(key)) << key;
        EXPECT_TRUE(v[key].is_null()) << key;
    }
    for (const char* key : {"undoSend", "nextUndoSendAt", "deliveryProblem"})
        EXPECT_FALSE(v.contains(key)) << key;
    EXPECT_EQ(v["sendingInFlight"], false);
    EXPECT_EQ(v.size(), 52u - 3u);
    EXPECT_EQ(v["counts"].size(), 12u);
    EXPECT_EQ(pp::read_result<snap::Snapshot>(v).value(), s);
}

TEST(Results, SnapshotReadingRefusesAMissingRequiredKeyAnywhere) {
    const nlohmann::json good = json::to_value(full_snapshot(1));
    struct Case {
        const char* what;
        void (*edit)(nlohmann::json&);
        bool ok;
    };
    const Case cases[] = {
        {"unknown key", [](nlohmann::json& v) { v["newerEngineKey"] = 1; }, true},
        {"no notifications", [](nlohmann::json& v) { v.erase("notifications"); }, false},
        {"no undoSend", [](nlohmann::json& v) { v.erase("undoSend"); }, true},
        {"revision -1", [](nlohmann::json& v) { v["revision"] = -1; }, false},
        {"revision 1.5", [](nlohmann::json& v) { v["revision"] = 1.5; }, false},
        {"revision 1e3", [](nlohmann::json& v) { v["revision"] = 1e3; }, false},
        {"protocolVersion 2^32", [](nlohmann::json& v) { v["protocolVersion"] = 4294967296ULL; },
         false},
        {"protocolVersion 2^32-1", [](nlohmann::json& v) { v["protocolVersion"] = 4294967295ULL; },
         true},
        {"null required", [](nlohmann::json& v) { v["busy"] = nullptr; }, false},
        {"optional null", [](nlohmann::json& v) { v["engineVersion"] = nullptr; }, true},
        {"row without highlights", [](nlohmann::json& v) { v["rows"][0].erase("highlights"); },
         false},
        {"row without draft", [](nlohmann::json& v) { v["rows"][0].erase("draft"); }, true},
        {"preferences without splitIcons",
         [](nlohmann::json& v) { v["preferences"].erase("splitIcons"); }, false},
        {"markRead Opened", [](nlohmann::json& v) { v["preferences"]["markRead"] = "Opened"; },
         false},
        {"label type User", [](nlohmann::json& v) { v["labels"][0]["type"] = "User"; }, false},
        {"label color null", [](nlohmann::json& v) { v["labels"][0]["color"] = nullptr; }, true},
        {"settings without accent", [](nlohmann::json& v) { v["settings"].erase("accent"); },
         false},
        {"settings without defaultSendAccount",
         [](nlohmann::json& v) { v["settings"].erase("defaultSendAccount"); }, true},
        {"settings theme sepia", [](nlohmann::json& v) { v["settings"]["theme"] = "sepia"; }, true},
        {"attachmentDownloads Always",
         [](nlohmann::json& v) { v["settings"]["attachmentDownloads"] = "Always"; }, false},
        {"cache range 4294967296",
         [](nlohmann::json& v) { v["cacheSettings"]["range"] = 4294967296ULL; }, false},
        {"cache range 0", [](nlohmann::json& v) { v["cacheSettings"]["range"] = 0; }, true},
        {"cache range ALL", [](nlohmann::json& v) { v["cacheStatus"]["range"] = "ALL"; }, false},
        {"cache state unknown", [](nlohmann::json& v) { v["cacheStatus"]["state"] = "odd"; }, true},
        {"search status unknown", [](nlohmann::json& v) { v["searchState"]["status"] = "x"; },
         true},
        {"search without ids", [](nlohmann::json& v) { v["searchState"].erase("ids"); }, false},
        {"bulk without done", [](nlohmann::json& v) { v["bulkOperations"][0].erase("done"); },
         false},
        {"bulk state unknown", [](nlohmann::json& v) { v["bulkOperations"][0]["state"] = "x"; },
         true},
        {"notification sequence -1",
         [](nlohmann::json& v) { v["notifications"][0]["sequence"] = -1; }, false},
        {"account without signedOut",
         [](nlohmann::json& v) { v["accounts"][0].erase("signedOut"); }, true},
        {"account without displayName",
         [](nlohmann::json& v) { v["accounts"][0].erase("displayName"); }, false},
        {"capabilities only canConnectGmail",
         [](nlohmann::json& v) {
             v["capabilities"] = {{"canConnectGmail", true}};
         },
         true},
        {"capabilities without canConnectGmail",
         [](nlohmann::json& v) { v["capabilities"].erase("canConnectGmail"); }, false},
        {"identity without name", [](nlohmann::json& v) { v["identities"][0].erase("name"); },
         false},
        {"split option without icons",
         [](nlohmann::json& v) {
             v["splitOptions"][0].erase("defaultIcon");
             v["splitOptions"][0].erase("icon");
         },
         true},
        {"custom split without hideEmpty",
         [](nlohmann::json& v) { v["preferences"]["splits"][0].erase("hideEmpty"); }, false},
        {"sender rule Domain",
         [](nlohmann::json& v) { v["preferences"]["blockedSenders"][0]["kind"] = "Domain"; },
         false},
        {"scheduled state Scheduled",
         [](nlohmann::json& v) { v["scheduled"][0]["state"] = "Scheduled"; }, false},
        {"scheduled state outcome_unknown",
         [](nlohmann::json& v) { v["scheduled"][0]["state"] = "outcome_unknown"; }, false},
        {"scheduled at as text", [](nlohmann::json& v) { v["scheduled"][0]["at"] = "soon"; },
         false},
        {"reminder without baselineDate",
         [](nlohmann::json& v) { v["rows"][0]["reminder"].erase("baselineDate"); }, false},
        {"reminder without baselineMessageId",
         [](nlohmann::json& v) { v["rows"][0]["reminder"].erase("baselineMessageId"); }, true},
    };
    for (const Case& c : cases) {
        nlohmann::json v = good;
        c.edit(v);
        EXPECT_EQ(pp::read_result<snap::Snapshot>(v).ok(), c.ok) << c.what;
    }
}

TEST(Results, KeyListsOfSmallRecords) {
    struct Case {
        std::string text;
        const char* expected;
    };
    snap::ConnectOperation half{"id",         "connect",   "running",   "m",
                                std::nullopt, "https://x", std::nullopt};
    const Case cases[] = {
        {json::to_text(a_send("d")),
         R"({"accountId":"acc","at":1700000000000,"draftId":"d","kind":"undo-send","state":"scheduled"})"},
        {json::to_text(a_send("d", "e")),
         R"({"accountId":"acc","at":1700000000000,"draftId":"d","error":"e","kind":"undo-send","state":"scheduled"})"},
        {json::to_text(snap::Reminder{5, snap::ReminderRule::IfNoReply, "m", 3}),
         R"({"at":5,"baselineDate":3,"baselineMessageId":"m","rule":"if-no-reply"})"},
        {[] {
             json::TextWriter w;
             snap::write_field_order(w, snap::Reminder{5, snap::ReminderRule::IfNoReply, "m", 3});
             return w.take();
         }(),
         R"({"at":5,"rule":"if-no-reply","baselineMessageId":"m","baselineDate":3})"},
        {json::to_text(half), R"({"id":"id","kind":"connect","message":"m","state":"running"})"},
        {json::to_text(snap::SearchState{"", "idle", {}, std::nullopt, std::nullopt, std::nullopt}),
         R"({"ids":[],"query":"","status":"idle"})"},
        {json::to_text(snap::MailPreferences{}),
         R"({"afterTriage":"next","badge":"all","blockedSenders":[],"defaultReplyAll":true,"dismissedSuggestions":[],"hiddenSplits":[],"imageSenders":[],"markRead":"opened","notifications":false,"notifyFor":"all","recentSearches":[],"signature":"","signatureReplies":true,"snippets":[],"splitIcons":{},"splitOrder":[],"splits":[],"syncDrafts":false,"undoSendSeconds":10})"},
        {json::to_text(snap::Settings{}),
         R"({"accent":"iris","attachmentDownloadBytes":5000000,"attachmentDownloads":"unmetered","darkPalette":"default","defaultSendAccount":"","density":"comfortable","lightPalette":"default","loadRemoteImages":false,"senderLogos":true,"signature":"","theme":"system"})"},
        {json::to_text(snap::CacheStatus{}),
         R"({"canLoadMore":false,"inboxComplete":true,"maxBytes":0,"message":"","range":90,"state":"idle","storedThreads":0,"usedBytes":0,"userFacing":true})"},
        {json::to_text(pp::CacheSettings{}), R"({"paused":false,"range":90})"},
        {json::to_text(snap::DraftRow{"d", "", "to", std::nullopt, "b", "s", 1, std::nullopt}),
         R"({"body":"b","id":"d","recipients":"","scheduled":null,"subject":"s","to":"to","updatedAt":1})"},
        {json::to_text(snap::SyncStatus{}),
         R"({"message":"","received":0,"severity":null,"state":"idle","userFacing":true})"},
        {json::to_text(pp::accounts::StateChanged{"acc", 9}),
         R"({"accountId":"acc","revision":9})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(Results, StateChangedSkipsExtraKeysAndRefusesBadRevisions) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"accountId":"a","revision":3,"extra":true})", true},
        {R"({"accountId":"a","revision":-1})", false},
        {R"({"accountId":"a","revision":2.5})", false},
        {R"({"revision":2})", false},
        {R"({"accountId":"a","revision":18446744073709551615})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pp::read_result<pp::accounts::StateChanged>(parse(c.text)).ok(), c.ok) << c.text;
}

TEST(Results, RepeatedKeyTakesItsLastValue) {
    auto r = pp::read_result<snap::MailNotification>(
        parse(R"({"id":"a","title":"t","body":"b","sequence":1,"sequence":2})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->sequence, 2u);
}

TEST(Results, OwnLabelsAreRecognised) {
    for (const char* name : {"Parvex", "parvex", "PARVEX/Snoozed", "parvex/snoozed"})
        EXPECT_TRUE(snap::is_own_label_name(name)) << name;
    for (const char* name : {"Parvex/Other", "Snoozed", "Parvexx"})
        EXPECT_FALSE(snap::is_own_label_name(name)) << name;
}

TEST(Texts, ClippingCountsCharacters) {
    struct Case {
        std::string in;
        std::size_t limit;
        std::string out;
    };
    std::string e512;
    for (int i = 0; i < 512; ++i)
        e512 += "\xc3\xa9";
    const Case cases[] = {
        {std::string(512, 'a'), 512, std::string(512, 'a')},
        {std::string(513, 'a'), 512, std::string(512, 'a') + "\u2026"},
        {e512 + "\xc3\xa9", 512, e512 + "\u2026"},
        {e512, 512, e512},
        {"", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pp::clipped(c.in, c.limit), c.out);
    // The bare cut never splits a character and adds nothing.
    EXPECT_EQ(pp::first_chars(e512 + "\xc3\xa9", 512), e512);
    EXPECT_EQ(pp::first_chars("ab\xc3\xa9" "cd", 3), "ab\xc3\xa9");
    EXPECT_EQ(pp::first_chars("abc", 0), "");
}

TEST(Names, NameReadsAsAddress) {
    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"", false},
        {"Ann Example", false},
        {"ann@example.com", true},
        {"Ann \xef\xbc\xa0 Example", true},  // U+FF20
        {"Ann\xe2\x80\x8b"
         "Example",
         true},  // zero-width space
        {"Ann\xc2\xad"
         "Example",
         true},  // soft hyphen
        {"\xef\xbb\xbf"
         "Ann",
         true},  // byte-order mark
        {"Ann\tExample", true},
        {"J. Smith", false},
        {"J.Smith", true},
        {"Version 2.0", false},
        {"ann (at) example", true},
        {"ann [ AT } example", true},
        {"(at)", true},
        {"ann at example dot com", true},
        {"at home", false},
        {"meet me at", false},
        {"Pat Matthews", false},
        {"Kat at", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pp::names::name_reads_as_address(c.name), c.expected) << c.name;
}
