// A small engine program for the RPC server's end-to-end test: the demo mailbox in a temporary
// data folder, the real server on 127.0.0.1, and a few test-only methods that let the client
// drive the limits. Prints one JSON line with the URL and the token, serves until its standard
// input ends, drains, prints "drained" and exits 0.
//
// Test-only methods (answered only by this program):
//   test.hold {"ms": n}     waits until released, or n milliseconds when given, then {"held": true}
//   test.release            releases every held request
//   test.bytes {"size": n}  answers a string whose JSON text is n bytes long
//   test.changed            announces a change of the current account (the pump raises the
//                           revision and every connection sends state.changed)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/time.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_core/documents/services.hpp>
#include <parvex_core/engine/engine.hpp>
#include <parvex_rpc/mail_rpc.hpp>
#include <parvex_rpc/server.hpp>
#include <parvex_rpc/shared.hpp>

namespace async = parvex_base::async;
using parvex_rpc::rpc::RpcResult;

namespace {

struct TestMethods {
    std::shared_ptr<async::Watch<std::uint64_t>> release =
        std::make_shared<async::Watch<std::uint64_t>>(0);
    std::shared_ptr<parvex_core::engine::Engine> engine;

    async::Task<RpcResult<nlohmann::json>> hold(std::optional<std::int64_t> ms) {
        auto seen = release->get().version;
        if (ms) {
            auto racing = async::race(release->changed(seen),
                                      async::sleep_for(std::chrono::milliseconds(*ms)));
            (void)co_await std::move(racing);
        } else {
            co_await release->changed(seen);
        }
        co_return nlohmann::json{{"held", true}};
    }
};

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "parvex-rpc-e2e-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        return 1;
    const std::string data_dir = tmpl + "/data";

    int code = 0;
    {
        async::Runtime runtime({.worker_threads = 2, .blocking_threads = 2});
        auto config = parvex_core::engine::EngineConfig::defaults();
        parvex_core::engine::LaunchSettings launch;
        launch.data_dir = data_dir;
        launch.background = true;
        auto opened = runtime
                          .spawn(parvex_core::engine::Engine::open_for_launch(runtime, launch,
                                                                              std::move(config)))
                          .wait_blocking();
        if (!opened.ok() || !opened->ok()) {
            std::fprintf(stderr, "engine did not open\n");
            return 1;
        }
        auto engine = std::move(opened).value().value();

        auto shared = std::make_shared<parvex_rpc::rpc::Shared>(
            std::string("e2e"), false, [](std::string) -> async::Task<parvex_gmail::requests::GmailResult<void>> {
                co_return parvex_gmail::requests::GmailResult<void>{};
            });
        auto methods = std::make_shared<TestMethods>();
        methods->engine = engine;
        shared->set_extra_methods(
            [methods, shared_weak = std::weak_ptr<parvex_rpc::rpc::Shared>(shared)](
                const std::string& method,
                const nlohmann::json& params) -> std::optional<async::Task<RpcResult<nlohmann::json>>> {
                if (method == "test.hold") {
                    std::optional<std::int64_t> ms;
                    if (params.is_object() && params.contains("ms") && params["ms"].is_number_integer())
                        ms = params["ms"].get<std::int64_t>();
                    return methods->hold(ms);
                }
                if (method == "test.release") {
                    methods->release->set(methods->release->get().value + 1);
                    return [](nlohmann::json v) -> async::Task<RpcResult<nlohmann::json>> {
                        co_return v;
                    }(nlohmann::json{{"released", true}});
                }
                if (method == "test.bytes") {
                    const auto size = params.value("size", std::uint64_t{2});
                    return [](std::uint64_t n) -> async::Task<RpcResult<nlohmann::json>> {
                        co_return nlohmann::json(std::string(n < 2 ? 0 : n - 2, 'x'));
                    }(size);
                }
                if (method == "test.changed") {
                    auto ids = methods->engine->accounts();
                    methods->engine->changed(ids.empty() ? std::string() : ids.front());
                    return [](nlohmann::json v) -> async::Task<RpcResult<nlohmann::json>> {
                        co_return v;
                    }(nlohmann::json{{"ok", true}});
                }
                return std::nullopt;
            });

        auto bound = parvex_rpc::server::Server::bind(engine, shared, parvex_rpc::server::make_token());
        if (!bound.ok()) {
            std::fprintf(stderr, "bind failed: %s\n", bound.error().c_str());
            return 1;
        }
        auto server = std::move(bound).value();
        std::cout << nlohmann::json{{"url", server->url()}, {"token", server->token()}}.dump()
                  << std::endl;

        // Standard input ending is the shutdown signal.
        auto stop = std::make_shared<async::Watch<bool>>(false);
        std::thread input([stop] {
            char buffer[64];
            while (::read(0, buffer, sizeof buffer) > 0) {
            }
            stop->set(true);
        });
        auto shutdown = [](std::shared_ptr<async::Watch<bool>> s) -> async::Task<void> {
            auto seen = s->get();
            if (!seen.value)
                co_await s->changed(seen.version);
        }(stop);
        auto ran = runtime.spawn(server->run(std::move(shutdown))).wait_blocking();
        input.join();
        if (!ran.ok())
            code = 1;
        std::cout << "drained" << std::endl;
        server.reset();
        shared.reset();
        engine.reset();
        runtime.shutdown();
    }
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return code;
}
