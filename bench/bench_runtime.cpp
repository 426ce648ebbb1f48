// The base runtime: the cost of one log event (filtered out, written to a sink that discards,
// written to standard error, carrying a 50 MiB value), redacting a huge value, and round trips
// through the async mutex and channel.
#include "parvex_base/async/channel.hpp"
#include "parvex_base/async/mutex.hpp"
#include "parvex_base/async/task.hpp"
#include "parvex_diagnostics/diagnostics.hpp"
#include "parvex_diagnostics/log.hpp"
#include "parvex_diagnostics/redact.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

namespace pd = parvex_diagnostics;
namespace pa = parvex_base::async;

class DiscardSink final : public pd::LogSink {
  public:
    bool enabled(std::string_view, pd::Level) override { return true; }
    void emit(std::string_view, pd::Level, std::string_view, std::string_view event,
              std::string_view line) override {
        benchmark::DoNotOptimize(event.data());
        benchmark::DoNotOptimize(line.data());
    }
};

constexpr pd::Logger kLog{"parvex_gmail::requests"};

void log_one(const std::string& account, std::int64_t n) {
    kLog.info("request_finished",
              {{"account_id", account},
               {"status", 200},
               {"elapsed_ms", n},
               {"url", "https://gmail.googleapis.com/gmail/v1/users/me/messages?q=from:a@b.co"},
               {"authorization", "Bearer ya29.secret"}});
}

void run_log(benchmark::State& state, std::shared_ptr<pd::LogSink> sink, const char* filter) {
    pd::DiagnosticsLayer layer(std::move(sink), *pd::TargetFilter::parse(filter),
                               {"app", "default"}, nullptr);
    pd::ScopedSubscriber scope(layer);
    std::string account = "user-1234567890";
    std::int64_t n = 0;
    for (auto _ : state)
        log_one(account, ++n);
    state.SetItemsProcessed(state.iterations());
}

void BM_LogFilteredOut(benchmark::State& state) {
    run_log(state, std::make_shared<DiscardSink>(), "warn");
}
BENCHMARK(BM_LogFilteredOut);

void BM_LogWrittenDiscarded(benchmark::State& state) {
    run_log(state, std::make_shared<DiscardSink>(), "info");
}
BENCHMARK(BM_LogWrittenDiscarded);

// Run with standard error redirected (2>/dev/null or to a file).
void BM_LogWrittenStderr(benchmark::State& state) {
    run_log(state, std::make_shared<pd::HostSink>(nullptr, true, 2), "info");
}
BENCHMARK(BM_LogWrittenStderr);

// One value of 1 to 50 MiB (words, an address near the cut): only a window a little longer than
// the kept 240 bytes is redacted, so the cost does not grow with the value.
std::string huge_value(std::size_t bytes) {
    std::string value(230, 'p');
    value += " someone@example.com ";
    value.resize(bytes, 'x');
    for (std::size_t i = 300; i < value.size(); i += 9)
        value[i] = ' ';
    return value;
}

void BM_SanitizeHugeValue(benchmark::State& state) {
    const std::string value = huge_value(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        std::string out = pd::sanitize_value(value, std::nullopt);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SanitizeHugeValue)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// One written log event whose field carries that 50 MiB value (a Gmail answer logged whole).
void BM_LogEventWithHugeValue(benchmark::State& state) {
    pd::DiagnosticsLayer layer(std::make_shared<DiscardSink>(), *pd::TargetFilter::parse("info"),
                               {"app", "default"}, nullptr);
    pd::ScopedSubscriber scope(layer);
    const std::string value = huge_value(std::size_t{50} << 20);
    for (auto _ : state)
        kLog.info("request_failed", {{"status", 500}, {"detail", value}});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogEventWithHugeValue)->Unit(benchmark::kMicrosecond);

constexpr int kOps = 1000;

template <typename Make>
void run_loop(benchmark::State& state, Make make) {
    boost::asio::io_context io;
    for (auto _ : state) {
        boost::asio::co_spawn(io, make(), boost::asio::detached);
        io.restart();
        io.run();
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}

void BM_MutexLockUnlock(benchmark::State& state) {
    pa::Mutex m;
    run_loop(state, [&]() -> pa::Task<void> {
        for (int i = 0; i < kOps; ++i) {
            auto g = co_await m.lock();
            benchmark::DoNotOptimize(g);
        }
    });
}
BENCHMARK(BM_MutexLockUnlock);

// Two tasks take turns: every lock is handed over through the wait queue.
void BM_MutexHandOff(benchmark::State& state) {
    pa::Mutex m;
    boost::asio::io_context io;
    auto worker = [&](int ops) -> pa::Task<void> {
        for (int i = 0; i < ops; ++i) {
            auto g = co_await m.lock();
            co_await boost::asio::post(io, boost::asio::use_awaitable);  // hold it across a turn
        }
    };
    for (auto _ : state) {
        boost::asio::co_spawn(io, worker(kOps / 2), boost::asio::detached);
        boost::asio::co_spawn(io, worker(kOps / 2), boost::asio::detached);
        io.restart();
        io.run();
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_MutexHandOff);

void BM_ChannelSendRecv(benchmark::State& state) {
    boost::asio::io_context io;
    for (auto _ : state) {
        auto [tx, rx] = pa::channel<int>(64);
        boost::asio::co_spawn(
            io,
            [](pa::Sender<int> s) -> pa::Task<void> {
                for (int i = 0; i < kOps; ++i)
                    (void)co_await s.send(i);
            }(std::move(tx)),
            boost::asio::detached);
        boost::asio::co_spawn(
            io,
            [](pa::Receiver<int> r) -> pa::Task<void> {
                while (auto v = co_await r.recv())
                    benchmark::DoNotOptimize(*v);
            }(std::move(rx)),
            boost::asio::detached);
        io.restart();
        io.run();
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_ChannelSendRecv);

}  // namespace
