// The one waiting mechanism under every primitive of the toolkit: a coroutine parks on a
// ParkingLot and is woken exactly once, either by a grant (success) or by its own cancellation
// slot (operation_aborted). Both paths decide under the lot's lock, so a wake-up is never lost
// and never delivered twice.
#pragma once

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace parvex_base::async::detail {

using WakeHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

struct Waiter {
    // Set once the coroutine has suspended. An optional: Asio 1.81's any_completion_handler
    // cannot be move-assigned (its move assignment wraps itself endlessly).
    std::optional<WakeHandler> handler;
    boost::asio::any_io_executor ex;  // the handler's executor, where it is completed
    std::uint64_t amount = 0;         // what the waiter asks for (permits, a deadline...)
    bool queued = false;              // in the lot's queue
    bool granted = false;   // woken with success; the grant is the waiter's to use or give back
    bool consumed = false;  // the coroutine resumed and took the grant
    std::list<std::shared_ptr<Waiter>>::iterator pos;
};

class ParkingLot {
  public:
    ParkingLot() = default;
    ParkingLot(const ParkingLot&) = delete;
    ParkingLot& operator=(const ParkingLot&) = delete;
    virtual ~ParkingLot() = default;

    std::mutex mu;
    std::list<std::shared_ptr<Waiter>> queue;

    // All of these are called with `mu` held.
    void enqueue(const std::shared_ptr<Waiter>& w);
    void remove(Waiter& w);
    // Grants `w` (which must be queued): unlinks it and wakes it if it has suspended already.
    void grant(Waiter& w);
    // Grants the oldest waiter; false when there is none.
    bool grant_front();
    // Grants every queued waiter.
    void grant_all();

    // Hooks, called with `mu` held: a queued waiter left by cancellation, or a granted waiter
    // that will never use its grant (its coroutine was cancelled or destroyed in between).
    virtual void on_cancelled() {}
    virtual void on_abandoned(std::uint64_t /*amount*/) {}
};

// Owns one waiter of one lot. Destroyed without the grant taken (cancellation before or while
// suspended, destruction of the coroutine), it unlinks the waiter or hands its grant back
// through on_abandoned, so no exit path leaks a lock or a permit.
class Parked {
  public:
    Parked() = default;
    Parked(std::shared_ptr<ParkingLot> lot, std::shared_ptr<Waiter> w)
        : lot_(std::move(lot)), w_(std::move(w)) {}
    Parked(Parked&& other) noexcept = default;
    Parked& operator=(Parked&& other) noexcept;
    Parked(const Parked&) = delete;
    Parked& operator=(const Parked&) = delete;
    ~Parked();

    ParkingLot* lot() const noexcept { return lot_.get(); }
    Waiter* waiter() const noexcept { return w_.get(); }
    explicit operator bool() const noexcept { return w_ != nullptr; }

  private:
    friend boost::asio::awaitable<void> wait_granted(Parked parked);
    void release() noexcept;

    std::shared_ptr<ParkingLot> lot_;
    std::shared_ptr<Waiter> w_;
};

// Makes a waiter, queued on `lot`. Call with `lot.mu` held.
Parked park_locked(const std::shared_ptr<ParkingLot>& lot, std::uint64_t amount = 0);

// Suspends until the parked waiter is granted (returns at once if it was granted already).
// Throws operation_aborted when cancelled first.
boost::asio::awaitable<void> wait_granted(Parked parked);

// Completes the waiter's handler on its executor, never inline.
void complete(Waiter& w, boost::system::error_code ec);

}  // namespace parvex_base::async::detail
