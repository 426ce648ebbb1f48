// A burst against the real engine, as a person holding a triage key down or acting on a bulk
// selection: thousands of calls at once. The engine closes a connection that sends a request
// while 32 of its requests run, losing every answer owed on it; the bridge must keep below that,
// so every call is answered exactly once (or refused at once) and the connection survives.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"

namespace bridge_burst_test {
using namespace bridge_fixture;
using nlohmann::json;

TEST(BridgeBurst, EveryCallOfABurstIsAnsweredOnceAndTheConnectionSurvives) {
    TempDir dir;
    BridgeUnderTest b(real_engine_launch(dir));
    ASSERT_TRUE(b.wait_connected());
    const auto snapshot = b.wait_response(b.must_request("state.snapshot", json::object()));
    ASSERT_TRUE(snapshot.ok());
    const std::string account = snapshot.value()["accountId"];
    std::vector<std::string> threads;
    for (const auto& row : snapshot.value()["rows"])
        threads.push_back(row["id"]);
    ASSERT_GE(threads.size(), 10u);

    const std::vector<std::string> toggles = {"read", "unread", "star", "unstar", "mute", "unmute"};
    std::vector<std::uint64_t> accepted;
    std::size_t refused = 0;
    // Returns whether the call was taken.
    const auto issue = [&](int i) {
        const std::string& thread = threads[static_cast<std::size_t>(i) % threads.size()];
        const std::string& toggle = toggles[static_cast<std::size_t>(i / 7) % toggles.size()];
        std::string method = "thread.triage";
        json params;
        switch (i % 7) {
            case 0:
            case 1:
            case 2:  // the key held down, conversation after conversation
                params = {{"accountId", account}, {"threadIds", {thread}}, {"action", toggle}};
                break;
            case 3: {  // a bulk selection
                params = {{"accountId", account}, {"threadIds", threads}, {"action", toggle}};
                break;
            }
            case 4:
                method = "thread.markRead";
                params = {{"accountId", account}, {"threadId", thread}};
                break;
            case 5:
                method = "mail.systemSync";
                params = json::object();
                break;
            default:
                method = "list.window";
                params = {{"accountId", account}, {"offset", 0}, {"limit", 20}};
                break;
        }
        auto id = b.request(method, params);
        if (id.ok()) {
            accepted.push_back(*id);
            return true;
        }
        EXPECT_EQ(id.error(), kRequestQueueFull);
        ++refused;
        return false;
    };
    // All at once, reading now and then as a busy main thread would.
    for (int i = 0; i < 6000; ++i) {
        issue(i);
        if (i % 50 == 0)
            b.pump();
    }
    // Then held on: every refusal waits for the bridge to move before the next call.
    for (int i = 0; accepted.size() < 4000; ++i) {
        if (!issue(i)) {
            const std::size_t seen = b.events().size();
            ASSERT_TRUE(b.wait_until([&] { return b.events().size() > seen; }));
        }
    }

    // Settled: answered, or dropped by a newer action (then its last word).
    std::map<std::uint64_t, int> answers;
    std::map<std::uint64_t, int> dropped;
    const auto settled = [&] {
        answers.clear();
        dropped.clear();
        for (const auto& e : b.events()) {
            if (auto* r = std::get_if<Response>(&e))
                ++answers[r->id];
            if (auto* s = std::get_if<Superseded>(&e); s && s->dropped)
                ++dropped[s->id];
        }
        for (auto id : accepted) {
            if (answers[id] + dropped[id] == 0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(b.wait_until(settled));
    std::size_t superseded = 0;
    for (auto id : accepted) {
        EXPECT_EQ(answers[id] + dropped[id], 1) << "request " << id;
        superseded += static_cast<std::size_t>(dropped[id]);
    }
    EXPECT_GT(superseded, 0u) << "the burst coalesced actions";
    EXPECT_EQ(b.count<Failed>() + b.count<Stopped>(), 0u);
    EXPECT_EQ(b.count<Connected>(), 1u);
    // The same connection still serves.
    const auto after = b.wait_response(b.must_request("mail.systemSync", json::object()));
    EXPECT_TRUE(after.ok());
    std::cout << "burst: " << accepted.size() << " accepted, " << refused << " refused, "
              << superseded << " dropped by newer actions\n";
}

}  // namespace bridge_burst_test
