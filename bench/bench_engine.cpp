// The engine core against the in-process Gmail API double:
//   - sync turns applying 500 changed conversations (4 messages each, text and HTML bodies), from
//     Gmail's JSON to committed store rows; the request scheduler's quota pacing runs on a manual
//     clock that is moved on whenever it waits, so only the work itself is timed;
//   - one idle background tick over three connected, caught-up Gmail accounts (nothing due).
#include "parvex_core/engine/engine.hpp"

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_gmail/oauth.hpp>
#include <parvex_mime/gmail.hpp>
#include <parvex_base/http/client.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>
#include <parvex_store/store.hpp>
#include <parvex_tools/gmail_double/server.hpp>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace async = parvex_base::async;
namespace gd = parvex_tools::gmail_double;
using namespace parvex_core::engine;

constexpr int kConversations = 500;
constexpr int kMessagesEach = 4;

std::string make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parvex-bench-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    return p != nullptr ? std::string(p) : std::string();
}

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Lines of about 85 characters per body; each message carries it as text and as HTML.
int g_body_lines = 40;

std::string body_text(int n) {
    std::string text;
    for (int i = 0; i < g_body_lines; ++i)
        text += "Paragraph " + std::to_string(i) + " of message " + std::to_string(n) +
                ": the quick brown fox jumps over the lazy dog near the harbour.\r\n";
    return text;
}

std::string raw_message(int conversation, int message, const std::string& reply_to) {
    const std::string id = "<c" + std::to_string(conversation) + "m" + std::to_string(message) +
                           "@bench.example>";
    std::string headers = "From: Sender " + std::to_string(conversation) + " <s" +
                          std::to_string(conversation) + "@example.org>\r\nTo: user@example.com\r\n"
                          "Subject: Conversation " + std::to_string(conversation) +
                          "\r\nDate: Tue, 14 Nov 2023 10:00:00 +0000\r\nMessage-ID: " + id + "\r\n";
    if (!reply_to.empty())
        headers += "In-Reply-To: " + reply_to + "\r\nReferences: " + reply_to + "\r\n";
    const std::string boundary = "b" + std::to_string(conversation) + "x" + std::to_string(message);
    const std::string text = body_text(conversation * 10 + message);
    return headers + "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"" +
           boundary + "\"\r\n\r\n--" + boundary +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text + "\r\n--" + boundary +
           "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + text +
           "</p></body></html>\r\n--" + boundary + "--\r\n";
}

// An engine over a fresh store with one Gmail account per address, each connected to the double.
struct Bench {
    std::string dir = make_temp_dir();
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<async::ManualClock> manual =
        std::make_shared<async::ManualClock>(parvex_gmail::client::GmailClient::now());
    gd::Server server;
    std::optional<parvex_store::Store> store;
    std::shared_ptr<Engine> engine;

    explicit Bench(const std::vector<std::string>& addresses) {
        (void)server.start();
        store.emplace(parvex_store::Store::open(dir + "/data").value());
        auto c = EngineConfig::defaults();
        c.hooks = std::make_shared<EngineHooks>();
        c.clock = std::make_shared<parvex_gmail::requests::ToolkitClock>(manual);
        c.gmail_base = server.base_url();
        c.token_endpoint = server.token_url();
        c.retry_delay = std::chrono::milliseconds(0);
        c.google = parvex_gmail::oauth::GoogleClient{gd::Options{}.client_id,
                                                     gd::Options{}.client_secret};
        engine = Engine::make(rt, *store, c);
        for (const auto& address : addresses) {
            const std::string id = "gmail:" + address;
            (void)store->blocking_atomic([&](parvex_store::Connection& db) {
                return parvex_store::ensure_account(db, id, address, "gmail");
            });
            auto s = run(engine->install_session(id, address, "gmail")).value();
            parvex_gmail::oauth::Auth auth;
            auth.client_id = gd::Options{}.client_id;
            const auto issued = server.issue_tokens();
            auth.tokens.access_token = issued.access_token;
            auth.tokens.refresh_token = issued.refresh_token;
            auth.tokens.expiry_date = parvex_gmail::client::GmailClient::now() + 3'000'000;
            auto tokens = parvex_gmail::oauth::OAuthTokens::make(
                              rt.executor(), id, *c.google, auth,
                              std::make_shared<parvex_gmail::oauth::MemoryVault>(),
                              server.token_url())
                              .value();
            (void)s->set_gmail(engine->client(tokens, s->requests).value(), tokens);
        }
    }
    ~Bench() {
        engine.reset();
        store.reset();
        rt.shutdown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Runs a task, moving the manual clock on whenever something waits on it.
    template <typename T>
    T run(async::Task<T> task) {
        auto handle = rt.spawn(std::move(task));
        while (!handle.is_finished()) {
            if (manual->sleepers() > 0)
                manual->advance(std::chrono::milliseconds(250));
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return std::move(handle).wait_blocking().value();
    }

    void sync_until_caught_up(const std::string& account) {
        for (int i = 0; i < 1000; ++i) {
            auto r = run(engine->sync(account));
            if (!r.ok() || r->caught_up)
                return;
        }
    }
};

void BM_SyncTurnsApplying500Conversations(benchmark::State& state) {
    g_body_lines = static_cast<int>(state.range(0));
    double conversations = 0;
    double messages = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<Bench>(std::vector<std::string>{"user@example.com"});
        bench->sync_until_caught_up("gmail:user@example.com");  // an empty mailbox, in step
        for (int c = 0; c < kConversations; ++c) {
            std::string previous;
            for (int m = 0; m < kMessagesEach; ++m) {
                gd::NewMessage msg;
                msg.raw = raw_message(c, m, previous);
                (void)bench->server.add_message(msg);
                previous = "<c" + std::to_string(c) + "m" + std::to_string(m) + "@bench.example>";
            }
        }
        state.ResumeTiming();
        const double cpu0 = process_cpu_seconds();
        bench->sync_until_caught_up("gmail:user@example.com");
        cpu += process_cpu_seconds() - cpu0;
        state.PauseTiming();
        conversations += kConversations;
        messages += kConversations * kMessagesEach;
        bench.reset();
        state.ResumeTiming();
    }
    state.counters["conversations/s"] = benchmark::Counter(conversations, benchmark::Counter::kIsRate);
    state.counters["messages/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    // Including the in-process double's own work and the clock pump.
    state.counters["messages/process_cpu_s"] = messages / cpu;
}
BENCHMARK(BM_SyncTurnsApplying500Conversations)
    ->Arg(5)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The engine-side half alone: Gmail's JSON answers of 500 conversations (fetched from the double
// beforehand) read and converted, then written in batches of five with the sync cursor, one store
// transaction per batch, as the turn writes them.
void BM_GmailJsonToStoreRows(benchmark::State& state) {
    g_body_lines = static_cast<int>(state.range(0));
    std::vector<std::string> answers;
    {
        Bench bench({"user@example.com"});
        for (int c = 0; c < kConversations; ++c) {
            std::string previous;
            for (int m = 0; m < kMessagesEach; ++m) {
                gd::NewMessage msg;
                msg.raw = raw_message(c, m, previous);
                (void)bench.server.add_message(msg);
                previous = "<c" + std::to_string(c) + "m" + std::to_string(m) + "@bench.example>";
            }
        }
        auto http = parvex_base::http::Client::create(bench.rt.executor()).value();
        const auto token = bench.server.issue_tokens().access_token;
        for (const auto& id : bench.server.thread_ids()) {
            parvex_base::http::Request r;
            r.url = bench.server.base_url() + "users/me/threads/" + id + "?format=full";
            r.headers.set("authorization", "Bearer " + token);
            auto sending = http.send(r);
            auto answer = bench.run([&]() -> async::Task<parvex_base::Result<parvex_base::http::Response, parvex_base::http::HttpError>> {
                co_return co_await std::move(sending);
            }());
            answers.push_back(answer.value().body);
        }
    }
    double messages = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<Bench>(std::vector<std::string>{"user@example.com"});
        state.ResumeTiming();
        const double cpu0 = process_cpu_seconds();
        for (std::size_t i = 0; i < answers.size(); i += 5) {
            std::vector<parvex_model::mail::Thread> batch;
            for (std::size_t j = i; j < i + 5 && j < answers.size(); ++j) {
                auto read = parvex_mime::gmail::read_thread(answers[j]);
                auto converted = parvex_mime::gmail::parse_thread(read.value());
                batch.push_back(std::move(converted).value());
                messages += static_cast<double>(batch.back().messages.size());
            }
            parvex_model::sync::SyncCursor cursor;
            cursor.history_id = std::to_string(i);
            auto written = bench->store->blocking_atomic(
                [&, overlay = bench->store->overlay()](parvex_store::Connection& db) {
                    return parvex_store::mailbox::apply_sync(db, "gmail:user@example.com", batch,
                                                             {}, cursor, std::nullopt, overlay);
                });
            benchmark::DoNotOptimize(written);
        }
        cpu += process_cpu_seconds() - cpu0;
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
    state.counters["messages/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    // Reading, converting and the store's writer thread, without the waits for the disk (every
    // commit is synced), which dominate the wall time on a busy disk.
    state.counters["messages/process_cpu_s"] = messages / cpu;
}
BENCHMARK(BM_GmailJsonToStoreRows)
    ->Arg(5)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_IdleTickThreeAccounts(benchmark::State& state) {
    Bench bench({"one@example.com", "two@example.com", "three@example.com"});
    for (const char* a : {"gmail:one@example.com", "gmail:two@example.com",
                          "gmail:three@example.com"})
        bench.sync_until_caught_up(a);
    // Nothing is due: the window is in the background and the last success is just now.
    const auto at = bench.manual->wall_ms();
    // Settle first: the embedded-attachment pass and the offline-history backfill finish, so that
    // a tick makes no Gmail request.
    for (int i = 0; i < 200; ++i) {
        const auto before = bench.server.requests().size();
        (void)bench.run(bench.engine->background_tick(at));
        if (bench.server.requests().size() == before)
            break;
    }
    const auto requests_before = bench.server.requests().size();
    const double cpu0 = process_cpu_seconds();
    std::int64_t ticks = 0;
    for (auto _ : state) {
        // Nothing waits on the clock in an idle tick: no pump.
        auto problems = bench.rt.spawn(bench.engine->background_tick(at)).wait_blocking().value();
        benchmark::DoNotOptimize(problems);
        ++ticks;
    }
    const double cpu = process_cpu_seconds() - cpu0;
    state.counters["gmail_requests"] =
        static_cast<double>(bench.server.requests().size() - requests_before);
    state.counters["process_cpu_us_per_tick"] = cpu * 1e6 / static_cast<double>(ticks);
}
BENCHMARK(BM_IdleTickThreeAccounts)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
