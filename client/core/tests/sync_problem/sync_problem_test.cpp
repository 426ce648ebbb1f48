#include "parvex_client/sync_problem/sync_problem.hpp"

#include <gtest/gtest.h>

#include "parvex_protocol/snapshot.hpp"

namespace sync_problem_test {
using namespace parvex_client::sync_problem;
using Kind = SyncProblem::Kind;
using parvex_protocol::snapshot::Snapshot;

Snapshot gmail(bool connected, std::string state, std::optional<std::string> severity,
               std::string message = "") {
    Snapshot s;
    s.mode = "gmail";
    s.connected = connected;
    s.sync_status.state = std::move(state);
    s.sync_status.severity = std::move(severity);
    s.sync_status.message = std::move(message);
    return s;
}

std::string fixed_time(double) {
    return "9:41";
}

TEST(SyncProblems, EachSnapshotHasItsProblemReasonAndButton) {
    struct Case {
        const char* what;
        Snapshot snapshot;
        std::optional<Kind> kind;
        std::string first;
        std::optional<std::string_view> second;
        std::string_view button;
        std::string_view label;
    };
    Snapshot demo = gmail(false, "error", "action", "x");
    demo.mode = "demo";
    const Case cases[] = {
        {"the demo mailbox never has one", demo, std::nullopt, "", std::nullopt, "", ""},
        {"signed out", gmail(false, "ok", std::nullopt), Kind::SignInAgain,
         "Google needs you to sign in again.", "Mail and drafts on this computer are safe.",
         "sync-sign-in-again", "Sign In Again"},
        {"sign-in with the engine's words", gmail(true, "error", "action", "  Token revoked "),
         Kind::SignInAgain, "Token revoked", "Mail and drafts on this computer are safe.",
         "sync-sign-in-again", "Sign In Again"},
        {"sign-in with a blank message", gmail(true, "error", "action", " \t"), Kind::SignInAgain,
         "Google needs you to sign in again.", "Mail and drafts on this computer are safe.",
         "sync-sign-in-again", "Sign In Again"},
        {"blocked, trimmed", gmail(true, "error", "blocked", "  No access  "), Kind::Blocked,
         "No access", std::nullopt, "sync-retry", "Retry"},
        {"blocked without words", gmail(true, "error", "blocked"), Kind::Blocked,
         "Gmail access is blocked for this account.", std::nullopt, "sync-retry", "Retry"},
        {"transient", gmail(true, "error", "transient", "socket"), Kind::Unreachable,
         "Can't reach Gmail", std::nullopt, "sync-retry", "Retry"},
        {"no severity", gmail(true, "error", std::nullopt), Kind::Unreachable, "Can't reach Gmail",
         std::nullopt, "sync-retry", "Retry"},
        {"state in another letter case", gmail(true, "Error", "action"), std::nullopt, "",
         std::nullopt, "", ""},
        {"syncing", gmail(true, "syncing", std::nullopt), std::nullopt, "", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        const auto problem = window_problem(true, true, &c.snapshot);
        ASSERT_EQ(problem.has_value(), c.kind.has_value()) << c.what;
        if (!problem)
            continue;
        EXPECT_EQ(problem->kind, *c.kind) << c.what;
        const auto [first, second] = problem->lines(reason(true, "status", &c.snapshot));
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(second, c.second) << c.what;
        EXPECT_EQ(button(problem->kind).id, c.button) << c.what;
        EXPECT_EQ(button(problem->kind).label, c.label) << c.what;
    }
}

TEST(SyncProblems, TheRetryTimeAndTheStoppedEngine) {
    auto s = gmail(true, "error", "transient");
    s.sync_status.next_attempt = 1'700'000'000'000;
    const auto problem = snapshot_problem(s);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->message(&fixed_time), "Can't reach Gmail \u00B7 retrying at 9:41");

    const auto stopped = window_problem(false, true, &s);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->kind, Kind::EngineStopped);
    EXPECT_EQ(stopped->lines(reason(false, "Parvex's mail engine stopped.", &s)).first,
              "Parvex's mail engine stopped.")
        << "the status line's text";
    EXPECT_EQ(button(Kind::EngineStopped).id, "sync-restart-engine");
    EXPECT_FALSE(window_problem(false, false, nullptr)) << "no snapshot held, no problem";
}

TEST(SyncStatusLine, TellsHowLongAgoTheAccountSynced) {
    struct Case {
        double age_ms;
        std::string line;
    };
    const double now = 2'000'000'000'000;
    const Case cases[] = {
        {59'999, "Synced just now"},   {-5'000, "Synced just now"},
        {60'000, "Synced 1 min ago"},  {3'599'999, "Synced 59 min ago"},
        {3'600'000, "Synced 1 h ago"}, {(26 * 60 + 59) * 60'000.0, "Synced 26 h ago"},
    };
    auto s = gmail(true, "ok", std::nullopt);
    for (const auto& c : cases) {
        s.sync_status.last_success = static_cast<std::int64_t>(now - c.age_ms);
        EXPECT_EQ(sync_hint(true, "", &s, now), c.line) << c.age_ms;
    }
    s.sync_status.last_success.reset();
    EXPECT_EQ(sync_hint(true, "", &s, now), std::nullopt) << "no age rather than a wrong one";
    s.mode = "demo";
    s.sync_status.last_success = static_cast<std::int64_t>(now);
    EXPECT_EQ(sync_hint(true, "", &s, now), std::nullopt);
    EXPECT_EQ(sync_hint(false, "Engine gone", &s, now), "Engine gone");
    EXPECT_EQ(sync_hint(false, "Engine gone", nullptr, now), std::nullopt);
    auto blocked = gmail(true, "error", "blocked", " Ask your admin ");
    EXPECT_EQ(sync_hint(true, "", &blocked, now), "Ask your admin");
}

}  // namespace sync_problem_test
