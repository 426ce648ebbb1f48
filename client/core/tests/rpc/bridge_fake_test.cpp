// The bridge against a stand-in engine that answers when told to: deadlines, notifications,
// back-pressure, a lost connection, the engine's limit on requests without an answer.
#include <signal.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "parvex_client/rpc/errors.hpp"

namespace bridge_fake_test {
using namespace bridge_fixture;
using nlohmann::json;

BridgeTimings short_calls(std::chrono::milliseconds call) {
    BridgeTimings t = test_timings();
    t.call = call;
    return t;
}

json stats(BridgeUnderTest& b) {
    const auto r = b.wait_response(b.must_request("fake.stats", json::object()));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : json();
}

TEST(BridgeWithStandIn, DeadlinesFailGeneralCallsReportDeliveriesAndSpareSearchesAndLongCalls) {
    TempDir dir;
    BridgeUnderTest b(demo_launch(dir, fake_engine(dir)),
                      short_calls(std::chrono::milliseconds(200)));
    ASSERT_TRUE(b.wait_connected());
    const json hold = {{"hold", true}};
    const auto general = b.must_request("thread.read", hold);
    const auto search = b.must_request("search.run", hold);
    const auto delivery = b.must_request("delivery.queue", hold);
    const auto schedule = b.must_request("delivery.schedule", hold);
    const auto label = b.must_request("label.delete", hold);
    const auto download = b.must_request("attachment.download", hold);

    // The general call fails at its deadline; both deliveries are reported unconfirmed.
    ASSERT_TRUE(
        b.wait_until([&] { return b.answered(general) && b.count<DeliveryUnconfirmed>() == 2; }));
    EXPECT_EQ(b.responses(general).at(0).error(), transport_error());
    for (auto id : {search, delivery, schedule, label, download})
        EXPECT_FALSE(b.answered(id)) << id;

    const auto released = b.wait_response(b.must_request("fake.release", json::object()));
    ASSERT_TRUE(released.ok());
    EXPECT_EQ(released.value()["released"], 6);
    ASSERT_TRUE(b.wait_until([&] {
        for (auto id : {search, delivery, schedule, label, download}) {
            if (!b.answered(id))
                return false;
        }
        return true;
    }));
    for (auto id : {search, delivery, schedule, label, download}) {
        const auto answers = b.responses(id);
        ASSERT_EQ(answers.size(), 1u) << id;
        EXPECT_TRUE(answers[0].ok()) << id;
    }
    // The late answer of the failed call is not delivered.
    EXPECT_EQ(b.responses(general).size(), 1u);
    const auto unconfirmed = b.all<DeliveryUnconfirmed>();
    EXPECT_EQ(unconfirmed[0].id + unconfirmed[1].id, delivery + schedule);
    // Unconfirmed comes before the answer.
    std::size_t unconfirmed_at = 0;
    std::size_t answer_at = 0;
    for (std::size_t i = 0; i < b.events().size(); ++i) {
        if (auto* u = std::get_if<DeliveryUnconfirmed>(&b.events()[i]); u && u->id == delivery)
            unconfirmed_at = i;
        if (auto* r = std::get_if<Response>(&b.events()[i]); r && r->id == delivery)
            answer_at = i;
    }
    EXPECT_LT(unconfirmed_at, answer_at);
    EXPECT_EQ(b.count<Failed>(), 0u);
}

TEST(BridgeWithStandIn, SearchCallsCarryTheirIdAsSequenceAndErrorsArriveAsTheEnginesObject) {
    TempDir dir;
    BridgeUnderTest b(demo_launch(dir, fake_engine(dir)));
    ASSERT_TRUE(b.wait_connected());
    for (std::string method : {"search.set", "search.run", "search.more", "search.cancel"}) {
        const auto id = b.must_request(method, {{"query", "x"}, {"sequence", 999}});
        const auto r = b.wait_response(id);
        ASSERT_TRUE(r.ok()) << method;
        EXPECT_EQ(r.value()["params"]["sequence"], id) << method;
        EXPECT_EQ(r.value()["params"]["query"], "x") << method;
    }
    const auto other = b.wait_response(b.must_request("search.people", {{"sequence", 5}}));
    EXPECT_EQ(other.value()["params"]["sequence"], 5);
    // Params that are not an object pass unchanged, and fail without reaching the engine.
    const auto array = b.wait_response(b.must_request("search.run", json::array({1})));
    EXPECT_EQ(array.error(), transport_error());

    const json error = {
        {"code", -32004},
        {"message", "That conversation is gone."},
        {"data", {{"userFacing", true}, {"technical", {{"code", "x"}, {"message", "gone"}}}}}};
    const auto failed = b.wait_response(b.must_request("fake.error", {{"error", error}}));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(
        failed.error(),
        R"({"code":-32004,"message":"That conversation is gone.","data":{"technical":{"code":"x","message":"gone"},"userFacing":true}})");
    EXPECT_EQ(user_error_message(failed.error()), "That conversation is gone.");
    EXPECT_EQ(error_details_option(failed.error()), "gone");
    EXPECT_EQ(stats(b)["methods"].size(), 7u) << "the array call never reached the engine";
}

TEST(BridgeWithStandIn, NotificationsWaitForTheReaderAndNoneIsDropped) {
    TempDir dir;
    BridgeUnderTest b(demo_launch(dir, fake_engine(dir)));
    ASSERT_TRUE(b.wait_connected());
    // Nobody reads while 700 notifications come: more than the event channel and the client's
    // backlog hold together.
    const std::string done = dir.sub("notified");
    const auto id =
        b.must_request("fake.notify", {{"count", 700},
                                       {"params", {{"accountId", "acct"}, {"revision", nullptr}}},
                                       {"doneFile", done}});
    // The session looks at its sources in a rotating order, so the answer may overtake the last
    // notifications still waiting in the client's backlog: wait for both.
    ASSERT_TRUE(b.wait_until([&] { return b.answered(id) && b.count<StateChanged>() >= 700; }))
        << b.count<StateChanged>() << " notifications arrived";
    const auto changes = b.all<StateChanged>();
    ASSERT_EQ(changes.size(), 700u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ASSERT_EQ(changes[i].revision, i + 1);
        ASSERT_EQ(changes[i].account_id, "acct");
    }
    EXPECT_EQ(b.count<Failed>(), 0u);
}

TEST(BridgeWithStandIn, ARestartEndsASessionStuckOnAFullEventChannel) {
    TempDir dir;
    BridgeUnderTest b(demo_launch(dir, fake_engine(dir)));
    ASSERT_TRUE(b.wait_connected());
    b.pump();
    const std::size_t before = b.events().size();
    const std::string done = dir.sub("notified");
    b.must_request("fake.notify", {{"count", 600},
                                   {"params", {{"accountId", "acct"}, {"revision", nullptr}}},
                                   {"doneFile", done}});
    // Not reading: wait until the engine has sent everything, then restart.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(done));
    EXPECT_FALSE(b.bridge().restart().has_value());
    ASSERT_TRUE(b.wait_connected(2));
    EXPECT_EQ(b.count<Failed>(), 0u);
    EXPECT_LT(b.count<StateChanged>(), 600u) << "the session ended before forwarding them all";
    EXPECT_GE(b.events().size() - before, 2u);
}

TEST(BridgeWithStandIn, ABadNotificationOrALostConnectionFailsTheSession) {
    struct Case {
        const char* name;
        std::string method;
        json params;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"a notification that is not a StateChanged",
         "fake.notify",
         {{"params", {{"accountId", 5}}}},
         "Failed: Invalid mail update: "},
        {"a notification without params",
         "fake.notify",
         {{"params", nullptr}},
         "Failed: Invalid mail update: "},
        {"the connection dropped", "fake.drop", json::object(),
         "Failed: Mail engine connection closed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        BridgeUnderTest b(demo_launch(dir, fake_engine(dir)));
        ASSERT_TRUE(b.wait_connected());
        b.must_request(c.method, c.params);
        const auto stop = b.wait_stop();
        EXPECT_EQ(event_text(stop).substr(0, c.prefix.size()), c.prefix) << event_text(stop);
        // The engine was told to stop and did.
        ASSERT_TRUE(b.wait_until([&] { return process_gone(b.pids().at(0)); }));
        EXPECT_FALSE(b.bridge().restart().has_value());
        ASSERT_TRUE(b.wait_connected(2));
    }
}

TEST(BridgeWithStandIn, AnEngineThatExitsDuringTheSessionFailsIt) {
    TempDir dir;
    BridgeUnderTest b(demo_launch(dir, fake_engine(dir)));
    ASSERT_TRUE(b.wait_connected());
    b.must_request("fake.exit", {{"code", 7}});
    const auto text = event_text(b.wait_stop());
    EXPECT_TRUE(text == "Failed: Mail engine exited (exit status: 7)" ||
                text.rfind("Failed: Mail engine connection closed: ", 0) == 0)
        << text;
}

TEST(BridgeWithStandIn, CallsThatGaveUpKeepTheirPlaceSoTheEngineNeverSeesAThirtyThirdRequest) {
    TempDir dir;
    BridgeUnderTest b(demo_launch(dir, fake_engine(dir)),
                      short_calls(std::chrono::milliseconds(50)));
    ASSERT_TRUE(b.wait_connected());
    // Each call gives up at its deadline while the engine still runs it; the engine answers
    // them all once 32 are held. A 33rd request on the wire would close the connection.
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 48; ++i)
        ids.push_back(b.must_request("thread.read", {{"hold", true}, {"releaseAt", 32}}));
    ASSERT_TRUE(b.wait_until([&] {
        for (auto id : ids) {
            if (!b.answered(id))
                return false;
        }
        return true;
    }));
    for (auto id : ids)
        EXPECT_EQ(b.responses(id).size(), 1u) << id;
    // Whatever reached the engine and still waits is let go; the connection survived.
    b.wait_response(b.must_request("fake.release", json::object()));
    const json s = stats(b);
    EXPECT_LE(s["maxUnanswered"].get<int>(), 32);
    EXPECT_GE(s["maxUnanswered"].get<int>(), 32) << "the cap was reached";
    EXPECT_EQ(b.count<Failed>(), 0u);
    EXPECT_EQ(b.count<Connected>(), 1u);
}

TEST(BridgeWithStandIn, AnEngineIgnoringTheEndOfItsInputIsKilledAndNotRestarted) {
    TempDir dir;
    BridgeTimings t = test_timings();
    t.shutdown = std::chrono::milliseconds(300);
    BridgeUnderTest b(demo_launch(dir, fake_engine(dir, "--ignore-stdin")), t);
    ASSERT_TRUE(b.wait_connected());
    EXPECT_FALSE(b.bridge().restart().has_value());
    const auto stop = b.wait_stop();
    EXPECT_EQ(event_text(stop), "Failed: " + std::string(kShutdownTimedOut));
    EXPECT_EQ(b.pids().size(), 1u) << "no new engine until the next restart";
    EXPECT_TRUE(process_gone(b.pids().at(0)));
    EXPECT_EQ(b.count<Connected>(), 1u);
    EXPECT_FALSE(b.bridge().restart().has_value());
    ASSERT_TRUE(b.wait_connected(2));
    EXPECT_EQ(b.pids().size(), 2u);
}

TEST(BridgeWithStandIn, ARestartAskedForWhileStartingRestartsOnceConnected) {
    TempDir dir;
    const std::string gate = dir.sub("gate");
    const std::string script =
        write_script(dir, "gated",
                     "while [ ! -e '" + gate + "' ]; do sleep 0.02; done\nexec /usr/bin/python3 " +
                         PARVEX_FAKE_ENGINE + "\n");
    BridgeUnderTest b(demo_launch(dir, script));
    EXPECT_FALSE(b.bridge().restart().has_value());
    { std::ofstream(gate) << "go"; }
    ASSERT_TRUE(b.wait_connected(2));
    EXPECT_EQ(b.pids().size(), 2u);
    EXPECT_EQ(b.count<Failed>() + b.count<Stopped>(), 0u);
}

}  // namespace bridge_fake_test
