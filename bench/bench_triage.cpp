// Conversation triage on a store of 10,000 conversations: one triage action from the call to the
// committed store state, a bulk triage of 1,000 conversations, and the same single action and a
// recovery pass once the operations table keeps 100,000 settled label changes (operations are
// never deleted). The store is generated once per run into a temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "parvex_base/async/runtime.hpp"
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/triage/actions.hpp"
#include "parvex_core/triage/payload.hpp"
#include "parvex_core/triage/sending.hpp"
#include "parvex_gmail/mailbox.hpp"
#include "parvex_gmail/requests.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"
#include "parvex_store/store.hpp"
#include "parvex_tools/gmail_double/server.hpp"

namespace {

namespace async = parvex_base::async;
namespace triage = parvex_core::triage;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;
using parvex_model::operation::SendState;
using parvex_store::Connection;
using parvex_store::Store;

constexpr int kThreads = 10000;
constexpr int kMessagesPerThread = 5;
constexpr int kSettledOperations = 100000;
constexpr int kBulk = 1000;
const char* const kAccount = "gmail:user@example.com";

std::string bench_text(std::mt19937& rng, std::size_t bytes) {
    static const char* const kWords[] = {"meeting", "project", "schedule", "update", "invoice",
                                         "review",  "team",    "quarter",  "budget", "launch"};
    std::uniform_int_distribution<int> pick(0, 9);
    std::string out;
    while (out.size() < bytes) {
        out += kWords[pick(rng)];
        out += ' ';
    }
    return out;
}

// Five messages, 1-4 KB of text in all.
Thread bench_thread(int index) {
    std::mt19937 rng(static_cast<std::uint32_t>(index));
    std::uniform_int_distribution<std::size_t> total(1024, 4096);
    const std::size_t per_message = total(rng) / kMessagesPerThread;
    Thread t;
    t.id = "thread-" + std::to_string(index);
    t.subject = "Re: " + bench_text(rng, 40);
    t.snippet = bench_text(rng, 100);
    t.body_hydrated = true;
    for (int m = 0; m < kMessagesPerThread; ++m) {
        Message msg;
        msg.id = t.id + "-m" + std::to_string(m);
        msg.from = "Sender " + std::to_string((index * 7 + m) % 500);
        msg.email = "sender" + std::to_string((index * 7 + m) % 500) + "@example.com";
        msg.to = "user@example.com";
        msg.date = 1700000000000LL + static_cast<std::int64_t>(index) * 60000 + m * 1000;
        msg.body = bench_text(rng, per_message);
        msg.labels = index % 3 == 0 ? std::vector<std::string>{"INBOX", "UNREAD"}
                                    : std::vector<std::string>{"INBOX"};
        msg.history_id = std::to_string(1000 + index);
        msg.list_unsubscribe = "";
        msg.content_version = parvex_model::mail::kCurrentContentVersion;
        t.messages.push_back(std::move(msg));
    }
    t = parvex_model::labels::change_labels(t, {}, {});
    return t;
}

std::string bench_dir() {
    static const std::string dir = (std::filesystem::temp_directory_path() /
                                    ("parvex-bench-triage-" + std::to_string(::getpid())))
                                       .string();
    return dir;
}

// The runtime, the store and an engine with one Gmail account, connected to the Gmail double
// (only ever asked who the mailbox is: nothing below sends a change).
struct Bench {
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 1}};
    parvex_tools::gmail_double::Server server{
        parvex_tools::gmail_double::Options{.require_auth = false}};
    std::optional<Store> store;
    std::shared_ptr<parvex_core::engine::Engine> engine;
    std::shared_ptr<parvex_core::engine::Session> session;
    bool settled_seeded = false;

    template <typename T>
    T run(async::Task<T> task) {
        return rt.spawn(std::move(task)).wait_blocking().value();
    }

    Bench() {
        if (!server.start().ok())
            std::abort();
        store.emplace(Store::open(bench_dir()).value());
        (void)store->ensure_account(kAccount, "user@example.com", "gmail").get();
        (void)store->set_preference("cache-byte-limit", "1073741824").get();
        for (int start = 0; start < kThreads; start += 200) {
            std::vector<Thread> batch;
            for (int i = start; i < std::min(kThreads, start + 200); ++i)
                batch.push_back(bench_thread(i));
            auto r = store->merge_threads(kAccount, std::move(batch)).get();
            if (!r.ok()) {
                std::fprintf(stderr, "generation failed: %s\n", r.error().message().c_str());
                std::abort();
            }
        }
        store->set_overlay(&triage::payload::pending_on_top);
        auto config = parvex_core::engine::EngineConfig::defaults();
        config.gmail_base = server.base_url();
        engine = parvex_core::engine::Engine::make(rt, *store, config);
        session = run(engine->install_session(kAccount, "user@example.com", "gmail")).value();
    }

    ~Bench() {
        session.reset();
        engine.reset();
        rt.shutdown();
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(bench_dir(), ec);
    }

    void connect() {
        struct Tokens final : parvex_gmail::client::TokenSource {
            parvex_gmail::client::Task<parvex_gmail::requests::GmailResult<std::string>>
            authorization() override {
                co_return std::string("Bearer bench");
            }
            parvex_gmail::client::Task<parvex_gmail::requests::GmailResult<void>> refresh()
                override {
                co_return parvex_gmail::requests::GmailResult<void>{};
            }
            void invalidate() override {}
        };
        if (session->gmail())
            return;
        auto client = engine->client(std::make_shared<Tokens>(), session->requests).value();
        (void)session->set_gmail(client, nullptr);
    }

    // 100,000 settled label changes spread over the conversations, as months of triage leave.
    void seed_settled() {
        if (settled_seeded)
            return;
        settled_seeded = true;
        for (int start = 0; start < kSettledOperations; start += 1000) {
            auto r =
                store->blocking_atomic([start](Connection& db) -> parvex_store::StoreResult<void> {
                    for (int i = start; i < start + 1000; ++i) {
                        const Thread before = bench_thread(i % kThreads);
                        parvex_model::labels::LabelReplay replay;
                        replay.thread_id = before.id;
                        replay.remove = {"UNREAD"};
                        replay.before = before;
                        replay.after = parvex_model::labels::change_labels(before, {}, {"UNREAD"});
                        Operation op = triage::payload::operation_for(kAccount, replay).value();
                        op.state = i % 10 == 0 ? SendState::Failed : SendState::Confirmed;
                        parvex_model::label_progress::LabelProgress::update(
                            op, [](auto& p) { p.done.insert("*"); });
                        PARVEX_TRY_VOID(parvex_store::operations::put_operation(db, op));
                    }
                    return {};
                });
            if (!r.ok()) {
                std::fprintf(stderr, "seeding failed: %s\n", r.error().message().c_str());
                std::abort();
            }
        }
    }

    // Marks every unsettled label change confirmed, as a sent batch leaves them.
    void settle_all() {
        (void)store->blocking_atomic([](Connection& db) {
            return db.exec(
                "UPDATE operations SET state = 'confirmed' WHERE kind = 'labels' AND (state = "
                "'pending' OR state = 'sending' OR state = 'outcome-unknown')");
        });
        session->pending_changes.store(false);
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

void bench_percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["p50_ms"] = us[us.size() / 2] / 1000.0;
    state.counters["p99_ms"] = us[std::min(us.size() - 1, us.size() * 99 / 100)] / 1000.0;
}

// One conversation archived, then back in the Inbox, alternately: the triage action from the
// call until its change is committed (the action sends nothing itself).
void single_action(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        const std::string id = "thread-" + std::to_string((n / 2 * 37) % kThreads);
        const bool archive = n % 2 == 0;
        ++n;
        auto start = std::chrono::steady_clock::now();
        auto r = b.run(triage::begin_modify_many(
            b.engine, kAccount, {id},
            archive ? std::vector<std::string>{} : std::vector<std::string>{"INBOX"},
            archive ? std::vector<std::string>{"INBOX"} : std::vector<std::string>{}, "Marked Done",
            "Marked Done", "marked Done", false));
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok() || r->applied != 1)
            state.SkipWithError("the action failed");
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
    }
    bench_percentiles(state, us);
    b.settle_all();
}

// The floor under both: the store writing one changed conversation in its own transaction (its
// commit waits for the disk), and 200 in one transaction, with no triage work around them.
void BM_StoreWriteOneConversation(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        Thread t = bench_thread(9000 + n % 100);
        if (n++ % 2)
            t = parvex_model::labels::change_labels(t, {}, {"INBOX"});
        auto start = std::chrono::steady_clock::now();
        auto r = b.store->blocking_atomic(
            [t](Connection& db) { return parvex_store::mailbox::put_thread(db, kAccount, t); });
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok())
            state.SkipWithError(r.error().message().c_str());
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
    }
    bench_percentiles(state, us);
}
BENCHMARK(BM_StoreWriteOneConversation)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);

void BM_StoreWrite200Conversations(benchmark::State& state) {
    Bench& b = bench();
    std::vector<Thread> batch;
    for (int i = 0; i < 200; ++i)
        batch.push_back(bench_thread(9000 + i));
    int n = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::vector<Thread> w = batch;
        if (n++ % 2)
            for (auto& t : w)
                t = parvex_model::labels::change_labels(t, {}, {"INBOX"});
        auto start = std::chrono::steady_clock::now();
        auto r = b.store->blocking_atomic([w](Connection& db) -> parvex_store::StoreResult<void> {
            for (const auto& t : w)
                PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, kAccount, t));
            return {};
        });
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok())
            state.SkipWithError(r.error().message().c_str());
        state.SetIterationTime(d);
        seconds += d;
    }
    state.counters["conversations_per_s"] =
        200.0 * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_StoreWrite200Conversations)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_TriageOneAction(benchmark::State& state) {
    single_action(state);
}
BENCHMARK(BM_TriageOneAction)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_TriageBulk1000(benchmark::State& state) {
    Bench& b = bench();
    std::vector<std::string> ids;
    for (int i = 0; i < kBulk; ++i)
        ids.push_back("thread-" + std::to_string(i * 7 % kThreads));
    int n = 0;
    double seconds = 0;
    for (auto _ : state) {
        const bool archive = n++ % 2 == 0;
        auto start = std::chrono::steady_clock::now();
        auto r = b.run(triage::begin_modify_many(
            b.engine, kAccount, ids,
            archive ? std::vector<std::string>{} : std::vector<std::string>{"INBOX"},
            archive ? std::vector<std::string>{"INBOX"} : std::vector<std::string>{}, "Marked Done",
            "Marked Done", "marked Done", false));
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok() || r->applied != kBulk)
            state.SkipWithError("the bulk action failed");
        state.SetIterationTime(d);
        seconds += d;
        b.settle_all();
    }
    state.counters["conversations_per_s"] =
        static_cast<double>(kBulk) * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_TriageBulk1000)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_TriageOneActionWith100kSettled(benchmark::State& state) {
    bench().seed_settled();
    single_action(state);
}
BENCHMARK(BM_TriageOneActionWith100kSettled)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);

// A recovery pass over the account with 100,000 settled changes and nothing unsettled: what
// every single change sent to Gmail and every step of the background sender starts with.
void BM_RecoveryPassWith100kSettled(benchmark::State& state) {
    Bench& b = bench();
    b.seed_settled();
    b.connect();
    std::vector<double> us;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto r = b.run(triage::recover_labels_except(*b.engine, *b.session,
                                                     triage::RecoveryScope::step(), std::nullopt,
                                                     triage::kBackgroundContext));
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok())
            state.SkipWithError(r.error().message().c_str());
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
    }
    bench_percentiles(state, us);
}
BENCHMARK(BM_RecoveryPassWith100kSettled)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// One change of a conversation that Gmail (the double, on loopback) has, applied and sent at
// once: the store transaction, the recovery pass of its conversation, the request and the
// recorded answer.
void BM_TriageOneChangeSentWith100kSettled(benchmark::State& state) {
    Bench& b = bench();
    b.seed_settled();
    b.connect();
    parvex_tools::gmail_double::NewMessage m;
    m.raw =
        "From: Ann <ann@example.org>\r\nTo: user@example.com\r\nSubject: Sent\r\n"
        "Message-ID: <sent@example.org>\r\n\r\nHello.\r\n";
    auto added = b.server.add_message(m);
    const std::string thread_id = b.server.thread_of(*added).value_or("");
    auto read =
        b.run(b.session->gmail()->read_thread(thread_id, parvex_gmail::requests::Ticket::make(0)));
    if (!read.ok()) {
        state.SkipWithError("no conversation at the double");
        return;
    }
    Thread loaded = *read;
    (void)b.store->blocking_atomic([loaded](Connection& db) {
        return parvex_store::mailbox::put_thread(db, kAccount, loaded);
    });
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        const bool archive = n++ % 2 == 0;
        auto current = b.store->thread(kAccount, thread_id).get().value().value();
        std::vector<std::string> add;
        std::vector<std::string> remove;
        (archive ? remove : add).push_back("INBOX");
        Thread after = parvex_model::labels::change_labels(current, add, remove);
        auto lock = b.run(b.session->mailbox_lock.lock());
        auto start = std::chrono::steady_clock::now();
        auto r =
            b.run(triage::apply_change_locked(*b.engine, *b.session, thread_id, add, remove,
                                              current, after, triage::kInteractiveContext, false));
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok() || !*r)
            state.SkipWithError("the change was not kept");
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
    }
    bench_percentiles(state, us);
}
BENCHMARK(BM_TriageOneChangeSentWith100kSettled)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// For comparison: reading every operation of the account, as a pass that reads them all would.
void BM_ReadAllOperationsWith100kSettled(benchmark::State& state) {
    Bench& b = bench();
    b.seed_settled();
    std::vector<double> us;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto r = b.store->operations(kAccount).get();
        auto d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok() || r->size() < static_cast<std::size_t>(kSettledOperations))
            state.SkipWithError("short read");
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
    }
    bench_percentiles(state, us);
}
BENCHMARK(BM_ReadAllOperationsWith100kSettled)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
