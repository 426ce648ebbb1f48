// The store awaited from coroutines on the async runtime. Every store entry point answers with a
// `jobs::Future`; `co_call` awaits any of them, and `co_with`, `co_atomic`, `co_read` and
// `co_lookup` await a job body of the caller's own:
//
//     auto thread = co_await co_call(store.thread(account_id, id));
//     auto saved = co_await co_call(store.save_draft(account_id, draft));
//     auto count = [id](Connection& db) { return ...; };
//     auto rows = co_await co_read(store, std::move(count));
//
// What is promised:
// - No runtime thread ever blocks: the job runs on its store thread (writer, read or lookup),
//   and its answer is handed over through a one-shot channel that resumes the coroutine on its
//   own executor.
// - The answer is exactly the job's: its value or its StoreError. A store that closes before
//   answering gives StoreError::Closed.
// - A job is queued once: for `co_call` when the store method is called (like every future
//   form), for the others when the returned task is first awaited. A coroutine cancelled while
//   it waits does not cancel the job; the job still runs and its answer is dropped. So a job
//   body owns what it uses (captures by value), never the coroutine's locals.
// - The awaiting forms keep no Store handle while they wait. Opening (file work and migrations)
//   and dropping the last handle (which lets queued jobs finish and joins the store threads)
//   wait by nature: `co_open` and `co_close` run them on the runtime's blocking pool.
// Never call get() or a blocking_* form on a runtime thread: those block by design.
// With g++ 12, a lambda that captures anything with a destructor must not be a temporary inside
// a co_await expression: the compiler destroys it twice. Name it first, as the last example
// above does.
// Kept apart from store.hpp so that only coroutine code pulls in Boost.Asio.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "parvex_base/async/blocking.hpp"
#include "parvex_base/async/oneshot.hpp"
#include "parvex_base/async/task.hpp"
#include "parvex_store/store.hpp"

namespace parvex_store {

// Awaits the answer of any store call.
template <typename R>
parvex_base::async::Task<R> co_call(jobs::Future<R> answer) {
    auto [tx, rx] = parvex_base::async::oneshot<R>();
    auto sender = std::make_shared<parvex_base::async::OneShotSender<R>>(std::move(tx));
    std::move(answer).then([sender](R value) { sender->send(std::move(value)); });
    auto got = co_await rx.receive();
    if (!got)
        co_return R{parvex_base::Err{StoreError{StoreError::Closed{}}}};
    co_return std::move(got).value();
}

namespace detail {
// Each takes the handle by value, so that it is gone before the caller starts waiting.
template <typename F>
auto queue_with(Store store, F job) {
    return store.with(std::move(job));
}
template <typename F>
auto queue_atomic(Store store, F body) {
    return store.atomic(std::move(body));
}
template <typename F>
auto queue_read(Store store, F body) {
    return store.read(std::move(body));
}
template <typename F>
auto queue_lookup(Store store, int lane, F body) {
    return store.lookup(lane, std::move(body));
}
}  // namespace detail

// `Store::with` awaited.
template <typename F>
parvex_base::async::Task<jobs::JobResult<F>> co_with(Store store, F job) {
    auto answer = detail::queue_with(std::move(store), std::move(job));
    co_return co_await co_call(std::move(answer));
}

// `Store::atomic` awaited.
template <typename F>
parvex_base::async::Task<jobs::JobResult<F>> co_atomic(Store store, F body) {
    auto answer = detail::queue_atomic(std::move(store), std::move(body));
    co_return co_await co_call(std::move(answer));
}

// `Store::read` awaited.
template <typename F>
parvex_base::async::Task<jobs::JobResult<F>> co_read(Store store, F body) {
    auto answer = detail::queue_read(std::move(store), std::move(body));
    co_return co_await co_call(std::move(answer));
}

// `Store::lookup` awaited: StoreError::Stale when a newer lookup of the lane replaced it.
template <typename F>
parvex_base::async::Task<jobs::JobResult<F>> co_lookup(Store store, int lane, F body) {
    auto answer = detail::queue_lookup(std::move(store), lane, std::move(body));
    co_return co_await co_call(std::move(answer));
}

// In both, the callable is a named local for the g++ 12 fault described at the top.

// `Store::open` awaited, run on the blocking pool.
inline parvex_base::async::Task<StoreResult<Store>> co_open(parvex_base::async::BlockingPool& pool,
                                                            std::string data_dir) {
    auto open = [dir = std::move(data_dir)] { return Store::open(dir); };
    auto opened = co_await pool.run(std::move(open));
    co_return opened;
}

// Drops this handle on the blocking pool; when it was the last one, answers once the store has
// closed (its queued jobs done, its threads joined, the data directory released).
inline parvex_base::async::Task<void> co_close(parvex_base::async::BlockingPool& pool,
                                               Store store) {
    auto drop = [handle = std::optional<Store>(std::move(store))]() mutable { handle.reset(); };
    co_await pool.run(std::move(drop));
}

}  // namespace parvex_store
