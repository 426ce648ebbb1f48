// Shared by the bridge's process-level tests: temporary folders, stand-in engine scripts, and a
// reader of the bridge's events that plays the application's main thread.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_client/rpc/bridge.hpp"

namespace bridge_fixture {

using namespace parvex_client::rpc;
using namespace std::chrono_literals;

// Generous: waits end as soon as their condition holds, so this only bounds a broken run.
inline constexpr auto kPatience = std::chrono::milliseconds(90'000);

class TempDir {
  public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "parvex-bridge-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr)
            path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string sub(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::string write_script(const TempDir& dir, const std::string& name,
                                const std::string& body) {
    const std::string path = dir.sub(name);
    {
        std::ofstream out(path, std::ios::binary);
        out << "#!/bin/sh\n" << body;
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

// The stand-in engine, with its flags.
inline std::string fake_engine(const TempDir& dir, const std::string& flags = "") {
    return write_script(
        dir, "fake-engine",
        std::string("exec /usr/bin/python3 ") + PARVEX_FAKE_ENGINE + " " + flags + "\n");
}

// The product's waits, with more room where a loaded machine could miss them: starting a
// program and opening a local connection. Tests that are about a wait shorten it themselves.
inline BridgeTimings test_timings() {
    BridgeTimings t;
    t.ready = std::chrono::milliseconds(60'000);
    t.early_exit = std::chrono::milliseconds(30'000);
    t.connect = std::chrono::milliseconds(20'000);
    return t;
}

inline EngineLaunch demo_launch(const TempDir& dir, const std::string& program) {
    return EngineLaunch{dir.sub("data"), program, true};
}

inline EngineLaunch real_engine_launch(const TempDir& dir) {
    return demo_launch(dir, PARVEX_SERVER_PROGRAM);
}

inline bool process_gone(int pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The bridge and the application's side of it: events are taken as the main thread would, when
// the bridge's wake says they came.
class BridgeUnderTest {
  public:
    explicit BridgeUnderTest(EngineLaunch launch, BridgeTimings timings = test_timings()) {
        BridgeOptions options;
        options.timings = timings;
        options.locale = "en-US";
        options.on_engine_started = [this](int pid) {
            std::lock_guard lock(mu_);
            pids_.push_back(pid);
        };
        auto started = RpcBridge::start(std::move(launch), std::move(options));
        if (!started.ok()) {
            ADD_FAILURE() << started.error().text();
            return;
        }
        bridge_ = std::move(started).value();
        end_ = bridge_->end_watch();
        bridge_->set_wake([this] {
            {
                std::lock_guard lock(mu_);
                woken_ = true;
            }
            cv_.notify_all();
        });
    }
    ~BridgeUnderTest() { release(); }

    RpcBridge& bridge() { return *bridge_; }

    // Drops the handle and waits for the bridge thread to end.
    void release() {
        if (!bridge_)
            return;
        bridge_.reset();
        EXPECT_TRUE(end_.wait_for(kPatience)) << "the bridge thread did not end";
    }
    const RpcBridge::EndWatch& end() const { return end_; }

    parvex_base::Result<std::uint64_t, std::string> request(std::string method,
                                                            nlohmann::json params) {
        return bridge_->request(std::move(method), std::move(params));
    }
    std::uint64_t must_request(std::string method, nlohmann::json params) {
        auto id = request(std::move(method), std::move(params));
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        return id.ok() ? *id : 0;
    }

    // Takes every event there is now.
    void pump() {
        if (!bridge_)
            return;
        while (auto e = bridge_->try_next())
            events_.push_back(std::move(*e));
    }

    // Pumps until `done` holds (true) or patience runs out (false).
    bool wait_until(const std::function<bool()>& done,
                    std::chrono::milliseconds patience = kPatience) {
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            pump();
            if (done())
                return true;
            std::unique_lock lock(mu_);
            if (!cv_.wait_until(lock, until, [&] { return woken_; }))
                return false;
            woken_ = false;
        }
    }

    const std::vector<RpcEvent>& events() const { return events_; }

    template <typename E>
    std::vector<E> all() const {
        std::vector<E> out;
        for (const auto& e : events_) {
            if (auto* v = std::get_if<E>(&e))
                out.push_back(*v);
        }
        return out;
    }
    template <typename E>
    std::size_t count() const {
        return all<E>().size();
    }
    std::vector<Response> responses(std::uint64_t id) const {
        std::vector<Response> out;
        for (const auto& r : all<Response>()) {
            if (r.id == id)
                out.push_back(r);
        }
        return out;
    }
    bool answered(std::uint64_t id) const { return !responses(id).empty(); }

    Response wait_response(std::uint64_t id) {
        EXPECT_TRUE(wait_until([&] { return answered(id); })) << "no answer to " << id;
        auto r = responses(id);
        return r.empty() ? Response{} : r.front();
    }
    bool wait_connected(std::size_t times = 1) {
        return wait_until([&] { return count<Connected>() >= times; });
    }
    // The first Failed or Stopped event.
    std::optional<RpcEvent> wait_stop() {
        wait_until([&] { return count<Failed>() + count<Stopped>() > 0; });
        for (const auto& e : events_) {
            if (std::holds_alternative<Failed>(e) || std::holds_alternative<Stopped>(e))
                return e;
        }
        return std::nullopt;
    }

    std::vector<int> pids() {
        std::lock_guard lock(mu_);
        return pids_;
    }

  private:
    std::unique_ptr<RpcBridge> bridge_;
    RpcBridge::EndWatch end_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool woken_ = false;
    std::vector<int> pids_;
    std::vector<RpcEvent> events_;
};

inline std::string event_text(const std::optional<RpcEvent>& e) {
    if (!e)
        return "(none)";
    if (auto* f = std::get_if<Failed>(&*e))
        return "Failed: " + f->text;
    if (auto* s = std::get_if<Stopped>(&*e))
        return "Stopped: " + s->text;
    return "(other)";
}

}  // namespace bridge_fixture
