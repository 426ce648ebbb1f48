// The client program itself (`parvex`), started as a process on the test's display and session
// bus: the launch settings it refuses before any window or engine, one running client per
// session, and quitting on a termination signal with its engine stopped.
#include <giomm/dbusconnection.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "parvex_client/shell/launch.hpp"
#include "parvex_client/ui/testing.hpp"

namespace program_test {

using namespace std::chrono_literals;
namespace gt = parvex_client::ui::gui_testing;
namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "parvex-program-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// One run of the client program, its standard error going to a file.
class ClientProcess {
  public:
    // `set` adds or replaces variables of this process's environment; `unset` removes them.
    ClientProcess(const std::vector<std::pair<std::string, std::string>>& set,
                  const std::vector<std::string>& unset, const fs::path& errors)
        : errors_(errors) {
        gchar** env = g_get_environ();
        for (const auto& name : unset)
            env = g_environ_unsetenv(env, name.c_str());
        for (const auto& [name, value] : set)
            env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
        std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"",
                                         PARVEX_CLIENT_PROGRAM, errors.string()};
        std::vector<gchar*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        started_ = g_spawn_async(
            nullptr, argv.data(), env,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &pid_, &error);
        g_strfreev(env);
        if (error)
            g_error_free(error);
        if (started_)
            g_child_watch_add(pid_, &ClientProcess::exited, this);
    }
    ~ClientProcess() {
        if (started_ && !status_) {
            kill(pid_, SIGKILL);
            gt::pump_until([&] { return status_.has_value(); }, 60s);
        }
    }
    bool started() const { return started_; }
    GPid pid() const { return pid_; }
    bool running() const { return started_ && !status_; }
    bool wait_exit(std::chrono::milliseconds limit = 60s) {
        return gt::pump_until([&] { return status_.has_value(); }, limit);
    }
    // The exit status, or -1 when the program did not exit normally.
    int exit_status() const { return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }
    std::string errors() const {
        std::ifstream in(errors_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    static void exited(GPid pid, gint status, gpointer self) {
        static_cast<ClientProcess*>(self)->status_ = status;
        g_spawn_close_pid(pid);
    }
    fs::path errors_;
    GPid pid_ = 0;
    bool started_ = false;
    std::optional<int> status_;
};

// The live children of a process that run the named program.
std::vector<int> children_named(int parent, const std::string& comm) {
    std::vector<int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z' && stat.substr(open + 1, close - open - 1) == comm)
            out.push_back(std::stoi(name));
    }
    return out;
}

// Alive and not a zombie.
bool process_alive(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool name_owned(const std::string& name) {
    try {
        auto bus = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
        auto reply = bus->call_sync(
            "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            Glib::VariantContainerBase::create_tuple(Glib::Variant<Glib::ustring>::create(name)),
            "org.freedesktop.DBus");
        Glib::Variant<bool> owned;
        reply.get_child(owned, 0);
        return owned.get();
    } catch (const Glib::Error&) {
        return false;
    }
}

TEST(ClientProgram, RefusesBadLaunchSettingsBeforeAnyWindowOrEngine) {
    ASSERT_TRUE(gt::init());
    struct Case {
        std::vector<std::pair<std::string, std::string>> set;
        std::vector<std::string> unset;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{{"PARVEX_DATA_DIR", "relative/mail"}},
         {"PARVEX_PRODUCT_MODE"},
         "configure mail engine: PARVEX_DATA_DIR must be an absolute path"},
        {{{"PARVEX_PRODUCT_MODE", "2"}, {"PARVEX_DATA_DIR", "/tmp/parvex-unused"}},
         {},
         "configure mail engine: PARVEX_PRODUCT_MODE must be 0 or 1"},
        {{{"PARVEX_PRODUCT_MODE", "0"}},
         {"PARVEX_DATA_DIR"},
         "configure mail engine: Demo launches require an explicit isolated PARVEX_DATA_DIR"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ClientProcess client(c.set, c.unset, dir.path / "errors.txt");
        ASSERT_TRUE(client.started());
        ASSERT_TRUE(client.wait_exit()) << c.error;
        EXPECT_NE(client.exit_status(), 0) << c.error;
        EXPECT_NE(client.errors().find(c.error), std::string::npos) << client.errors();
        EXPECT_FALSE(name_owned(std::string(parvex_client::shell::kApplicationId))) << c.error;
    }
}

TEST(ClientProgram, ASecondLaunchHandsOverToTheRunningClientAndASignalQuitsIt) {
    ASSERT_TRUE(gt::init());
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> env = {
        {"PARVEX_PRODUCT_MODE", "0"}, {"PARVEX_DATA_DIR", (dir.path / "mail").string()}};
    const std::vector<std::string> unset = {"PARVEX_BACKGROUND", "PARVEX_ENGINE_PATH"};
    ClientProcess first(env, unset, dir.path / "first.txt");
    ASSERT_TRUE(first.started());
    const std::string id(parvex_client::shell::kApplicationId);
    ASSERT_TRUE(gt::pump_until(
        [&] {
            return !first.running() ||
                   (name_owned(id) && children_named(first.pid(), "parvex-server").size() == 1);
        },
        60s))
        << first.errors();
    ASSERT_TRUE(first.running()) << first.errors();
    const int engine = children_named(first.pid(), "parvex-server").front();

    // The second launch asks the running client to show its window, and ends.
    ClientProcess second(env, unset, dir.path / "second.txt");
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.wait_exit()) << second.errors();
    EXPECT_EQ(second.exit_status(), 0) << second.errors();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(children_named(first.pid(), "parvex-server"), std::vector<int>{engine});

    // A termination signal quits the client, which stops its engine.
    kill(first.pid(), SIGTERM);
    ASSERT_TRUE(first.wait_exit()) << first.errors();
    EXPECT_EQ(first.exit_status(), 0) << first.errors();
    EXPECT_TRUE(gt::pump_until([&] { return !process_alive(engine); }, 60s));
}

}  // namespace program_test
