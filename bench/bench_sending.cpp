// Sending and draft sync against the in-process Gmail API double on 127.0.0.1:
//   - the send call (`queue_send` with a 10-second undo-send delay): the draft checked and its
//     entry stored;
//   - the overhead once the undo window has ended: from the start of the background tick to the
//     double receiving the one send request (claim, operation marked sending, message built, the
//     request itself), and to the end of that tick (the Sent copy recorded, then the rest of it);
//   - draft sync passes over 200 drafts: 200 Gmail drafts imported, 200 local drafts uploaded,
//     and one pass once all 200 are in step (time, passes and Gmail calls).
// The request scheduler's quota pacing runs on a manual clock that is moved on whenever something
// waits on it, so only the work itself is timed.
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/sending/draft_sync.hpp"
#include "parvex_core/sending/hooks.hpp"
#include "parvex_core/sending/schedule.hpp"

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_gmail/oauth.hpp>
#include <parvex_mime/base64.hpp>
#include <parvex_store/draft_sync.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>
#include <parvex_store/store.hpp>
#include <parvex_tools/gmail_double/server.hpp>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace async = parvex_base::async;
namespace gd = parvex_tools::gmail_double;
using namespace parvex_core;
using parvex_model::draft::Draft;
using Clock = std::chrono::steady_clock;

constexpr const char* kSendAccount = "gmail:user@example.com";
constexpr int kDrafts = 200;
constexpr std::uint32_t kUndoSeconds = 10;

std::string sending_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parvex-bench-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    return p != nullptr ? std::string(p) : std::string();
}

Draft bench_draft(const std::string& id) {
    Draft d;
    d.id = id;
    d.to = "ann@example.org";
    d.cc = "bob@example.org";
    d.subject = "Quarterly figures " + id;
    d.body = "Hi Ann,\n\nThe figures are attached below as text.\n\n";
    for (int i = 0; i < 20; ++i)
        d.body += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\n";
    d.updated_at = 1000;
    return d;
}

std::string gmail_draft_raw(int n) {
    std::string body;
    for (int i = 0; i < 20; ++i)
        body += "Line " + std::to_string(i) + " of draft " + std::to_string(n) +
                ": the quick brown fox jumps over the lazy dog.\r\n";
    return "To: ann@example.org\r\nSubject: Draft " + std::to_string(n) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

// An engine with the sending hooks over a fresh store, its one Gmail account connected to the
// double.
struct SendingBench {
    std::string dir = sending_temp_dir();
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<async::ManualClock> manual =
        std::make_shared<async::ManualClock>(parvex_gmail::client::GmailClient::now());
    gd::Server server;
    std::optional<parvex_store::Store> store;
    std::shared_ptr<engine::Engine> engine;
    std::shared_ptr<engine::Session> session;

    SendingBench() {
        (void)server.start();
        store.emplace(parvex_store::Store::open(dir + "/data").value());
        auto c = engine::EngineConfig::defaults();
        c.hooks = std::make_shared<sending::SendingHooks>();
        c.clock = std::make_shared<parvex_gmail::requests::ToolkitClock>(manual);
        c.gmail_base = server.base_url();
        c.token_endpoint = server.token_url();
        c.retry_delay = std::chrono::milliseconds(0);
        c.google = parvex_gmail::oauth::GoogleClient{gd::Options{}.client_id,
                                                     gd::Options{}.client_secret};
        engine = engine::Engine::make(rt, *store, c);
        (void)store->blocking_atomic([](parvex_store::Connection& db) {
            return parvex_store::ensure_account(db, kSendAccount, "user@example.com", "gmail");
        });
        session = run(engine->install_session(kSendAccount, "user@example.com", "gmail")).value();
        parvex_gmail::oauth::Auth auth;
        auth.client_id = gd::Options{}.client_id;
        const auto issued = server.issue_tokens();
        auth.tokens.access_token = issued.access_token;
        auth.tokens.refresh_token = issued.refresh_token;
        auth.tokens.expiry_date = parvex_gmail::client::GmailClient::now() + 3'000'000;
        auto tokens = parvex_gmail::oauth::OAuthTokens::make(
                          rt.executor(), kSendAccount, *c.google, auth,
                          std::make_shared<parvex_gmail::oauth::MemoryVault>(), server.token_url())
                          .value();
        (void)session->set_gmail(engine->client(tokens, session->requests).value(), tokens);
    }
    ~SendingBench() {
        session.reset();
        engine.reset();
        store.reset();
        rt.shutdown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Runs a task, moving the manual clock on whenever something waits on it. `seen`, when given,
    // is called on every turn of the wait (from this thread) until it answers true.
    template <typename T, typename Seen>
    T run(async::Task<T> task, Seen&& seen) {
        auto handle = rt.spawn(std::move(task));
        bool done = false;
        while (!handle.is_finished()) {
            if (!done)
                done = seen();
            if (manual->sleepers() > 0)
                manual->advance(std::chrono::milliseconds(250));
            else
                std::this_thread::yield();
        }
        if (!done)
            (void)seen();
        return std::move(handle).wait_blocking().value();
    }
    template <typename T>
    T run(async::Task<T> task) {
        return run(std::move(task), [] { return true; });
    }

    void prefs(bool sync_drafts) {
        (void)store->blocking_atomic(
            [sync_drafts](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
                PARVEX_TRY(p, parvex_store::preferences::preferences(db, kSendAccount));
                p.undo_send_seconds = kUndoSeconds;
                p.sync_drafts = sync_drafts;
                return parvex_store::preferences::save_preferences(db, kSendAccount, p);
            });
    }
    void save(const Draft& d) {
        (void)store->blocking_atomic([d](parvex_store::Connection& db) {
            return parvex_store::drafts::save_draft(db, kSendAccount, d);
        });
    }
    std::size_t sends_seen() {
        return server.requests_to("users/me/messages/send").size() +
               server.requests_to("users/me/drafts/send").size();
    }
    std::size_t links() {
        auto s = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::draft_sync::draft_sync_state(db, kSendAccount);
        });
        return s.ok() ? s->links.size() : 0;
    }
    void tick() { (void)run(engine->background_tick(manual->wall_ms())); }
    // Ticks until a tick makes no Gmail request (the first sync, identities, the backfill).
    void settle() {
        for (int i = 0; i < 200; ++i) {
            const auto before = server.requests().size();
            tick();
            if (server.requests().size() == before)
                return;
        }
    }
};

void BM_SendCallWithUndoDelay(benchmark::State& state) {
    SendingBench bench;
    bench.prefs(false);
    bench.settle();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = "queued-" + std::to_string(n++);
        bench.save(bench_draft(id));
        state.ResumeTiming();
        auto queued = bench.run(delivery::queue_send(bench.engine, kSendAccount, id, 1000));
        benchmark::DoNotOptimize(queued);
        if (!queued.ok())
            state.SkipWithError(queued.error().message().c_str());
    }
}
BENCHMARK(BM_SendCallWithUndoDelay)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

// Each iteration: a draft queued with the undo delay, the manual clock moved past the window, then
// the tick that delivers it. Counters: the mean time from the tick's start to the double's receipt
// of the send request, and to the end of the tick.
void BM_SendOverheadAfterUndoWindow(benchmark::State& state) {
    SendingBench bench;
    bench.prefs(false);
    bench.settle();
    double to_request_us = 0;
    double tick_total_us = 0;
    double requests = 0;
    double up_to_send = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = "windowed-" + std::to_string(n++);
        bench.save(bench_draft(id));
        (void)bench.run(delivery::queue_send(bench.engine, kSendAccount, id, 1000));
        bench.manual->advance(std::chrono::seconds(kUndoSeconds));
        const auto sends_before = bench.sends_seen();
        const auto requests_before = bench.server.requests().size();
        state.ResumeTiming();
        const auto start = Clock::now();
        auto requested = start;
        std::size_t requests_at_send = requests_before;
        auto ticking = bench.engine->background_tick(bench.manual->wall_ms());
        (void)bench.run(std::move(ticking), [&] {
            if (bench.sends_seen() == sends_before)
                return false;
            requested = Clock::now();
            requests_at_send = bench.server.requests().size();
            return true;
        });
        const auto ticked = Clock::now();
        state.PauseTiming();
        if (bench.sends_seen() != sends_before + 1)
            state.SkipWithError("the tick did not send the queued draft exactly once");
        to_request_us += std::chrono::duration<double, std::micro>(requested - start).count();
        tick_total_us += std::chrono::duration<double, std::micro>(ticked - start).count();
        requests += static_cast<double>(bench.server.requests().size() - requests_before);
        up_to_send += static_cast<double>(requests_at_send - requests_before);
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["tick_to_request_us"] = to_request_us / iterations;
    state.counters["tick_total_us"] = tick_total_us / iterations;
    // Requests up to and including the send, and in the whole tick (its sync turn and the rest).
    state.counters["gmail_requests_to_send"] = up_to_send / iterations;
    state.counters["gmail_requests_per_tick"] = requests / iterations;
}
BENCHMARK(BM_SendOverheadAfterUndoWindow)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(100);

// Passes until the drafts are linked; counters per whole sync and for one pass in step after it.
void draft_sync_over_200(benchmark::State& state, bool from_gmail) {
    double passes = 0;
    double calls = 0;
    double steady_us = 0;
    double steady_calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<SendingBench>();
        bench->prefs(true);
        bench->settle();
        for (int i = 0; i < kDrafts; ++i) {
            if (from_gmail) {
                (void)bench->server.call(
                    "POST", "drafts",
                    {{"message", {{"raw", parvex_mime::base64::encode_url(gmail_draft_raw(i))}}}});
            } else {
                bench->save(bench_draft("local-" + std::to_string(i)));
            }
        }
        const auto calls_before = bench->server.requests().size();
        state.ResumeTiming();
        for (int pass = 0; pass < 200; ++pass) {
            auto failed = bench->run(draft_sync::sync_drafts(bench->engine, kSendAccount));
            passes += 1;
            if (!failed.ok() || *failed) {
                state.SkipWithError("a draft sync pass failed");
                break;
            }
            if (bench->links() == static_cast<std::size_t>(kDrafts) &&
                bench->server.draft_ids().size() == static_cast<std::size_t>(kDrafts))
                break;
        }
        state.PauseTiming();
        calls += static_cast<double>(bench->server.requests().size() - calls_before);
        // One more pass to finish any scan in progress, then one in step, timed apart.
        (void)bench->run(draft_sync::sync_drafts(bench->engine, kSendAccount));
        const auto steady_before = bench->server.requests().size();
        const auto start = Clock::now();
        (void)bench->run(draft_sync::sync_drafts(bench->engine, kSendAccount));
        steady_us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        steady_calls += static_cast<double>(bench->server.requests().size() - steady_before);
        bench.reset();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["passes"] = passes / iterations;
    state.counters["gmail_calls"] = calls / iterations;
    state.counters["in_step_pass_us"] = steady_us / iterations;
    state.counters["in_step_pass_gmail_calls"] = steady_calls / iterations;
}

void BM_DraftSyncImport200GmailDrafts(benchmark::State& state) { draft_sync_over_200(state, true); }
BENCHMARK(BM_DraftSyncImport200GmailDrafts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_DraftSyncUpload200LocalDrafts(benchmark::State& state) {
    draft_sync_over_200(state, false);
}
BENCHMARK(BM_DraftSyncUpload200LocalDrafts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
