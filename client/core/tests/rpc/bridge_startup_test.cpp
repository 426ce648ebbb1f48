// Engines that never become usable: early exits, broken ready lines, endpoints the client must
// not trust. Each case is a small script; the engine is gone once the bridge reports.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"

namespace bridge_startup_test {
using namespace bridge_fixture;
using nlohmann::json;

// Prints `line` and waits for the end of its input.
std::string announcing(const std::string& line) {
    return "printf '%s\\n' '" + line + "'\nexec cat >/dev/null\n";
}

std::string ready(const std::string& url, const std::string& token = "0123456789abcdef0123",
                  int version = 1) {
    return json({{"protocolVersion", version}, {"url", url}, {"token", token}}).dump();
}

TEST(BridgeStartup, AnEngineThatIsNotUsableIsReportedAndStopped) {
    struct Case {
        const char* name;
        std::string script;  // empty: the program does not exist
        std::string report;  // the event as event_text() shows it; "..." ends a prefix
        BridgeTimings timings = test_timings();
    };
    // Each case shortens only the wait it is about.
    BridgeTimings quick_ready = test_timings();
    quick_ready.ready = std::chrono::milliseconds(300);
    BridgeTimings quick_exit = test_timings();
    quick_exit.early_exit = std::chrono::milliseconds(300);
    const std::vector<Case> cases = {
        {"another engine owns the mailbox", "exit 3\n",
         "Failed: Another Parvex instance owns this mailbox."},
        {"a newer mailbox", "exit 4\n", "Stopped: This mailbox needs a newer version of Parvex."},
        {"another exit code", "exit 1\n", "Failed: Mail engine stopped before it was ready"},
        {"killed by a signal", "kill -9 $$\n", "Failed: Mail engine stopped before it was ready"},
        {"output closed, still running", "exec >&-\nexec sleep 60\n",
         "Failed: Mail engine stopped before it was ready", quick_exit},
        {"no ready line in time", "exec sleep 60\n",
         "Failed: Mail engine startup timed out: deadline has elapsed", quick_ready},
        {"not JSON", announcing("ready"), "Failed: Invalid mail engine startup message: ..."},
        {"a line of 4097 bytes", "head -c 4097 /dev/zero | tr '\\0' a\necho\nexec cat >/dev/null\n",
         "Failed: Invalid mail engine startup message"},
        {"localhost", announcing(ready("ws://localhost:1/rpc")),
         "Failed: Unsupported mail engine endpoint"},
        {"the secure scheme", announcing(ready("wss://127.0.0.1:1/rpc")),
         "Failed: Unsupported mail engine endpoint"},
        {"a trailing slash", announcing(ready("ws://127.0.0.1:1/rpc/")),
         "Failed: Unsupported mail engine endpoint"},
        {"a token of 15 bytes", announcing(ready("ws://127.0.0.1:1/rpc", "0123456789abcde")),
         "Failed: Unsupported mail engine endpoint"},
        {"a token that would end the header line",
         announcing(ready("ws://127.0.0.1:1/rpc", "0123456789abcdef\r\nX-Injected: 1")),
         "Failed: failed to parse header value"},
        {"protocol version 2", announcing(ready("ws://localhost:1/x", "short", 2)),
         "Stopped: Quit and reopen Parvex to finish updating."},
        {"a url that does not parse", announcing(ready("::", "short", 2)),
         "Failed: Invalid mail engine endpoint: ..."},
        {"nothing listens at the endpoint", announcing(ready("ws://127.0.0.1:1/rpc")),
         "Failed: Connection refused"},
        {"the program does not exist", "", "Failed: Launch mail engine: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string program =
            c.script.empty() ? dir.sub("missing") : write_script(dir, "engine", c.script);
        BridgeUnderTest b(demo_launch(dir, program), c.timings);
        const std::string text = event_text(b.wait_stop());
        const bool prefix = c.report.size() > 3 && c.report.ends_with("...");
        if (prefix)
            EXPECT_EQ(text.substr(0, c.report.size() - 3), c.report.substr(0, c.report.size() - 3))
                << text;
        else
            EXPECT_EQ(text, c.report);
        EXPECT_EQ(b.count<Connected>(), 0u);
        for (int pid : b.pids())
            EXPECT_TRUE(process_gone(pid)) << "the engine was left running";
    }
}

TEST(BridgeStartup, AnEndpointThatRefusesTheTokenFailsTheConnection) {
    TempDir dir;
    BridgeUnderTest b(demo_launch(dir, fake_engine(dir, "--announce wrong-token-0123456789")));
    const std::string text = event_text(b.wait_stop());
    EXPECT_EQ(text, "Failed: The WebSocket handshake was declined by the remote peer");
    EXPECT_EQ(b.count<Connected>(), 0u);
}

TEST(BridgeStartup, AProgramThatCannotBeExecutedIsALaunchFailure) {
    TempDir dir;
    const std::string program = write_script(dir, "engine", "exit 0\n");
    ::chmod(program.c_str(), 0644);
    BridgeUnderTest b(demo_launch(dir, program));
    EXPECT_EQ(event_text(b.wait_stop()), "Failed: Launch mail engine: Permission denied");
}

}  // namespace bridge_startup_test
