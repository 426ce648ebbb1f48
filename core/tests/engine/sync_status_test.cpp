#include "parvex_core/background/sync_status.hpp"

#include <parvex_gmail/error.hpp>

#include <gtest/gtest.h>

namespace {

using parvex_core::background::SyncStatus;

constexpr std::int64_t kStatusNow = 1'700'000'000'000;

TEST(SyncStatusTest, DueRule) {
    struct Case {
        const char* name;
        SyncStatus status;
        bool frontmost;
        bool timed;
        bool due;
    };
    auto with = [](auto f) {
        SyncStatus s;
        s.last_success = kStatusNow - 1000;
        f(s);
        return s;
    };
    const Case cases[] = {
        {"never synced", SyncStatus{}, false, false, true},
        {"back-off wins over timers and the front",
         with([](SyncStatus& s) { s.retry_at = kStatusNow + 60'000; }), true, true, false},
        {"back-off passed", with([](SyncStatus& s) { s.retry_at = kStatusNow; }), false, false, true},
        {"a due timer", with([](SyncStatus&) {}), false, true, true},
        {"catching up", with([](SyncStatus& s) { s.catching_up = true; }), false, false, true},
        {"20 s after success, in the background",
         with([](SyncStatus& s) { s.last_success = kStatusNow - 20'000; }), false, false, false},
        {"30 s after success", with([](SyncStatus& s) { s.last_success = kStatusNow - 30'000; }), false,
         false, true},
        {"front, last attempt 10 s ago", with([](SyncStatus& s) {
             s.last_success = kStatusNow - 20'000;
             s.last_attempt = kStatusNow - 10'000;
         }),
         true, false, true},
        {"front, last attempt 9 s ago", with([](SyncStatus& s) {
             s.last_success = kStatusNow - 20'000;
             s.last_attempt = kStatusNow - 9'000;
         }),
         true, false, false},
        {"front but failing", with([](SyncStatus& s) {
             s.last_success = kStatusNow - 20'000;
             s.failing = true;
         }),
         true, false, false},
        {"front but running", with([](SyncStatus& s) {
             s.last_success = kStatusNow - 20'000;
             s.running = true;
         }),
         true, false, false},
        {"system request, turn 20 s ago", with([](SyncStatus& s) {
             s.last_success = kStatusNow - 40'000;
             s.system_requested = true;
             s.system_turn_at = kStatusNow - 20'000;
         }),
         false, false, false},
        {"system request, turn 30 s ago", with([](SyncStatus& s) {
             s.system_requested = true;
             s.system_turn_at = kStatusNow - 30'000;
         }),
         false, false, true},
        {"system request, never turned", with([](SyncStatus& s) { s.system_requested = true; }),
         false, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status.check_due(kStatusNow, kStatusNow, c.frontmost, c.timed), c.due) << c.name;
}

TEST(SyncStatusTest, FailuresBackOffAndSuccessResets) {
    SyncStatus s;
    const std::int64_t delays[] = {30'000, 60'000, 150'000, 300'000, 300'000};
    for (auto d : delays) {
        s.record_failure("Gmail is temporarily unavailable.", nullptr, kStatusNow, kStatusNow - 5, 0);
        EXPECT_EQ(s.retry_at, kStatusNow + d);
        EXPECT_TRUE(s.failing);
    }
    EXPECT_EQ(s.failures, 5u);
    EXPECT_EQ(s.message, "Gmail is temporarily unavailable.");

    // Gmail's later retry time wins; an authentication failure needs the user.
    auto e = parvex_gmail::GmailError::make(parvex_gmail::GmailErrorKind::Authentication);
    e.retry_at = kStatusNow + 900'000;
    s.record_failure(e.message, &e, kStatusNow, kStatusNow - 5, 0);
    EXPECT_EQ(s.retry_at, kStatusNow + 900'000);
    EXPECT_EQ(s.gmail_retry_at, kStatusNow + 900'000);
    EXPECT_TRUE(s.needs_sign_in);

    // A system request made while the turn ran keeps only Gmail's own limits.
    s.system_marker = kStatusNow - 1;
    auto offline = parvex_gmail::GmailError::make(parvex_gmail::GmailErrorKind::Offline);
    s.record_failure(offline.message, &offline, kStatusNow, kStatusNow - 5, 0);
    EXPECT_FALSE(s.retry_at.has_value());
    s.record_failure(offline.message, &offline, kStatusNow, kStatusNow - 5, kStatusNow + 4'000);
    EXPECT_EQ(s.retry_at, kStatusNow + 4'000);

    s.record_success(kStatusNow, false);
    EXPECT_EQ(s.failures, 0u);
    EXPECT_FALSE(s.failing);
    EXPECT_FALSE(s.retry_at);
    EXPECT_TRUE(s.catching_up);
    EXPECT_EQ(s.message, "Catching up on new mail\u2026");
    EXPECT_FALSE(s.last_success);
    s.record_success(kStatusNow + 1, true);
    EXPECT_EQ(s.last_success, kStatusNow + 1);
    EXPECT_EQ(s.message, "New mail checked just now");
    EXPECT_FALSE(s.catching_up);
}

}  // namespace
