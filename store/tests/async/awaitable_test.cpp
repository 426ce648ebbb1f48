#include "parvex_store/awaitable.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../support/temp_dir.hpp"
#include "../support/threads.hpp"
#include "parvex_base/async/runtime.hpp"
#include "parvex_store/cache_budget.hpp"

namespace parvex_store {
namespace {

using parvex_base::async::Runtime;
using parvex_base::async::RuntimeOptions;
using parvex_base::async::Task;

Task<std::string> write_then_read(Store store) {
    auto wrote = co_await co_atomic(store, [](Connection& db) {
        return db.execute("INSERT INTO metadata (key, value) VALUES ('k', 'v')");
    });
    if (!wrote.ok())
        co_return wrote.error().message();
    auto on_writer = co_await co_with(store, [](Connection& db) {
        return db.query_text("SELECT value FROM metadata WHERE key = 'k'");
    });
    auto on_reader = co_await co_read(store, [](Connection& db) {
        return db.query_text("SELECT value FROM metadata WHERE key = 'k'");
    });
    if (!on_writer.ok() || !on_reader.ok())
        co_return std::string("read failed");
    co_return on_writer->value_or("-") + on_reader->value_or("-");
}

TEST(AwaitableStoreTest, CoroutinesAwaitJobsWithoutBlockingTheRuntime) {
    testing::TempDir tmp;
    auto opened = Store::open(tmp.data_dir());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    // One worker thread: were a job to block it, the test would never finish.
    parvex_base::async::Runtime runtime(parvex_base::async::RuntimeOptions{1, 1});
    auto handle = runtime.spawn(write_then_read(*opened));
    auto result = handle.wait_blocking();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, "vv");
    runtime.shutdown();
}

// What one coroutine got from each kind of store entry point.
struct Awaited {
    std::vector<std::string> failures;
    std::optional<parvex_model::mail::Thread> thread;
    std::size_t found = 0;
    std::vector<search::Sender> senders;
    std::int64_t counted = 0;
    std::uint64_t byte_limit = 0;
    std::optional<StoreError> refused;
};

template <typename T>
bool check(Awaited& out, std::string what, const StoreResult<T>& r) {
    if (!r.ok())
        out.failures.push_back(what + ": " + r.error().message());
    return r.ok();
}

// (Arguments holding braced lists are built before the co_await expression: g++ 12 refuses a
// braced list with a string literal inside one, "array used as initializer".)
Task<Awaited> await_every_kind(Runtime* runtime, std::string data_dir) {
    Awaited out;
    auto opened = co_await co_open(runtime->blocking(), data_dir);
    if (!check(out, "open", opened))
        co_return out;
    Store store = std::move(opened).value();
    // Writes: atomic named methods.
    auto account = co_await co_call(store.ensure_account("a", "a@example.com", "gmail"));
    check(out, "ensure_account", account);
    std::vector<parvex_model::mail::Thread> batch{
        testing::thread("t", {testing::message("m", 1, "the quarterly numbers")})};
    auto merged = co_await co_call(store.merge_threads("a", std::move(batch)));
    check(out, "merge_threads", merged);
    // A plain writer job, the read connection and the lookup thread.
    auto thread = co_await co_call(store.thread("a", "t"));
    if (check(out, "thread", thread))
        out.thread = *thread;
    auto found = co_await co_call(store.search("a", "quarterly", 10, 0, 0));
    if (check(out, "search", found))
        out.found = found->size();
    search::Senders ann{search::Senders::Matching{std::string("ann")}};
    auto senders =
        co_await co_call(store.senders(0, "a", "me@example.com", 320, 10, std::move(ann)));
    if (check(out, "senders", senders))
        out.senders = *senders;
    auto counted = co_await co_lookup(
        store, 1, [](Connection& db) { return db.query_int("SELECT count(*) FROM threads"); });
    if (check(out, "lookup", counted))
        out.counted = counted->value_or(-1);
    // A method that is a chain of writer jobs.
    auto limited = co_await co_call(store.set_cache_byte_limit(67108864));
    check(out, "set_cache_byte_limit", limited);
    auto usage = co_await co_call(store.cache_usage());
    if (check(out, "cache_usage", usage))
        out.byte_limit = usage->byte_limit;
    // An error answer comes through as it is.
    parvex_model::sync::SyncCursor cursor;
    cursor.history_id = "1";
    auto refused = co_await co_call(store.apply_sync("nobody", {}, {}, cursor, 1));
    if (!refused.ok())
        out.refused = refused.error();
    co_await co_close(runtime->blocking(), std::move(store));
    co_return out;
}

TEST(AwaitableStoreTest, EveryKindOfEntryPointIsAwaitedFromACoroutine) {
    testing::TempDir tmp;
    Runtime runtime(RuntimeOptions{1, 1});
    auto result = runtime.spawn(await_every_kind(&runtime, tmp.data_dir())).wait_blocking();
    runtime.shutdown();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->failures, std::vector<std::string>{});
    ASSERT_TRUE(result->thread.has_value());
    EXPECT_EQ(result->thread->messages.at(0).body, "the quarterly numbers");
    EXPECT_EQ(result->found, 1u);
    ASSERT_EQ(result->senders.size(), 1u);
    EXPECT_EQ(result->senders[0].email, "ann@example.com");
    EXPECT_EQ(result->counted, 1);
    EXPECT_EQ(result->byte_limit, 67108864u);
    EXPECT_EQ(result->refused, std::optional<StoreError>(StoreError{StoreError::UnknownAccount{}}));
    // co_close answered after the store had closed: the directory is free again at once.
    auto reopened = Store::open(tmp.data_dir());
    EXPECT_TRUE(reopened.ok()) << reopened.error().message();
}

Task<void> release(std::shared_ptr<std::promise<void>> gate) {
    gate->set_value();
    co_return;
}

// The job can only finish once another task has run on the runtime's only worker, which is
// free only while the awaiting coroutine is suspended. Were it blocked, the job would give up
// after its bounded wait and answer false.
Task<StoreResult<bool>> await_a_job_that_needs_the_worker(Store store, Runtime* runtime) {
    auto gate = std::make_shared<std::promise<void>>();
    auto opened = gate->get_future().share();
    auto job = [runtime, gate, opened](Connection&) -> StoreResult<bool> {
        (void)runtime->spawn(release(gate));
        return opened.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    };
    co_return co_await co_call(store.with(std::move(job)));
}

TEST(AwaitableStoreTest, AnAwaitingCoroutineLeavesItsWorkerFree) {
    testing::TempDir tmp;
    auto opened = Store::open(tmp.data_dir());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    Runtime runtime(RuntimeOptions{1, 1});
    auto result =
        runtime.spawn(await_a_job_that_needs_the_worker(*opened, &runtime)).wait_blocking();
    runtime.shutdown();
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_TRUE(result->ok()) << result->error().message();
    EXPECT_TRUE(**result) << "the worker stayed blocked while the coroutine awaited";
}

}  // namespace
}  // namespace parvex_store
