// History paging and the profile against the Gmail API double: pages, expired history and the
// fresh listing that follows it, and the faults a page read meets.
#include "parvex_gmail/sync.hpp"

#include "../support/double_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::sync;
using namespace parvex_gmail::testing;
using Ids = std::vector<std::string>;

class History : public DoubleFixture {
  protected:
    std::string history_id() {
        auto p = run(client->profile(requests::kDeferred));
        EXPECT_TRUE(p.ok());
        return p->history_id.value_or("");
    }
    GmailResult<PendingSync> page(const std::string& start,
                                  std::optional<std::string> token = std::nullopt,
                                  Ids carried = {},
                                  std::optional<Ids> previous = std::nullopt) {
        return run(client->history_page(requests::kDeferred, start, std::move(token),
                                        std::move(carried), std::move(previous)));
    }
};

TEST_F(History, PagesThroughChangesWithTheirGuards) {
    const auto start = history_id();
    // 120 new conversations: two pages of at most 100 records each.
    Ids expected;
    for (int i = 0; i < 120; ++i)
        expected.push_back(add("s" + std::to_string(i)));
    std::sort(expected.begin(), expected.end());

    auto first = page(start);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->kind, PendingKind::History);
    EXPECT_EQ(first->baseline, start);
    ASSERT_TRUE(first->page_token);
    EXPECT_EQ(first->previous_tokens, Ids{});
    EXPECT_EQ(first->ids.size(), 100u);

    const auto requests = server.requests_to("users/me/history");
    ASSERT_EQ(requests.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> query = {
        {"startHistoryId", start}, {"maxResults", "100"}};
    EXPECT_EQ(requests[0].query, query);

    // The next page carries the ids not yet used and remembers the token it was read with.
    auto second = page(start, first->page_token, first->ids, first->previous_tokens);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second->ids, expected);
    EXPECT_FALSE(second->page_token);
    EXPECT_FALSE(second->previous_tokens);
    EXPECT_EQ(second->target_history_id, std::to_string(server.history_id()));
    EXPECT_EQ(server.requests_to("users/me/history").back().param("pageToken"), first->page_token);

    // A label change alone is label-only.
    const auto now = history_id();
    const auto message = server.message_ids().front();
    ASSERT_TRUE(server.modify_message(message, {"STARRED"}, {}).ok());
    auto labels = page(now);
    ASSERT_TRUE(labels.ok()) << labels.error();
    EXPECT_EQ(labels->ids, Ids{*server.thread_of(message)});
    EXPECT_EQ(labels->label_only, Ids{*server.thread_of(message)});

    // The walk refuses a next page it has read before.
    auto repeated = page(start, std::nullopt, {}, Ids{*first->page_token});
    ASSERT_FALSE(repeated.ok());
    EXPECT_EQ(repeated.error().message, kRepeatedTokenMessage);
}

TEST_F(History, ExpiredHistoryAnswers404AndAFreshListingStartsOver) {
    add("old");
    const auto start = history_id();
    add("newer");
    server.set_history_expiry(std::stoull(start) + 1);

    auto expired = page(start);
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error().status, 404);

    // The fresh listing: the profile's history id is the new baseline, the inbox listing the ids.
    auto profile = run(client->profile(requests::kDeferred));
    ASSERT_TRUE(profile.ok());
    ASSERT_TRUE(profile->history_id);
    auto listing = run(client->get<ThreadList>(
        "users/me/threads", {{"maxResults", "5"}, {"q", "in:inbox"}, {"includeSpamTrash", "false"}},
        10, requests::kDeferred));
    ASSERT_TRUE(listing.ok()) << listing.error();
    SyncPlan plan;
    plan.step.kind = PendingKind::Refresh;
    plan.step.ids = thread_ids(listing->threads);
    plan.step.baseline = *profile->history_id;
    plan.listed = plan.step.ids;
    EXPECT_EQ(plan.step.ids.size(), 2u);

    SyncCursor cursor;
    cursor.history_id = start;
    auto done = SyncPlan::result(plan, cursor, {}, {}, {});
    EXPECT_FALSE(done.caught_up);
    EXPECT_EQ(done.cursor.history_id, profile->history_id);
    EXPECT_FALSE(done.cursor.pending);

    // From the new baseline history reads again.
    add("newest");
    auto next = page(*done.cursor.history_id);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next->ids.size(), 1u);
}

TEST_F(History, FaultsOfAPageRead) {
    const auto start = history_id();
    add("one");
    struct Case {
        const char* name;
        gd::Fault fault;
        bool ok;
        GmailErrorKind kind;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"429 with Retry-After is not retried in the background",
         gd::Fault::http(429, gd::ErrorShape::RateLimit).with_retry_after("30"), false,
         GmailErrorKind::Quota, 1},
        {"one 500 is retried", gd::Fault::http(500), true, GmailErrorKind::Invalid, 2},
        {"four 503s give up", gd::Fault::http(503).count(4), false, GmailErrorKind::Server, 4},
        {"a reset connection is retried", gd::Fault::of(gd::Fault::Kind::Reset), true,
         GmailErrorKind::Invalid, 2},
        {"a cut-off body is retried", gd::Fault::of(gd::Fault::Kind::CutBody), true,
         GmailErrorKind::Invalid, 2},
        {"malformed JSON is unreadable", gd::Fault::of(gd::Fault::Kind::MalformedJson), false,
         GmailErrorKind::Invalid, 1},
    };
    for (const auto& c : cases) {
        scheduler = requests::Requests::make(std::make_shared<requests::SystemClock>());
        client = build();
        server.clear_faults();
        server.clear_requests();
        auto fault = c.fault;
        server.inject(fault.on("GET", "users/me/history"));
        auto r = page(start);
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (!r.ok()) {
            EXPECT_EQ(r.error().kind, c.kind) << c.name;
            if (c.kind == GmailErrorKind::Quota) {
                EXPECT_TRUE(r.error().retry_at) << c.name;
            }
        }
        EXPECT_EQ(count("users/me/history"), c.requests) << c.name;
    }

    // A stalled answer: the held connection is closed and the read tries again.
    scheduler = requests::Requests::make(std::make_shared<requests::SystemClock>());
    client = build();
    server.clear_requests();
    server.inject(gd::Fault::of(gd::Fault::Kind::Stall).on("GET", "users/me/history"));
    auto job = rt.spawn(client->history_page(requests::kDeferred, start, std::nullopt, {},
                                             std::nullopt));
    ASSERT_TRUE(eventually([&] { return server.stalled_count() == 1; }));
    server.release_stalled();
    auto r = job.wait_blocking().value();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(count("users/me/history"), 2u);
}

}  // namespace
