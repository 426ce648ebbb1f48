// The awaitable forms of the store's jobs, for coroutines on the async runtime: the job runs on
// its store thread and the answer arrives through a one-shot channel, so no runtime thread blocks.
// Kept apart from store.hpp so that only coroutine code pulls in Boost.Asio.
#pragma once

#include <memory>
#include <utility>

#include "parvex_base/async/oneshot.hpp"
#include "parvex_base/async/task.hpp"
#include "parvex_store/store.hpp"

namespace parvex_store {

namespace detail {
template <typename R, typename Submit>
parvex_base::async::Task<R> await_answer(Submit submit) {
    auto [tx, rx] = parvex_base::async::oneshot<R>();
    auto sender = std::make_shared<parvex_base::async::OneShotSender<R>>(std::move(tx));
    submit([sender](R answer) { sender->send(std::move(answer)); });
    auto got = co_await rx.receive();
    if (!got)
        co_return R{parvex_base::Err{StoreError{StoreError::Closed{}}}};
    co_return std::move(got).value();
}
}  // namespace detail

// `Store::with` awaited.
template <typename F>
parvex_base::async::Task<jobs::JobResult<F>> co_with(Store store, F job) {
    using R = jobs::JobResult<F>;
    return detail::await_answer<R>(
        [store = std::move(store), job = std::move(job)](auto done) mutable {
            store.with(std::move(job), std::function<void(R)>(std::move(done)));
        });
}

// `Store::atomic` awaited.
template <typename F>
parvex_base::async::Task<jobs::JobResult<F>> co_atomic(Store store, F body) {
    using R = jobs::JobResult<F>;
    return detail::await_answer<R>(
        [store = std::move(store), body = std::move(body)](auto done) mutable {
            store.atomic(std::move(body), std::function<void(R)>(std::move(done)));
        });
}

// `Store::read` awaited.
template <typename F>
parvex_base::async::Task<jobs::JobResult<F>> co_read(Store store, F body) {
    using R = jobs::JobResult<F>;
    return detail::await_answer<R>(
        [store = std::move(store), body = std::move(body)](auto done) mutable {
            store.read(std::move(body), std::function<void(R)>(std::move(done)));
        });
}

}  // namespace parvex_store
