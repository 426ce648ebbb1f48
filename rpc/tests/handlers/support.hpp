// A demo engine (both demo accounts) in a temporary folder with the RPC server's shared state and
// one connection's handler, for tests that drive methods the way a request does.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_core/documents/services.hpp>
#include <parvex_core/engine/engine.hpp>

#include "parvex_rpc/handle.hpp"
#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/shared.hpp"

namespace parvex_rpc::testing {

namespace async = parvex_base::async;

class RpcTempDir {
  public:
    RpcTempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "parvex-rpc-XXXXXX").string();
        char* p = ::mkdtemp(tmpl.data());
        path_ = p != nullptr ? std::string(p) : std::string();
    }
    ~RpcTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    RpcTempDir(const RpcTempDir&) = delete;
    RpcTempDir& operator=(const RpcTempDir&) = delete;
    std::string data_dir() const { return path_ + "/data"; }

  private:
    std::string path_;
};

template <typename T>
T run_on(async::Runtime& rt, async::Task<T> task) {
    return rt.spawn(std::move(task)).wait_blocking().value();
}

struct DemoEngineFixture : ::testing::Test {
    RpcTempDir dir;
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<parvex_core::engine::Engine> engine;
    std::shared_ptr<rpc::Shared> shared;
    std::shared_ptr<rpc::MailRpc> rpc;

    // Sign-in counts only in product mode: `product` makes the gates count Gmail accounts only.
    void open(bool product = false,
              std::optional<parvex_core::engine::EngineConfig> config = std::nullopt) {
        parvex_core::engine::LaunchSettings launch;
        launch.data_dir = dir.data_dir();
        launch.background = true;
        launch.second_demo_account = true;
        auto opened = run_on(rt, parvex_core::engine::Engine::open_for_launch(
                                     rt, launch, config ? std::move(*config) : parvex_core::engine::EngineConfig::defaults()));
        ASSERT_TRUE(opened.ok()) << opened.error().message();
        engine = std::move(opened).value();
        shared = std::make_shared<rpc::Shared>(std::string("test"), product, rpc::BrowserOpener{});
        rpc = rpc::MailRpc::open(engine, shared);
    }

    void SetUp() override { open(); }

    void TearDown() override {
        rpc.reset();
        shared.reset();
        engine.reset();
        rt.shutdown();
    }

    rpc::RpcResult<nlohmann::json> call(const std::string& method,
                                        nlohmann::json params = nlohmann::json::object()) {
        return run_on(rt, rpc->serve(method, std::move(params)));
    }

    // The whole request text in, the answer text (parsed) out; none for a notification.
    std::optional<nlohmann::json> request(std::string text) {
        auto answer = run_on(rt, rpc::handle(*rpc, std::move(text)));
        if (!answer)
            return std::nullopt;
        return nlohmann::json::parse(*answer);
    }

    static std::int64_t code_of(const rpc::RpcResult<nlohmann::json>& r) {
        return r.ok() ? 0 : r.error().code;
    }
};

// The texts of the notices broadcast since `events` was opened.
inline std::vector<std::string> notice_texts(
    async::Broadcast<parvex_core::engine::EngineEvent>::Receiver& events) {
    std::vector<std::string> out;
    while (auto e = events.try_recv()) {
        if (!e->ok())
            continue;
        if (const auto* n = std::get_if<parvex_core::engine::Notice>(&**e))
            out.push_back(n->message);
    }
    return out;
}

}  // namespace parvex_rpc::testing
