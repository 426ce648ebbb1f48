// A connection's outgoing queue: offering an answer without waiting (the reader's own answers),
// alongside senders that wait for room, and closing.
#include <gtest/gtest.h>

#include <string>

#include <parvex_base/async/runtime.hpp>

#include "../../src/server/output_queue.hpp"

namespace unit_output_queue {

namespace async = parvex_base::async;
using parvex_rpc::server::CloseFrame;
using parvex_rpc::server::OutputQueue;

template <typename T>
T run_queue_task(async::Runtime& rt, async::Task<T> task) {
    return rt.spawn(std::move(task)).wait_blocking().value();
}

TEST(OutputQueue, OfferTakesAMessageOnlyWhenThereIsRoomNow) {
    async::Runtime rt({.worker_threads = 1, .blocking_threads = 1});
    OutputQueue out(2);
    EXPECT_TRUE(out.idle());
    std::string first = "a";
    std::string second = "b";
    std::string third = "c";
    EXPECT_EQ(out.offer(first), OutputQueue::Offer::Queued);
    EXPECT_FALSE(out.idle());
    EXPECT_EQ(out.offer(second), OutputQueue::Offer::Queued);
    // Full: the message stays with the caller, whole.
    EXPECT_EQ(out.offer(third), OutputQueue::Offer::Full);
    EXPECT_EQ(third, "c");
    // Messages leave in the order they were taken, and room comes back.
    EXPECT_EQ(run_queue_task(rt, out.next()), std::optional<std::string>("a"));
    EXPECT_EQ(out.offer(third), OutputQueue::Offer::Queued);
    EXPECT_EQ(run_queue_task(rt, out.next()), std::optional<std::string>("b"));
    EXPECT_EQ(run_queue_task(rt, out.next()), std::optional<std::string>("c"));
    EXPECT_TRUE(out.idle());
}

TEST(OutputQueue, ClosingRefusesOffersAndEndsTheWriterAndWaitingSenders) {
    async::Runtime rt({.worker_threads = 1, .blocking_threads = 1});
    OutputQueue out(1);
    std::string first = "a";
    ASSERT_EQ(out.offer(first), OutputQueue::Offer::Queued);
    // A sender waiting for room gives up once the output is closing.
    auto waiting = rt.spawn(out.send("b"));
    EXPECT_TRUE(out.close(CloseFrame{1001, "Engine stopping"}));
    EXPECT_FALSE(waiting.wait_blocking().value());
    std::string late = "c";
    EXPECT_EQ(out.offer(late), OutputQueue::Offer::Closing);
    EXPECT_FALSE(out.idle());
    // Queued messages are dropped; the writer gets nothing more; the first close decides.
    EXPECT_EQ(run_queue_task(rt, out.next()), std::nullopt);
    EXPECT_FALSE(out.close(std::nullopt));
    ASSERT_TRUE(out.frame());
    EXPECT_EQ(out.frame()->code, 1001);
}

}  // namespace unit_output_queue
