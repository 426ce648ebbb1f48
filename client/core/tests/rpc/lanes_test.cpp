#include "../../src/rpc/lanes.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_client/rpc/bridge.hpp"

namespace lanes_test {
using namespace parvex_client::rpc;
using nlohmann::json;

Request general(std::uint64_t id, const std::string& method = "state.snapshot") {
    return Request{method, json::object(), id, {}};
}
Request delivery(std::uint64_t id) {
    return Request{"delivery.queue", {{"threadIds", {"t"}}}, id, {}};
}
Request action(std::uint64_t id, const std::string& thread) {
    return Request{
        "thread.triage", {{"accountId", "a"}, {"threadIds", {thread}}, {"action", "read"}}, id, {}};
}

bool accepted(const LaneScheduler::Accepted& a) {
    return a.index() == 0;
}

// Starts what may start now: (lane, id) in start order.
std::vector<std::pair<Lane, std::uint64_t>> start_all(LaneScheduler& lanes) {
    std::vector<std::pair<Lane, std::uint64_t>> out;
    while (auto next = lanes.next())
        out.emplace_back(next->second, next->first.id);
    return out;
}

TEST(Lanes, TenGeneralRequestsStartEightAndTheRestOneByOneAsSlotsFree) {
    LaneScheduler lanes;
    for (std::uint64_t i = 1; i <= 10; ++i)
        ASSERT_TRUE(accepted(lanes.accept_request(general(i))));
    const auto first = start_all(lanes);
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first.front().second, 1u);
    EXPECT_EQ(first.back().second, 8u);
    EXPECT_EQ(lanes.waiting(Lane::request), 2u);
    lanes.finished(Lane::request, {});
    const auto second = start_all(lanes);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].second, 9u);
}

TEST(Lanes, DeliveriesActionsAndRequestsTakeTurnsWithinTheSharedCap) {
    LaneScheduler lanes;
    std::uint64_t id = 0;
    for (int i = 0; i < 3; ++i)
        lanes.accept_delivery(delivery(++id));
    for (int i = 0; i < 5; ++i)
        lanes.accept_action(action(++id, "T" + std::to_string(i)));
    for (int i = 0; i < 10; ++i)
        lanes.accept_request(general(++id));
    std::vector<Lane> order;
    for (const auto& [lane, started] : start_all(lanes))
        order.push_back(lane);
    const std::vector<Lane> want = {Lane::delivery, Lane::action,  Lane::request, Lane::delivery,
                                    Lane::action,   Lane::request, Lane::action,  Lane::request};
    EXPECT_EQ(order, want);
    EXPECT_EQ(lanes.running(Lane::delivery), 2u);
    EXPECT_EQ(lanes.running(Lane::action), 3u);
    EXPECT_EQ(lanes.running(Lane::request), 3u);
    // A freed delivery slot goes to the lane whose turn it is that has work: the third delivery
    // waits behind the cap until a slot frees, then the turn decides.
    lanes.finished(Lane::request, {});
    const auto next = start_all(lanes);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].first, Lane::action) << "the turn after a request start is the delivery "
                                              "lane, which is full, then the action lane";
}

TEST(Lanes, LabelDeletionsAndDownloadsHaveSlotsOfTheirOwn) {
    LaneScheduler lanes;
    for (std::uint64_t i = 1; i <= 8; ++i)
        lanes.accept_request(general(i));
    ASSERT_EQ(start_all(lanes).size(), 8u);
    for (std::uint64_t i = 11; i <= 15; ++i)
        lanes.accept_request(general(i, "label.delete"));
    for (std::uint64_t i = 21; i <= 25; ++i)
        lanes.accept_request(general(i, "attachment.download"));
    const auto started = start_all(lanes);
    ASSERT_EQ(started.size(), 8u) << "four deletions and four downloads, none waits for the 8";
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(started[i].first, Lane::label_delete);
        EXPECT_EQ(started[i + 4].first, Lane::attachment_download);
    }
    EXPECT_EQ(lanes.waiting(Lane::label_delete), 1u);
    EXPECT_EQ(lanes.waiting(Lane::attachment_download), 1u);
    lanes.finished(Lane::label_delete, {});
    const auto fifth = start_all(lanes);
    ASSERT_EQ(fifth.size(), 1u);
    EXPECT_EQ(fifth[0].second, 15u);
}

TEST(Lanes, AFullQueueRefusesWithItsTextAndKeepsWhatWaits) {
    struct Case {
        const char* name;
        std::function<LaneScheduler::Accepted(LaneScheduler&, std::uint64_t)> accept;
        Lane lane;
        std::size_t room;
        std::string_view refusal;
    };
    const std::vector<Case> cases = {
        {"deliveries",
         [](LaneScheduler& l, std::uint64_t id) { return l.accept_delivery(delivery(id)); },
         Lane::delivery, 128, kDeliveryQueueFull},
        {"requests",
         [](LaneScheduler& l, std::uint64_t id) { return l.accept_request(general(id)); },
         Lane::request, 128, kSessionRequestQueueFull},
        {"label deletions",
         [](LaneScheduler& l, std::uint64_t id) {
             return l.accept_request(general(id, "label.delete"));
         },
         Lane::label_delete, 128, kSessionRequestQueueFull},
        {"downloads",
         [](LaneScheduler& l, std::uint64_t id) {
             return l.accept_request(general(id, "attachment.download"));
         },
         Lane::attachment_download, 128, kSessionRequestQueueFull},
        {"actions",
         [](LaneScheduler& l, std::uint64_t id) {
             return l.accept_action(action(id, "T" + std::to_string(id)));
         },
         Lane::action, 64, kTooManyActions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaneScheduler lanes;
        for (std::uint64_t i = 1; i <= c.room; ++i)
            ASSERT_TRUE(accepted(c.accept(lanes, i)));
        const auto refused = c.accept(lanes, 1000);
        ASSERT_EQ(refused.index(), 1u);
        EXPECT_EQ(std::get<1>(refused), c.refusal);
        EXPECT_EQ(lanes.waiting(c.lane), c.room);
        // What waited is intact and starts in order.
        auto first = lanes.next();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->first.id, 1u);
    }
}

TEST(Lanes, ActionsSharingAKeyNeverRunTogether) {
    LaneScheduler lanes;
    lanes.accept_action(action(1, "A"));
    auto first = lanes.next();
    ASSERT_TRUE(first.has_value());
    const auto accepted_unread = lanes.accept_action(Request{
        "thread.triage", {{"accountId", "a"}, {"threadIds", {"A"}}, {"action", "unread"}}, 2, {}});
    ASSERT_TRUE(accepted(accepted_unread));
    EXPECT_TRUE(std::get<0>(accepted_unread).empty()) << "a running call is not superseded";
    EXPECT_FALSE(lanes.next().has_value());
    lanes.finished(Lane::action, first->first.keys);
    auto second = lanes.next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->first.id, 2u);
}

TEST(Lanes, ACallWithoutActionKeysOnTheActionChannelWaitsAsARequest) {
    LaneScheduler lanes;
    ASSERT_TRUE(accepted(lanes.accept_action(general(1))));
    EXPECT_EQ(lanes.waiting(Lane::request), 1u);
    EXPECT_EQ(lanes.waiting(Lane::action), 0u);
}

}  // namespace lanes_test
