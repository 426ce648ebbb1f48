// The whole hand-off with the real programs on a private session bus: parvex-share saves a share
// and hands its link to the running client through the client's single-instance activation; the
// client takes the share folder over. A mailto: link given to a second `parvex` reaches the
// running client the same way.
#include <glibmm/main.h>
#include <glibmm/spawn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "parvex_client/ui/testing.hpp"
#include "share_window.hpp"

namespace hand_off_test {
namespace gt = parvex_client::ui::gui_testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One program run with its own environment; its exit is collected by the test.
struct ProgramRun {
    GPid pid = 0;
    std::optional<int> status;
    sigc::connection watch;
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        try {
            Glib::spawn_async("", argv, env, Glib::SpawnFlags::DO_NOT_REAP_CHILD, {}, &pid);
        } catch (const Glib::Error& e) {
            ADD_FAILURE() << e.what();
            return false;
        }
        watch = Glib::signal_child_watch().connect(
            [this](GPid, int s) { status = WIFEXITED(s) ? WEXITSTATUS(s) : 128; }, pid);
        return true;
    }
    bool wait(std::chrono::milliseconds limit = 120s) {
        return gt::pump_until([&] { return status.has_value(); }, limit);
    }
};

class HandOff : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gt::init());
        char pattern[] = "/tmp/parvex-hand-off-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "tmp");
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("TMPDIR=") ||
                entry.starts_with("PARVEX_"))
                continue;
            env.push_back(entry);
        }
        env.push_back("XDG_DATA_HOME=" + (root / "data").string());
        env.push_back("TMPDIR=" + (root / "tmp").string());
        env.push_back("PARVEX_PRODUCT_MODE=0");
        env.push_back("PARVEX_DATA_DIR=" + (root / "mail").string());
        env.push_back(std::string("PARVEX_CLIENT_PATH=") + PARVEX_CLIENT_PROGRAM);
    }
    void TearDown() override {
        if (client.pid && !client.status) {
            ::kill(client.pid, SIGTERM);
            (void)client.wait();
        }
        fs::remove_all(root);
    }
    bool client_running() {
        return gt::pump_until(
                   [&] {
                       auto owner = parvex_share::client_owner_process();
                       return client.status.has_value() ||
                              (owner && *owner == static_cast<unsigned>(client.pid));
                   },
                   120s) &&
               !client.status;
    }

    fs::path root;
    std::vector<std::string> env;
    ProgramRun client;
};

TEST_F(HandOff, AShareAndAMailtoLinkReachTheRunningClient) {
    ASSERT_TRUE(client.start({PARVEX_CLIENT_PROGRAM}, env));
    ASSERT_TRUE(client_running()) << "the client did not start";

    std::ofstream(root / "notes (draft) \xC3\xA9.txt") << "shared file";
    ProgramRun share;
    ASSERT_TRUE(
        share.start({PARVEX_SHARE_PROGRAM, "--text", "Hello from the terminal", "--url",
                     "https://example.com/x", (root / "notes (draft) \xC3\xA9.txt").string()},
                    env));
    ASSERT_TRUE(share.wait());
    EXPECT_EQ(*share.status, 0);
    // The running client took the share folder over.
    const auto shares = root / "data" / "parvex" / "Shares";
    EXPECT_TRUE(gt::pump_until(
        [&] {
            std::error_code ec;
            return fs::is_directory(shares, ec) && fs::is_empty(shares, ec);
        },
        120s));
    EXPECT_FALSE(client.status.has_value()) << "one client runs";

    ProgramRun mailto;
    ASSERT_TRUE(mailto.start({PARVEX_CLIENT_PROGRAM, "mailto:ann@parvex.example?subject=Hi"}, env));
    ASSERT_TRUE(mailto.wait());
    EXPECT_EQ(*mailto.status, 0) << "the second launch hands the link over and ends";
    EXPECT_FALSE(client.status.has_value());

    ::kill(client.pid, SIGTERM);
    ASSERT_TRUE(client.wait());
}

}  // namespace hand_off_test
