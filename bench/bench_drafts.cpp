// The draft handlers through the connection's request road (`MailRpc::serve`, without the
// WebSocket, whose own cost bench_rpc measures): recipient suggestions per keystroke on a demo
// mailbox grown to 10,000 conversations (the store's correspondents index), the same answers by
// reading every conversation and draft (the rule read literally, for comparison), and a
// `draft.save` round trip of a draft with a 100 KB HTML body. Latencies are reported as p50 and
// p99 counters in microseconds.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <parvex_base/async/runtime.hpp>
#include <parvex_core/engine/engine.hpp>
#include <parvex_mime/compose.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_rpc/compose/drafts.hpp>
#include <parvex_rpc/mail_rpc.hpp>
#include <parvex_rpc/shared.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>

namespace async = parvex_base::async;
using nlohmann::json;

namespace {

constexpr int kConversations = 10'000;
constexpr int kPeople = 2'000;

template <typename T>
T drafts_bench_run(async::Runtime& rt, async::Task<T> task) {
    return rt.spawn(std::move(task)).wait_blocking().value();
}

std::string person_name(int i) {
    static const char* first[] = {"Maria", "James", "Aiko", "Noah", "Lena", "Omar", "Chloé",
                                  "Ravi", "Sofia", "Tomás", "Ingrid", "Kwame", "Mei", "Pavel"};
    static const char* last[] = {"Garcia", "Smith", "Tanaka", "Okafor", "Müller", "Haddad",
                                 "Rossi", "Patel", "Novak", "Silva", "Berg", "Mensah", "Chen"};
    return std::string(first[i % 14]) + " " + last[(i / 14) % 13];
}

std::string person_address(int i) {
    auto name = parvex_model::unicode_text::lowercase(person_name(i));
    std::replace(name.begin(), name.end(), ' ', '.');
    return name + std::to_string(i) + "@example" + std::to_string(i % 40) + ".test";
}

struct DraftsBench {
    std::string dir;
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<parvex_core::engine::Engine> engine;
    std::shared_ptr<parvex_rpc::rpc::Shared> shared;
    std::shared_ptr<parvex_rpc::rpc::MailRpc> rpc;
    std::string account;

    DraftsBench() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "parvex-bench-drafts-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string("/tmp/parvex-bench-drafts");
        parvex_core::engine::LaunchSettings launch;
        launch.data_dir = dir + "/data";
        launch.background = true;
        auto opened = drafts_bench_run(
            rt, parvex_core::engine::Engine::open_for_launch(
                    rt, launch, parvex_core::engine::EngineConfig::defaults()));
        engine = std::move(opened).value();
        shared = std::make_shared<parvex_rpc::rpc::Shared>(std::string("bench"), false,
                                                           parvex_rpc::rpc::BrowserOpener{});
        rpc = parvex_rpc::rpc::MailRpc::open(engine, shared);
        account = rpc->account_id();
        grow();
    }

    ~DraftsBench() {
        rpc.reset();
        shared.reset();
        engine.reset();
        rt.shutdown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // 10,000 conversations of one to three messages among 2,000 correspondents.
    void grow() {
        std::mt19937 rng(7);
        const std::int64_t now = engine->now();
        std::vector<parvex_model::mail::Thread> batch;
        for (int t = 0; t < kConversations; ++t) {
            parvex_model::mail::Thread thread;
            thread.id = "bench-" + std::to_string(t);
            thread.subject = "Conversation " + std::to_string(t);
            const int count = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < count; ++k) {
                parvex_model::mail::Message m;
                m.id = thread.id + "-" + std::to_string(k);
                const int who = static_cast<int>(rng() % kPeople);
                m.from = person_name(who);
                m.email = person_address(who);
                const int to = static_cast<int>(rng() % kPeople);
                m.to = "\"" + person_name(to) + "\" <" + person_address(to) + ">, alex@parvex.example";
                if (rng() % 4 == 0) {
                    const int cc = static_cast<int>(rng() % kPeople);
                    m.cc = person_address(cc);
                }
                m.date = now - static_cast<std::int64_t>(rng() % 31'536'000) * 1000;
                m.body = "Hello";
                thread.messages.push_back(std::move(m));
            }
            batch.push_back(std::move(thread));
            if (batch.size() == 500 || t + 1 == kConversations) {
                auto job = [a = account, b = std::move(batch)](parvex_store::Connection& db)
                    -> parvex_store::StoreResult<void> {
                    for (const auto& th : b)
                        PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, a, th));
                    return {};
                };
                (void)drafts_bench_run(rt, parvex_store::co_atomic(engine->store(), std::move(job)));
                batch.clear();
            }
        }
    }

    parvex_rpc::rpc::RpcResult<json> call(const std::string& method, json params) {
        return drafts_bench_run(rt, rpc->serve(method, std::move(params)));
    }
};

DraftsBench& drafts_bench() {
    static DraftsBench bench;
    return bench;
}

void drafts_report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["calls"] = static_cast<double>(micros.size());
}

// Typing the first six letters of a correspondent's name, one call per keystroke.
void BM_SuggestPerKeystroke(benchmark::State& state) {
    auto& b = drafts_bench();
    // The first call folds what the growth left to fold; typing starts after it.
    (void)b.call("composer.suggest",
                 {{"accountId", b.account}, {"value", "a"}, {"otherRecipients", json::array()}});
    std::vector<double> micros;
    int person = 0;
    for (auto _ : state) {
        const auto name = person_name(person * 37 % kPeople);
        ++person;
        std::string typed;
        for (std::size_t i = 0; i < 6 && i < name.size(); ++i) {
            typed += name[i];
            const auto start = std::chrono::steady_clock::now();
            auto r = b.call("composer.suggest", {{"accountId", b.account},
                                                 {"value", "ann@example.org, " + typed},
                                                 {"otherRecipients", json::array()}});
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(r);
            if (!r.ok()) {
                state.SkipWithError("composer.suggest failed");
                return;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    drafts_report(state, micros);
}
BENCHMARK(BM_SuggestPerKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(40);

// The same answer by reading every conversation and draft, as the rule reads literally.
void BM_SuggestLiteralRule(benchmark::State& state) {
    auto& b = drafts_bench();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto threads = drafts_bench_run(b.rt, b.engine->threads(b.account));
        auto drafts = drafts_bench_run(b.rt, b.engine->read_drafts(b.account));
        auto found = parvex_rpc::rpc::actions::suggest::literal_matches(
            *threads, *drafts, "alex@parvex.example", {}, "mar", 5);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(found);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    drafts_report(state, micros);
}
BENCHMARK(BM_SuggestLiteralRule)->Unit(benchmark::kMillisecond)->Iterations(10);

// draft.save of an html draft with a 100 KB body, each save against the version the last answered.
void BM_DraftSave100KbHtml(benchmark::State& state) {
    auto& b = drafts_bench();
    auto created = b.call("draft.create", {{"accountId", b.account}, {"format", "html"}});
    if (!created.ok()) {
        state.SkipWithError("draft.create failed");
        return;
    }
    json draft = (*created)["draft"];
    std::string html;
    for (int i = 0; html.size() < 100'000; ++i)
        html += "<p>Paragraph " + std::to_string(i) +
                " of the long draft, with <b>some</b> words and <a href=\"https://example.org/" +
                std::to_string(i) + "\">a link</a>.</p>";
    draft["html"] = html;
    draft["body"] = parvex_mime::compose::html_to_plain(html);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto r = b.call("draft.save", {{"accountId", b.account},
                                       {"draft", draft},
                                       {"expectedUpdatedAt", draft["updatedAt"]}});
        const auto end = std::chrono::steady_clock::now();
        if (!r.ok()) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        draft["updatedAt"] = (*r)["draft"]["updatedAt"];
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    state.counters["html_bytes"] = static_cast<double>(html.size());
    drafts_report(state, micros);
}
BENCHMARK(BM_DraftSave100KbHtml)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace


