// Inbox splits on a store of 10,000 Inbox conversations: one split's conversation count and its
// count with the first list window of 50 rows, as a list window reads them (the list table and
// its label index), and the same window by the plain rule over every Inbox fact. Reported as p50
// and p99 over 200 samples (counters, milliseconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "parvex_core/splits/listing.hpp"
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
constexpr std::int64_t kSplitWindow = 50;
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

// The split's listing as a list window reads it: its count alone (limit 0), or its count with the
// first window. `by_facts` reads it by the plain rule (every Inbox fact matched) for comparison.
std::size_t split_read(std::string_view query, std::int64_t window, bool by_facts) {
    auto matcher = parvex_model::triage::split_fact_matcher(query, split_directory(),
                                                            1'800'000'000'000LL);
    if (!matcher)
        std::abort();
    auto read = split_store()
                    .read([&](Connection& db) {
                        return by_facts ? parvex_core::splits::split_listing_by_facts(
                                              db, kSplitAccount, *matcher, {}, 0, window)
                                        : parvex_core::splits::split_listing(
                                              db, kSplitAccount, *matcher, {}, 0, window);
                    })
                    .get();
    if (!read.ok())
        std::abort();
    return read->count + read->rows.size();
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

constexpr std::string_view kSplitQuery = "label:receipts is:unread";

void BM_SplitCount(benchmark::State& state) {
    sample_split(state, [] { return split_read(kSplitQuery, 0, false); });
}
BENCHMARK(BM_SplitCount)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SplitFirstWindow(benchmark::State& state) {
    sample_split(state, [] { return split_read(kSplitQuery, kSplitWindow, false); });
}
BENCHMARK(BM_SplitFirstWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same window by the plain rule, which reads and matches every Inbox fact.
void BM_SplitFirstWindowByFacts(benchmark::State& state) {
    sample_split(state, [] { return split_read(kSplitQuery, kSplitWindow, true); });
}
BENCHMARK(BM_SplitFirstWindowByFacts)->Iterations(1)->Unit(benchmark::kMillisecond);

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
