// Wakes waiting tasks. To wait for a condition without missing a wake-up: register first, then
// check the condition, then wait on the registration; a notify_all() that comes between the
// check and the wait still ends the wait at once.
//
//   for (;;) {
//       auto reg = notifier.register_waiter();
//       if (condition()) break;
//       co_await reg.wait();
//   }
#pragma once

#include "parvex_base/async/detail/park.hpp"

#include <memory>

namespace parvex_base::async {

class Notifier {
    struct State;

  public:
    class Registration {
      public:
        Registration() = default;
        Registration(Registration&&) noexcept = default;
        Registration& operator=(Registration&&) noexcept = default;
        // Completes at once when a wake-up reached this registration already. Call once.
        boost::asio::awaitable<void> wait();
        bool notified() const;

      private:
        friend class Notifier;
        explicit Registration(detail::Parked parked) : parked_(std::move(parked)) {}
        detail::Parked parked_;
    };

    Notifier();

    Registration register_waiter();
    // Registers and waits.
    boost::asio::awaitable<void> wait();

    // Wakes the oldest registered waiter; with none registered, keeps one wake-up for the next
    // registration (several calls still keep only one).
    void notify_one();
    // Wakes every waiter registered now; keeps nothing for later registrations.
    void notify_all();
    std::size_t waiters() const;

  private:
    std::shared_ptr<State> st_;
};

}  // namespace parvex_base::async
