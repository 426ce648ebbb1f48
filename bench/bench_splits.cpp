// Inbox splits on a store of 10,000 Inbox conversations: one split's conversation count and its
// first list window of 50 rows, each read from the store's list facts and matched with the
// split's compiled query. Reported as p50 and p99 over 200 samples (counters, milliseconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "parvex_core/splits/suggestions.hpp"
#include "parvex_model/triage.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/store.hpp"

namespace {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_store::Connection;
using parvex_store::Store;

constexpr int kSplitThreads = 10000;
constexpr int kSplitSamples = 200;
constexpr std::size_t kSplitWindow = 50;
const char* const kSplitAccount = "gmail:bench@example.com";

// Two messages; every fourth conversation carries the user label "Label_7" (Receipts), every
// third is unread.
Thread split_thread(int index) {
    Thread t;
    t.id = "thread-" + std::to_string(index);
    t.subject = "Order " + std::to_string(index);
    t.snippet = "Your order";
    std::vector<std::string> labels = {"INBOX"};
    if (index % 3 == 0)
        labels.push_back("UNREAD");
    if (index % 4 == 0)
        labels.push_back("Label_7");
    t.labels = labels;
    for (int m = 0; m < 2; ++m) {
        Message msg;
        msg.id = t.id + "-m" + std::to_string(m);
        msg.from = "Shop " + std::to_string(index % 300);
        msg.email = "orders" + std::to_string(index % 300) + "@shop.example";
        msg.to = "bench@example.com";
        msg.date = 1700000000000LL + static_cast<std::int64_t>(index) * 60000 + m * 1000;
        msg.body = "Thank you for your order.";
        t.messages.push_back(std::move(msg));
    }
    return t;
}

Store& split_store() {
    static Store store = [] {
        const auto dir = (std::filesystem::temp_directory_path() /
                          ("parvex-bench-splits-" + std::to_string(::getpid())))
                             .string();
        Store s = Store::open(dir).value();
        (void)s.ensure_account(kSplitAccount, "bench@example.com", "gmail").get();
        for (int start = 0; start < kSplitThreads; start += 100) {
            std::vector<Thread> batch;
            for (int i = start; i < start + 100; ++i)
                batch.push_back(split_thread(i));
            auto r = s.merge_threads(kSplitAccount, std::move(batch)).get();
            if (!r.ok()) {
                std::fprintf(stderr, "generation failed: %s\n", r.error().message().c_str());
                std::abort();
            }
        }
        return s;
    }();
    return store;
}

const parvex_model::search::LabelDirectory& split_directory() {
    static const parvex_model::search::LabelDirectory d = {
        {"Label_7", "Receipts", parvex_model::labels::LabelType::User, std::nullopt}};
    return d;
}

// The facts of the Inbox matching the split: all of them for the count, the first window's
// worth for the list.
std::vector<std::string> split_ids(std::string_view query, std::optional<std::size_t> window) {
    auto read = split_store()
                    .read([](Connection& db) {
                        return parvex_store::mailbox::read_facts(db, kSplitAccount);
                    })
                    .get();
    if (!read.ok())
        std::abort();
    auto matcher = parvex_model::triage::split_fact_matcher(query, split_directory(),
                                                            1'800'000'000'000LL);
    std::vector<std::string> out;
    for (const auto& fact : *read) {
        if (matcher && matcher->matches(fact)) {
            out.push_back(fact.id);
            if (window && out.size() >= *window)
                break;
        }
    }
    return out;
}

void report_split_percentiles(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

template <typename F>
void sample_split(benchmark::State& state, F step) {
    (void)split_store();
    for (auto _ : state) {
        std::vector<double> ms;
        for (int i = 0; i < kSplitSamples; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(step());
            ms.push_back(std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start)
                             .count());
        }
        report_split_percentiles(state, ms);
    }
}

void BM_SplitCount(benchmark::State& state) {
    sample_split(state, [] { return split_ids("label:receipts is:unread", std::nullopt).size(); });
}
BENCHMARK(BM_SplitCount)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SplitFirstWindow(benchmark::State& state) {
    sample_split(state, [] { return split_ids("label:receipts is:unread", kSplitWindow).size(); });
}
BENCHMARK(BM_SplitFirstWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// The proposals over the 2000 newest Inbox conversations (the engine's cap), computed in memory
// as the engine's blocking worker does; the store read before it is not included.
void BM_SplitSuggestions(benchmark::State& state) {
    std::vector<Thread> threads;
    for (int i = 0; i < 2000; ++i)
        threads.push_back(split_thread(i));
    parvex_model::preferences::MailPreferences prefs;
    parvex_model::preferences::CustomSplit existing;
    existing.id = "a";
    existing.name = "Receipts";
    existing.query = "label:receipts";
    prefs.splits = {existing};
    for (auto _ : state) {
        auto proposals = parvex_core::splits::split_suggestions(
            threads, split_directory(), {}, prefs, "bench@acme.example", 1'800'000'000'000LL);
        benchmark::DoNotOptimize(proposals);
    }
}
BENCHMARK(BM_SplitSuggestions)->Unit(benchmark::kMillisecond);

}  // namespace
