// A completion token that marks the connection's own socket work as the continuation of the
// handler that started it. An operation that completes at once (a write the socket takes whole,
// a read of data already there) is then resumed by the same worker thread, instead of being
// queued for any thread, which wakes the other worker for every step of a round trip.
// Only the server's Beast file includes this.
#pragma once

#include <type_traits>
#include <utility>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/associator.hpp>
#include <boost/asio/async_result.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

namespace parvex_rpc::server {

template <typename Token>
struct AsContinuation {
    Token token;
};

template <typename Handler>
struct ContinuationHandler {
    Handler handler;

    template <typename... Args>
    void operator()(Args&&... args) {
        std::move(handler)(std::forward<Args>(args)...);
    }

    friend bool asio_handler_is_continuation(ContinuationHandler*) { return true; }
};

}  // namespace parvex_rpc::server

namespace boost::asio {

template <typename Token, typename... Signatures>
struct async_result<parvex_rpc::server::AsContinuation<Token>, Signatures...>
    : async_result<Token, Signatures...> {
    template <typename Initiation>
    struct Wrapped {
        Initiation initiation;
        template <typename Handler, typename... Args>
        void operator()(Handler&& handler, Args&&... args) {
            std::move(initiation)(
                parvex_rpc::server::ContinuationHandler<std::decay_t<Handler>>{
                    std::forward<Handler>(handler)},
                std::forward<Args>(args)...);
        }
    };

    template <typename Initiation, typename RawToken, typename... Args>
    static auto initiate(Initiation&& initiation, RawToken&& token, Args&&... args) {
        return async_result<Token, Signatures...>::initiate(
            Wrapped<std::decay_t<Initiation>>{std::forward<Initiation>(initiation)},
            std::forward<RawToken>(token).token, std::forward<Args>(args)...);
    }
};

template <template <typename, typename> class Associator, typename Handler,
          typename DefaultCandidate>
struct associator<Associator, parvex_rpc::server::ContinuationHandler<Handler>, DefaultCandidate>
    : Associator<Handler, DefaultCandidate> {
    static typename Associator<Handler, DefaultCandidate>::type get(
        const parvex_rpc::server::ContinuationHandler<Handler>& h) noexcept {
        return Associator<Handler, DefaultCandidate>::get(h.handler);
    }
    static auto get(const parvex_rpc::server::ContinuationHandler<Handler>& h,
                    const DefaultCandidate& c) noexcept {
        return Associator<Handler, DefaultCandidate>::get(h.handler, c);
    }
};

}  // namespace boost::asio
