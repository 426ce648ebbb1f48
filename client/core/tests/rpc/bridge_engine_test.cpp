// The bridge against the real engine program on a temporary demo folder.
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "parvex_client/rpc/errors.hpp"

namespace bridge_engine_test {
using namespace bridge_fixture;
using nlohmann::json;

// An engine that waits for `gate` to exist before it starts: calls made meanwhile queue up.
std::string gated(const TempDir& dir, const std::string& gate, const std::string& program) {
    return write_script(
        dir, "gated-engine",
        "while [ ! -e '" + gate + "' ]; do sleep 0.02; done\nexec '" + program + "'\n");
}

void open_gate(const std::string& gate) {
    std::ofstream(gate) << "go";
}

json snapshot_of(BridgeUnderTest& b) {
    const auto r = b.wait_response(b.must_request("state.snapshot", json::object()));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : json();
}

TEST(BridgeWithEngine, ConnectsAndCarriesEveryLaneAndTheEnginesNotifications) {
    TempDir dir;
    BridgeUnderTest b(real_engine_launch(dir));
    ASSERT_TRUE(b.wait_connected());
    EXPECT_EQ(b.bridge().data_dir(), dir.sub("data"));

    const json snapshot = snapshot_of(b);
    const std::string account = snapshot.value("accountId", "");
    ASSERT_FALSE(account.empty());
    ASSERT_GE(snapshot["rows"].size(), 2u);
    const std::string first = snapshot["rows"][0]["id"];

    // The action lane: a change the engine applies and announces.
    const auto triage = b.wait_response(b.must_request(
        "thread.triage", {{"accountId", account}, {"threadIds", {first}}, {"action", "star"}}));
    EXPECT_TRUE(triage.ok()) << (triage.ok() ? "" : triage.error());
    ASSERT_TRUE(b.wait_until([&] { return b.count<StateChanged>() > 0; }));
    EXPECT_EQ(b.all<StateChanged>().back().account_id, account);
    EXPECT_GT(b.all<StateChanged>().back().revision, 0u);

    // The delivery, label-deletion and download lanes, and the engine's errors as its objects.
    struct LaneCase {
        std::string method;
        json params;
    };
    const std::vector<LaneCase> lanes = {
        {"delivery.queue", {{"accountId", account}}},
        {"label.delete", {{"accountId", account}, {"labelId", "no-such-label"}}},
        {"attachment.download", {{"accountId", account}}},
        {"no.such.method", json::object()},
    };
    for (const auto& lane : lanes) {
        const auto r = b.wait_response(b.must_request(lane.method, lane.params));
        EXPECT_EQ(r.method, lane.method);
        ASSERT_FALSE(r.ok()) << lane.method;
        const auto error = json::parse(r.error(), nullptr, false);
        ASSERT_TRUE(error.is_object()) << r.error();
        EXPECT_TRUE(error["code"].is_number_integer()) << r.error();
        EXPECT_EQ(user_error_message(r.error()), error["message"].get<std::string>());
    }

    // Params that are not an object never reach the engine.
    const auto array = b.wait_response(b.must_request("state.snapshot", json::array({1})));
    ASSERT_FALSE(array.ok());
    EXPECT_EQ(array.error(), transport_error());

    EXPECT_EQ(b.count<Failed>() + b.count<Stopped>(), 0u);
}

TEST(BridgeWithEngine, CallsMadeWhileTheEngineStartsWaitAndAreServedAfterConnecting) {
    TempDir dir;
    const std::string gate = dir.sub("gate");
    BridgeUnderTest b(demo_launch(dir, gated(dir, gate, PARVEX_SERVER_PROGRAM)));

    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 128; ++i)
        ids.push_back(b.must_request("mail.systemSync", json::object()));
    EXPECT_EQ(ids.front(), 1u);
    EXPECT_EQ(ids.back(), 128u);
    auto refused = b.request("mail.systemSync", json::object());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kRequestQueueFull);
    // A refused call used up its id.
    const std::uint64_t delivery = b.must_request("delivery.queue", json::object());
    EXPECT_EQ(delivery, 130u);
    EXPECT_EQ(b.count<Connected>(), 0u);

    open_gate(gate);
    ASSERT_TRUE(b.wait_connected());
    ASSERT_TRUE(b.wait_until([&] {
        for (auto id : ids) {
            if (!b.answered(id))
                return false;
        }
        return b.answered(delivery);
    }));
    for (auto id : ids) {
        const auto answers = b.responses(id);
        ASSERT_EQ(answers.size(), 1u) << id;
        EXPECT_TRUE(answers[0].ok()) << id;
    }
    EXPECT_FALSE(b.answered(129));
}

TEST(BridgeWithEngine, RestartStopsTheEngineAndConnectsAFreshOneWithoutAFailure) {
    TempDir dir;
    BridgeUnderTest b(real_engine_launch(dir));
    ASSERT_TRUE(b.wait_connected());
    const json before = snapshot_of(b);

    EXPECT_FALSE(b.bridge().restart().has_value());
    ASSERT_TRUE(b.wait_connected(2));
    const auto pids = b.pids();
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_NE(pids[0], pids[1]);
    EXPECT_TRUE(process_gone(pids[0])) << "the first engine exited before the second started";
    EXPECT_EQ(b.count<Failed>() + b.count<Stopped>(), 0u);

    // The fresh engine serves the same mailbox.
    const json after = snapshot_of(b);
    EXPECT_EQ(after["accountId"], before["accountId"]);
}

TEST(BridgeWithEngine, ReleasingTheHandleStopsTheEngineAndEndsTheThread) {
    TempDir dir;
    BridgeUnderTest b(real_engine_launch(dir));
    ASSERT_TRUE(b.wait_connected());
    snapshot_of(b);
    const auto pids = b.pids();
    ASSERT_EQ(pids.size(), 1u);
    const auto end = b.end();
    EXPECT_FALSE(end.ended());
    b.release();
    EXPECT_TRUE(end.ended());
    EXPECT_TRUE(process_gone(pids[0]));
}

TEST(BridgeWithEngine, ASecondEngineOnTheSameMailboxFailsBusyAndRestartsOnceItIsFree) {
    TempDir dir;
    auto first = std::make_unique<BridgeUnderTest>(real_engine_launch(dir));
    ASSERT_TRUE(first->wait_connected());

    BridgeUnderTest second(real_engine_launch(dir));
    const auto stop = second.wait_stop();
    ASSERT_TRUE(stop.has_value());
    ASSERT_TRUE(std::holds_alternative<Failed>(*stop)) << event_text(stop);
    EXPECT_EQ(std::get<Failed>(*stop).text, "Another Parvex instance owns this mailbox.");
    EXPECT_EQ(second.count<Connected>(), 0u);

    // Stopped: every call is answered at once, on every lane.
    std::vector<std::uint64_t> ids = {
        second.must_request("state.snapshot", json::object()),
        second.must_request("delivery.queue", json::object()),
        second.must_request("thread.triage",
                            {{"accountId", "a"}, {"threadIds", {"t"}}, {"action", "read"}}),
    };
    for (auto id : ids) {
        const auto r = second.wait_response(id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kEngineStopped);
    }

    first->release();
    EXPECT_FALSE(second.bridge().restart().has_value());
    ASSERT_TRUE(second.wait_connected());
    snapshot_of(second);
}

TEST(BridgeWithEngine, AnEngineKilledMidRequestFailsTheSessionAndARestartBringsAFreshOne) {
    TempDir dir;
    BridgeUnderTest b(real_engine_launch(dir));
    ASSERT_TRUE(b.wait_connected());
    const json snapshot = snapshot_of(b);
    const std::string account = snapshot["accountId"];

    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(b.must_request("state.snapshot", json::object()));
    ASSERT_EQ(::kill(b.pids().at(0), SIGKILL), 0);
    const auto stop = b.wait_stop();
    ASSERT_TRUE(stop.has_value());
    ASSERT_TRUE(std::holds_alternative<Failed>(*stop)) << event_text(stop);
    const std::string text = std::get<Failed>(*stop).text;
    EXPECT_TRUE(text == "Mail engine exited (signal: 9 (SIGKILL))" ||
                text.rfind("Mail engine connection closed: ", 0) == 0)
        << text;

    // Nothing was answered twice; what waited in the channels was answered with the stop.
    for (auto id : ids) {
        const auto answers = b.responses(id);
        ASSERT_LE(answers.size(), 1u);
        if (!answers.empty() && !answers[0].ok()) {
            EXPECT_TRUE(answers[0].error() == kStoppedBeforeFinished ||
                        answers[0].error() == transport_error())
                << answers[0].error();
        }
    }
    const auto late = b.wait_response(b.must_request("state.snapshot", json::object()));
    EXPECT_EQ(late.error(), kEngineStopped);

    EXPECT_FALSE(b.bridge().restart().has_value());
    ASSERT_TRUE(b.wait_connected(2));
    EXPECT_EQ(b.pids().size(), 2u);
    EXPECT_EQ(snapshot_of(b)["accountId"], account);
}

TEST(BridgeWithEngine, CallsQueuedWhenTheStartFailsAreAnsweredInChannelOrder) {
    TempDir dir;
    const std::string gate = dir.sub("gate");
    const std::string script = write_script(
        dir, "failing-engine", "while [ ! -e '" + gate + "' ]; do sleep 0.02; done\nexit 1\n");
    BridgeUnderTest b(demo_launch(dir, script));
    const auto action = b.must_request(
        "thread.triage", {{"accountId", "a"}, {"threadIds", {"t"}}, {"action", "read"}});
    const auto general = b.must_request("state.snapshot", json::object());
    const auto delivery = b.must_request("delivery.queue", json::object());
    open_gate(gate);
    const auto stop = b.wait_stop();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(event_text(stop), "Failed: Mail engine stopped before it was ready");

    // Deliveries, then general requests, then actions; all before the failure is reported.
    std::vector<std::uint64_t> order;
    for (const auto& e : b.events()) {
        if (auto* r = std::get_if<Response>(&e)) {
            EXPECT_EQ(r->error(), kStoppedBeforeFinished);
            order.push_back(r->id);
        }
        if (std::holds_alternative<Failed>(e))
            break;
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{delivery, general, action}));
}

}  // namespace bridge_engine_test
