#include "parvex_store/awaitable.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "parvex_base/async/runtime.hpp"

namespace parvex_store {
namespace {

parvex_base::async::Task<std::string> write_then_read(Store store) {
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

}  // namespace
}  // namespace parvex_store
