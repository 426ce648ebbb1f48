// The Gmail request core: the scheduler's own cost per request, and requests per second through
// the scheduler and the Gmail client against the loopback Gmail double.
#include <parvex_base/async/runtime.hpp>
#include <parvex_gmail/client.hpp>
#include <parvex_gmail/requests.hpp>
#include <parvex_tools/gmail_double/server.hpp>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

namespace async = parvex_base::async;
using namespace parvex_gmail;

// Time runs a minute forward at every reading, so quota never holds a request back and only the
// scheduler's own work is measured.
class RacingClock final : public requests::Clock {
  public:
    std::int64_t wall() const override {
        return 1'700'000'000'000 + static_cast<std::int64_t>(elapsed());
    }
    double elapsed() const override { return static_cast<double>(ticks_.fetch_add(1)) * 60000.0; }
    requests::Task<void> sleep(double) const override { co_return; }
    double random() const override { return 0.5; }

  private:
    mutable std::atomic<std::uint64_t> ticks_{0};
};

requests::Task<int> schedule_many(std::shared_ptr<requests::Requests> r, int n) {
    int ok = 0;
    for (int i = 0; i < n; ++i) {
        auto attempt = []() -> requests::Task<requests::GmailResult<int>> { co_return 1; };
        auto task = r->schedule<int>(requests::Ticket::make(0), 5, 0, std::move(attempt));
        auto res = co_await std::move(task);
        ok += res.ok() ? 1 : 0;
    }
    co_return ok;
}

void BM_SchedulerCostPerRequest(benchmark::State& state) {
    async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
    auto r = requests::Requests::make(std::make_shared<RacingClock>());
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        auto done = rt.spawn(schedule_many(r, kBatch)).wait_blocking();
        benchmark::DoNotOptimize(done);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SchedulerCostPerRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

class StaticTokens final : public client::TokenSource {
  public:
    requests::Task<requests::GmailResult<std::string>> authorization() override {
        co_return std::string("Bearer x");
    }
    requests::Task<requests::GmailResult<void>> refresh() override {
        co_return requests::GmailResult<void>{};
    }
    void invalidate() override {}
};

requests::Task<int> read_labels(std::shared_ptr<client::GmailClient> c, int n,
                                std::uint32_t context) {
    int ok = 0;
    for (int i = 0; i < n; ++i) {
        auto t = c->get<nlohmann::json>("users/me/labels", {}, 1, context);
        auto r = co_await std::move(t);
        ok += r.ok() ? 1 : 0;
    }
    co_return ok;
}

// Three callers at once fill the shared lanes (two ordinary and one urgent).
void BM_ClientRequestsPerSecond(benchmark::State& state) {
    parvex_tools::gmail_double::Server server(
        parvex_tools::gmail_double::Options{.require_auth = false});
    if (!server.start().ok()) {
        state.SkipWithError("the Gmail double did not start");
        return;
    }
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 1}};
    auto scheduler = requests::Requests::make(std::make_shared<RacingClock>());
    client::ClientConfig config;
    config.base_url = server.base_url();
    auto made = client::GmailClient::make(rt.executor(), config, std::make_shared<StaticTokens>(),
                                          scheduler);
    if (!made.ok()) {
        state.SkipWithError("client");
        return;
    }
    auto c = std::move(made).value();
    constexpr int kPerCaller = 50;
    std::int64_t failures = 0;
    for (auto _ : state) {
        std::vector<async::JoinHandle<int>> jobs;
        jobs.push_back(rt.spawn(read_labels(c, kPerCaller, 0)));
        jobs.push_back(rt.spawn(read_labels(c, kPerCaller, 0)));
        jobs.push_back(rt.spawn(read_labels(c, kPerCaller, requests::kUrgent)));
        for (auto& j : jobs)
            failures += kPerCaller - j.wait_blocking().value();
        server.clear_requests();
    }
    state.counters["failures"] = static_cast<double>(failures);
    state.SetItemsProcessed(state.iterations() * 3 * kPerCaller);
}
// Quota pacing is kept out of the way (at 80 units per second it would be the only figure).
BENCHMARK(BM_ClientRequestsPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
