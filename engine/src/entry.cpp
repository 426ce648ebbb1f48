#include "parvex_engine/entry.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <parvex_base/async/time.hpp>
#include <parvex_diagnostics/diagnostics.hpp>
#include <parvex_diagnostics/log.hpp>
#include <parvex_gmail/sign_in.hpp>
#include <parvex_rpc/attachment_files.hpp>
#include <parvex_rpc/log_targets.hpp>
#include <parvex_rpc/server.hpp>
#include <parvex_rpc/shared.hpp>

#include "parvex_engine/credentials.hpp"
#include "parvex_engine/shutdown.hpp"
#include "parvex_engine/tick.hpp"

namespace parvex_engine {

namespace {

namespace async = parvex_base::async;
using parvex_core::engine::Engine;

constexpr parvex_diagnostics::Logger kEntryLog{"parvex_engine::entry"};

void entry_start_logging(bool product) {
    parvex_diagnostics::init(parvex_rpc::diagnostics::engine_log_config(product));
}

parvex_core::engine::EngineConfig entry_config(const EngineEnvironment& env,
                                               async::Runtime& runtime) {
    if (env.background || !env.product)
        return parvex_core::engine::EngineConfig::defaults();
    return product_engine_config(runtime);
}

}  // namespace

async::Task<int> run(async::Runtime& runtime, EnvironmentEntries environment) {
    // 1-3: the environment.
    auto read = read_environment(environment);
    if (!read.ok()) {
        entry_start_logging(false);
        kEntryLog.error("engine_launch_environment_invalid", {{"category", "engine"},
                                                              {"phase", "launch"},
                                                              {"outcome", "failed"},
                                                              {"error_kind", "engine.user_facing"},
                                                              {"reason", read.error()}});
        co_return kExitEnvironment;
    }
    const EngineEnvironment env = *read;
    // 4: logging, with the standard-error copy outside the product.
    entry_start_logging(env.product && !env.background);
    // 5: a data folder is required.
    if (!env.data_dir) {
        kEntryLog.error(kMissingDataDir, {{"category", "engine"},
                                          {"phase", "launch"},
                                          {"outcome", "failed"},
                                          {"error_kind", "engine.missing_data_dir"}});
        co_return kExitEnvironment;
    }
    // 6-7: configuration and the store.
    parvex_core::engine::LaunchSettings launch;
    launch.data_dir = *env.data_dir;
    launch.background = env.background;
    launch.product = env.product;
    launch.second_demo_account = env.two_accounts;
    auto opening = Engine::open_for_launch(runtime, launch, entry_config(env, runtime));
    auto opened = co_await std::move(opening);
    if (!opened.ok()) {
        const auto& error = opened.error();
        kEntryLog.error("engine_open_failed", {{"category", "engine"},
                                               {"phase", "launch"},
                                               {"outcome", "failed"},
                                               {"error_kind", error.error_kind()},
                                               {"reason", open_failure_reason(error)}});
        co_return open_failure_code(error);
    }
    std::shared_ptr<Engine> engine = std::move(opened).value();

    // The previews of the last run, before any request can write one: changed ones move to the
    // downloads folder, the rest go.
    auto settle_previews = [dir = engine->data_dir()] {
        parvex_rpc::attachment_files::settle_previews_at_start(dir);
    };
    auto settling = runtime.blocking().run(std::move(settle_previews));
    co_await std::move(settling);

    // 9-11: listener, token, shared state.
    const bool sign_in_allowed = env.product && !env.background;
    auto shared = std::make_shared<parvex_rpc::rpc::Shared>(
        std::string(kEngineVersion), sign_in_allowed,
        parvex_gmail::oauth::xdg_open_opener(runtime.blocking()));
    parvex_rpc::server::ServerOptions options;
    options.connection_limit = kConnectionLimit;
    auto bound = parvex_rpc::server::Server::bind(engine, shared, parvex_rpc::server::make_token(),
                                                  options);
    if (!bound.ok()) {
        kEntryLog.error("engine_port_bind_failed", {{"category", "rpc"},
                                                    {"phase", "launch"},
                                                    {"outcome", "failed"},
                                                    {"error_kind", "rpc.bind_failed"},
                                                    {"io_kind", bound.error()}});
        co_return kExitFailure;
    }
    auto server = std::move(bound).value();

    // SIGTERM and SIGINT are caught from here to the end of the process: once the ready line is
    // out, a signal starts the orderly shutdown and never ends the engine by itself.
    SignalWatch signals;

    // 12: the ready line, the only thing ever written to standard output.
    {
        const auto line = ready_line(server->port(), server->token());
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    // 13: the tick task and the server until the trigger, then the shutdown sequence.
    auto tick_stop = std::make_shared<async::Watch<bool>>(false);
    auto stats = std::make_shared<TickStats>();
    auto tick = runtime.spawn(tick_task(engine, tick_stop, stats));
    InputWatch input;
    {
        auto serving =
            server->run(shutdown_trigger(engine, input.ended(), signals.received(), tick_stop));
        co_await std::move(serving);
    }
    input.close();
    signals.close();
    engine->work_limit()->close();
    auto waiting = wait_tick_task(std::move(tick));
    const bool tick_ok = co_await std::move(waiting);
    server.reset();
    shared.reset();
    engine.reset();
    tick_stop->close();
    co_return tick_ok ? kExitOk : kExitFailure;
}

int main() {
    ignore_broken_pipes();
    int code = kExitFailure;
    {
        std::optional<async::Runtime> runtime;
        try {
            runtime.emplace(async::RuntimeOptions{.worker_threads = 2, .blocking_threads = 4});
        } catch (...) {
            std::fputs("fatal: runtime\n", stderr);
            std::abort();
        }
        auto ran = runtime->spawn(run(*runtime, process_environment())).wait_blocking();
        if (ran.ok())
            code = *ran;
        runtime->shutdown();
    }
    return code;
}

}  // namespace parvex_engine
