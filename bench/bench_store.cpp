// The mail store at its cap: 10,000 conversations and 100,000 messages. The store is generated
// once into a temporary directory and reused by every benchmark of the run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "parvex_store/cache_budget.hpp"
#include "parvex_store/list_rows.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/store.hpp"

namespace {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_store::Connection;
using parvex_store::Store;

constexpr int kThreads = 10000;
constexpr int kMessagesPerThread = 10;
// One sync turn's batch.
constexpr int kBatch = 200;
constexpr int kGenerateBatch = 50;
const char* const kAccount = "gmail:bench@example.com";

const std::vector<std::string>& words() {
    static const std::vector<std::string> w = [] {
        std::vector<std::string> out = {
            "meeting", "project", "schedule", "update",   "invoice",  "review",   "team",
            "quarter", "budget",  "launch",   "customer", "report",   "deadline", "contract",
            "design",  "please",  "thanks",   "morning",  "tomorrow", "attached", "agenda",
            "notes",   "follow",  "question", "planning", "release",  "feedback", "travel",
            "office",  "weekly",  "summary",  "draft"};
        // Rarer vocabulary: generated words that appear in few conversations.
        for (int i = 0; i < 4000; ++i)
            out.push_back("zq" + std::to_string(i * 7919 % 100003));
        return out;
    }();
    return w;
}

std::string text(std::mt19937& rng, std::size_t bytes) {
    const auto& w = words();
    std::uniform_int_distribution<std::size_t> common(0, 31);
    std::uniform_int_distribution<std::size_t> rare(32, w.size() - 1);
    std::uniform_int_distribution<int> pick(0, 99);
    std::string out;
    out.reserve(bytes + 16);
    while (out.size() < bytes) {
        out += pick(rng) < 97 ? w[common(rng)] : w[rare(rng)];
        out += pick(rng) < 8 ? ". " : " ";
    }
    return out;
}

// A conversation of ten messages whose bodies add up to 2-20 KB.
Thread make_thread(int index, int variant) {
    std::mt19937 rng(static_cast<std::uint32_t>(index * 31 + variant));
    std::uniform_int_distribution<std::size_t> total(2048, 20480);
    const std::size_t per_message = total(rng) / kMessagesPerThread;
    Thread t;
    t.id = "thread-" + std::to_string(index);
    t.subject = "Re: " + text(rng, 40);
    t.snippet = text(rng, 120);
    t.labels = index % 3 == 0 ? std::vector<std::string>{"INBOX", "UNREAD"}
                              : std::vector<std::string>{"INBOX"};
    for (int m = 0; m < kMessagesPerThread; ++m) {
        Message msg;
        msg.id = t.id + "-m" + std::to_string(m);
        msg.from = "Sender " + std::to_string((index * 7 + m) % 500);
        msg.email = "sender" + std::to_string((index * 7 + m) % 500) + "@example.com";
        msg.to = "bench@example.com";
        msg.date = 1700000000000LL + static_cast<std::int64_t>(index) * 60000 + m * 1000;
        msg.body = text(rng, per_message);
        t.messages.push_back(std::move(msg));
    }
    return t;
}

std::string data_dir() {
    static const std::string dir = [] {
        const char* env = std::getenv("PARVEX_BENCH_STORE_DIR");
        std::string d = env != nullptr ? env
                                       : (std::filesystem::temp_directory_path() /
                                          ("parvex-bench-store-" + std::to_string(::getpid())))
                                             .string();
        return d;
    }();
    return dir;
}

Store& bench_store() {
    static Store store = [] {
        const bool fresh = !std::filesystem::exists(data_dir() + "/mail-v2.sqlite");
        Store s = Store::open(data_dir()).value();
        if (fresh) {
            (void)s.ensure_account(kAccount, "bench@example.com", "gmail").get();
            (void)s.set_preference("cache-byte-limit", "1073741824").get();
            for (int start = 0; start < kThreads; start += kGenerateBatch) {
                std::vector<Thread> batch;
                for (int i = start; i < start + kGenerateBatch; ++i)
                    batch.push_back(make_thread(i, 0));
                auto r = s.merge_threads(kAccount, std::move(batch)).get();
                if (!r.ok()) {
                    std::fprintf(stderr, "generation failed: %s\n", r.error().message().c_str());
                    std::abort();
                }
            }
        }
        return s;
    }();
    return store;
}

void report_percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

template <typename F>
void timed(benchmark::State& state, F&& body) {
    std::vector<double> us;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
    }
    report_percentiles(state, us);
}

std::vector<Thread> batch_of(int first, int variant) {
    std::vector<Thread> out;
    for (int i = first; i < first + kBatch; ++i)
        out.push_back(make_thread(i, variant));
    return out;
}

void BM_SyncBatchFirstWrite(benchmark::State& state) {
    Store& s = bench_store();
    const auto batch = batch_of(kThreads - kBatch, 0);
    std::vector<double> us;
    for (auto _ : state) {
        // Untimed: take the batch's conversations out so that the write stores them anew.
        (void)s.blocking_atomic([&](Connection& db) -> parvex_store::StoreResult<void> {
            for (const auto& t : batch)
                PARVEX_TRY_VOID(parvex_store::mailbox::delete_thread(db, kAccount, t.id));
            return {};
        });
        auto start = std::chrono::steady_clock::now();
        auto r = s.merge_remote_threads(kAccount, batch).get();
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok())
            state.SkipWithError(r.error().message().c_str());
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
    }
    report_percentiles(state, us);
    state.counters["conversations_per_s"] =
        benchmark::Counter(static_cast<double>(kBatch) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncBatchFirstWrite)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SyncBatchUnchanged(benchmark::State& state) {
    Store& s = bench_store();
    const auto batch = batch_of(kThreads - kBatch, 0);
    (void)s.merge_remote_threads(kAccount, batch).get();
    timed(state, [&] { (void)s.merge_remote_threads(kAccount, batch).get(); });
    state.counters["conversations_per_s"] =
        benchmark::Counter(static_cast<double>(kBatch) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncBatchUnchanged)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ListWindow(benchmark::State& state) {
    Store& s = bench_store();
    const auto offset = static_cast<std::uint64_t>(state.range(0));
    timed(state, [&] {
        auto r = s.read_listed(kAccount, {}, offset, 50).get();
        if (!r.ok() || r->size() != 50)
            state.SkipWithError("short window");
    });
}
BENCHMARK(BM_ListWindow)
    ->Arg(0)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

void BM_SearchPage(benchmark::State& state, const char* query) {
    Store& s = bench_store();
    std::size_t found = 0;
    timed(state, [&] {
        auto r = s.search(kAccount, query, 50, 0, 1800000000000LL).get();
        if (!r.ok())
            state.SkipWithError(r.error().message().c_str());
        found = r.ok() ? r->size() : 0;
    });
    state.counters["results"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_SearchPage, common_word, "meeting")
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchPage, rare_word, "zq7919")
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchPage, two_word_phrase, "\"project schedule\"")
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// Hot-path reads at the cap.
void BM_CacheUsage(benchmark::State& state) {
    Store& s = bench_store();
    timed(state, [&] {
        (void)s.blocking_with(
            [](Connection& db) { return parvex_store::cache_budget::cache_usage(db); });
    });
}
BENCHMARK(BM_CacheUsage)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_TimedThreads(benchmark::State& state) {
    Store& s = bench_store();
    timed(state, [&] { (void)s.timed_threads(kAccount, std::nullopt).get(); });
}
BENCHMARK(BM_TimedThreads)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_HasTimedThreads(benchmark::State& state) {
    Store& s = bench_store();
    timed(state, [&] { (void)s.has_timed_threads(kAccount).get(); });
}
BENCHMARK(BM_HasTimedThreads)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

void BM_EvictionCandidates(benchmark::State& state) {
    Store& s = bench_store();
    timed(state, [&] {
        (void)s.blocking_with(
            [](Connection& db) { return parvex_store::cache_budget::candidates(db, true, 1); });
    });
}
BENCHMARK(BM_EvictionCandidates)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

// A keystroke of the people lookup: one letter matches nearly every sender, the other text none.
void BM_SenderLookup(benchmark::State& state, const char* text) {
    Store& s = bench_store();
    std::size_t found = 0;
    timed(state, [&] {
        auto r =
            s.senders(0, kAccount, "bench@example.com", 320, 8,
                      parvex_store::search::Senders{parvex_store::search::Senders::Matching{text}})
                .get();
        if (!r.ok())
            state.SkipWithError(r.error().message().c_str());
        found = r.ok() ? r->size() : 0;
    });
    state.counters["results"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_SenderLookup, one_letter, "s")
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SenderLookup, no_match, "qqx")
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// A new conversation arriving at the 10,000-conversation cap: the oldest one is evicted.
void BM_WriteAtCap(benchmark::State& state) {
    Store& s = bench_store();
    int next = kThreads + 1000;
    timed(state, [&] {
        auto r = s.merge_threads(kAccount, {make_thread(next++, 0)}).get();
        if (!r.ok())
            state.SkipWithError(r.error().message().c_str());
    });
}
BENCHMARK(BM_WriteAtCap)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_OpenCold(benchmark::State& state) {
    const std::string dir = data_dir();
    (void)bench_store();
    std::vector<double> us;
    for (auto _ : state) {
        // Another data directory holding a copy, so the open is a full first open of the file.
        state.PauseTiming();
        const std::string copy = dir + "-copy";
        std::filesystem::remove_all(copy);
        std::filesystem::create_directories(copy);
        (void)bench_store().blocking_with(
            [&](Connection& db) { return db.execute("VACUUM INTO ?1", copy + "/mail-v2.sqlite"); });
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        {
            auto opened = Store::open(copy);
            if (!opened.ok())
                state.SkipWithError(opened.error().message().c_str());
        }
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
        std::filesystem::remove_all(copy);
    }
    report_percentiles(state, us);
    struct stat st {};
    if (::stat((dir + "/mail-v2.sqlite").c_str(), &st) == 0) {
        state.counters["db_mib"] = static_cast<double>(st.st_size) / 1048576.0;
    }
}
BENCHMARK(BM_OpenCold)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
