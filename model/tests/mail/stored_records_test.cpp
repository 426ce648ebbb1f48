#include <gtest/gtest.h>

#include "parvex_model/cache.hpp"
#include "parvex_model/operation.hpp"
#include "parvex_model/sync.hpp"

namespace {

namespace json = parvex_base::json;
using json::ErrorKind;
using parvex_model::ModelError;
using namespace parvex_model::operation;
using namespace parvex_model::sync;
using namespace parvex_model::cache;

TEST(SendStateParse, ExactWireNames) {
    EXPECT_EQ(SendState::parse("outcome-unknown"), SendState::OutcomeUnknown);
    EXPECT_EQ(SendState::parse("pending"), SendState::Pending);
    for (const char* bad : {"Pending", " pending", "outcome_unknown", "", "pending "})
        EXPECT_FALSE(SendState::parse(bad).has_value()) << bad;
    for (SendState s : {SendState::Pending, SendState::Sending, SendState::Confirmed,
                        SendState::Failed, SendState::OutcomeUnknown})
        EXPECT_EQ(SendState::parse(s.wire_name()), s);
    EXPECT_EQ(parse_operation_kind("labels"), OperationKind::Labels);
    EXPECT_FALSE(parse_operation_kind("Send").has_value());
}

TEST(ScheduledSendJson, WriteAndRead) {
    ScheduledSend e{
        "gmail:a@b.c", "d1", -5, ScheduledKind::SendLater, ScheduledState::Scheduled, {}};
    EXPECT_EQ(
        write_scheduled_send(e),
        R"({"accountId":"gmail:a@b.c","draftId":"d1","at":-5,"kind":"send-later","state":"scheduled"})");
    e.error = "";
    EXPECT_EQ(write_scheduled_send(e).find(R"(,"error":""})") != std::string::npos, true);
    auto back = read_scheduled_send(write_scheduled_send(e));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, e);
}

TEST(ScheduledSendJson, Refusals) {
    const std::string head = R"({"accountId":"a","draftId":"d",)";
    struct Case {
        std::string text;
        std::optional<ErrorKind> error;
        const char* message;
    };
    const Case cases[] = {
        {head + R"("at":1,"kind":"undo-send","state":"sending","error":null})", {}, ""},
        {head + R"("at":1,"kind":"undo-send","state":"failed","x":[1]})", {}, ""},
        {R"(["a","d",1,"undo-send","outcome-unknown"])", {}, ""},
        {head + R"("state":"scheduled"})", ErrorKind::MissingField, "missing field `at`"},
        {head + R"("at":1,"kind":"undo_send","state":"scheduled"})", ErrorKind::UnknownVariant,
         "undo_send"},
        {head + R"("at":1,"kind":"Send-later","state":"scheduled"})", ErrorKind::UnknownVariant,
         ""},
        {head + R"("at":1,"kind":"send-later","state":"confirmed"})", ErrorKind::UnknownVariant,
         ""},
        {head + R"("at":1e3,"kind":"send-later","state":"scheduled"})", ErrorKind::InvalidType, ""},
        {head + R"("at":1.5,"kind":"send-later","state":"scheduled"})", ErrorKind::InvalidType, ""},
        {head + R"("at":"1","kind":"send-later","state":"scheduled"})", ErrorKind::InvalidType, ""},
        {head + R"("at":1,"at":2,"kind":"send-later","state":"scheduled"})",
         ErrorKind::DuplicateField, "`at`"},
        {head + R"("at":1,"kind":"send-later","state":"scheduled"} {})",
         ErrorKind::TrailingCharacters, ""},
        {R"("text")", ErrorKind::InvalidType, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read_scheduled_send(c.text);
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << r.error().to_string();
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, *c.error);
        EXPECT_NE(r.error().to_string().find(c.message), std::string::npos)
            << r.error().to_string();
    }
}

TEST(SyncCursorJson, ReadWriteAndInvariant) {
    auto empty = read_sync_cursor("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, SyncCursor{});
    EXPECT_EQ(write_sync_cursor(*empty), "{}");
    EXPECT_EQ(*read_sync_cursor(R"({"pending":null,"complete":null})"), SyncCursor{});

    SyncCursor full;
    full.history_id = "10";
    full.pending = PendingSync{PendingKind::History, {"a", "b"}, "9", "p", "11", {{"x"}}, {{"a"}}};
    full.older_page_token = "o";
    full.older_previous_tokens = std::vector<std::string>{"o1"};
    full.complete = false;
    EXPECT_EQ(write_sync_cursor(full),
              R"({"historyId":"10","pending":{"kind":"history","ids":["a","b"],"baseline":"9",)"
              R"("pageToken":"p","targetHistoryId":"11","previousTokens":["x"],"labelOnly":["a"]},)"
              R"("olderPageToken":"o","olderPreviousTokens":["o1"],"complete":false})");
    EXPECT_EQ(*read_sync_cursor(write_sync_cursor(full)), full);
    EXPECT_TRUE(full.check().ok());

    auto blank = read_sync_cursor(R"({"pending":{"kind":"refresh","ids":[],"baseline":""}})");
    ASSERT_TRUE(blank.ok());
    ASSERT_FALSE(blank->check().ok());
    EXPECT_EQ(blank->check().error().to_string(), "Invalid sync cursor.");

    auto no_ids = read_sync_cursor(R"({"pending":{"kind":"refresh","baseline":"1"}})");
    ASSERT_FALSE(no_ids.ok());
    EXPECT_EQ(no_ids.error().message, "missing field `ids`");
    EXPECT_FALSE(
        read_sync_cursor(R"({"pending":{"kind":"History","ids":[],"baseline":"1"}})").ok());
    EXPECT_FALSE(read_sync_cursor(R"({"complete":"yes"})").ok());
    EXPECT_FALSE(read_sync_cursor(R"({"historyId":"1","historyId":"2"})").ok());
}

TEST(CacheSettingsJson, RangesAndFlags) {
    struct Case {
        const char* text;
        bool reads;
        std::optional<std::uint32_t> days;  // when it reads
        bool valid;
    };
    const Case cases[] = {
        {R"({"paused":false})", true, std::nullopt, true},
        {R"({"range":null,"paused":false})", true, std::nullopt, true},
        {R"({"range":"all","paused":false})", true, std::nullopt, true},
        {R"({"range":90,"paused":false})", true, 90, true},
        {R"({"range":45,"paused":false})", true, 45, false},
        {R"({"range":90.0,"paused":false})", false, {}, false},
        {R"({"range":-30,"paused":false})", false, {}, false},
        {R"({"range":"90","paused":false})", false, {}, false},
        {R"({"range":4294967296,"paused":false})", false, {}, false},
        {R"({"range":true,"paused":false})", false, {}, false},
        {R"({"range":90})", false, {}, false},
        {R"({"range":90,"paused":null})", false, {}, false},
        {R"({"paused":false,"untilSignIn":null})", false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read_cache_settings(c.text);
        ASSERT_EQ(r.ok(), c.reads);
        if (!c.reads)
            continue;
        EXPECT_EQ(r->range.days, c.days);
        EXPECT_EQ(r->is_valid(), c.valid);
    }
    auto bad = read_cache_settings(R"({"range":90.0,"paused":false})");
    EXPECT_EQ(bad.error().message, "invalid offline range");

    auto only_paused = read_cache_settings(R"({"paused":false})");
    EXPECT_EQ(write_cache_settings(*only_paused), R"({"range":"all","paused":false})");
    CacheSettings s = CacheSettings::defaults();
    EXPECT_EQ(write_cache_settings(s), R"({"range":90,"paused":false})");
    s.until_sign_in = true;
    s.paused = true;
    EXPECT_EQ(write_cache_settings(s), R"({"range":90,"paused":true,"untilSignIn":true})");
    EXPECT_EQ(*read_cache_settings(write_cache_settings(s)), s);
}

TEST(BackfillCursorJson, ReadWriteAndChecks) {
    BackfillCursor c{OfflineRange::of_days(365), 1000, BackfillPhase::Range, "p", {{"a"}}};
    EXPECT_EQ(
        write_backfill_cursor(c),
        R"({"range":365,"cutoff":1000,"phase":"range","pageToken":"p","previousTokens":["a"]})");
    EXPECT_EQ(*read_backfill_cursor(write_backfill_cursor(c)), c);

    auto no_range = read_backfill_cursor(R"({"cutoff":0,"phase":"inbox"})");
    ASSERT_TRUE(no_range.ok());
    EXPECT_TRUE(no_range->range.is_all());
    auto negative = read_backfill_cursor(R"({"cutoff":-1,"phase":"complete"})");
    ASSERT_TRUE(negative.ok());
    EXPECT_FALSE(negative->is_valid());
    EXPECT_FALSE(read_backfill_cursor(R"({"cutoff":0,"phase":"done"})").ok());
    auto missing = read_backfill_cursor(R"({"range":30})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "missing field `cutoff`");
}

}  // namespace
