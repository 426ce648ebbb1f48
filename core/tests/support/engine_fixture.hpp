// Shared test support of the engine core: a temporary data directory, a runtime, an open store
// and an engine on a manual clock.
#pragma once

#include "parvex_core/engine/engine.hpp"

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_gmail/requests.hpp>
#include <parvex_store/store.hpp>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace parvex_core::testing {

namespace async = parvex_base::async;

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "parvex-core-XXXXXX").string();
        char* p = ::mkdtemp(tmpl.data());
        path_ = p != nullptr ? std::string(p) : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string data_dir() const { return path_ + "/data"; }

  private:
    std::string path_;
};

// Runs a task on the runtime and waits for its value.
template <typename T>
T run_on(async::Runtime& rt, async::Task<T> task) {
    return rt.spawn(std::move(task)).wait_blocking().value();
}

inline constexpr std::int64_t kStartWall = 1'700'000'000'000;

struct EngineFixture : ::testing::Test {
    TempDir dir;
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<async::ManualClock> manual = std::make_shared<async::ManualClock>(kStartWall);
    std::shared_ptr<parvex_gmail::requests::ToolkitClock> clock =
        std::make_shared<parvex_gmail::requests::ToolkitClock>(manual);
    std::optional<parvex_store::Store> store;
    std::shared_ptr<engine::Engine> engine;

    engine::EngineConfig config() const {
        auto c = engine::EngineConfig::defaults();
        // The engine core on its own: triage's work is tested with triage.
        c.hooks = std::make_shared<engine::EngineHooks>();
        c.clock = clock;
        c.retry_delay = std::chrono::milliseconds(0);
        return c;
    }

    void open_store() {
        ASSERT_FALSE(dir.path().empty()) << "cannot make a temporary directory";
        auto s = parvex_store::Store::open(dir.data_dir());
        ASSERT_TRUE(s.ok()) << "cannot open the store: " << s.error().message();
        store.emplace(std::move(s).value());
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_store());
        engine = engine::Engine::make(rt, *store, config());
    }

    void TearDown() override {
        engine.reset();
        rt.shutdown();
    }

    template <typename T>
    T run(async::Task<T> task) {
        return run_on(rt, std::move(task));
    }

    // The installed session; none (and the test failed) when it cannot be installed.
    std::shared_ptr<engine::Session> install(const std::string& id, const std::string& email,
                                             const std::string& mode) {
        auto r = run(engine->install_session(id, email, mode));
        EXPECT_TRUE(r.ok()) << "cannot install session " << id << ": " << r.error().message();
        return r.ok() ? *r : nullptr;
    }
};

}  // namespace parvex_core::testing
