// The quit guard and the updater, as the desktop client has them on Linux.
//
// Every request to end the program (the Quit action, Ctrl-C, SIGTERM, the session) is first
// refused by the guard and recorded; the client's 100 ms quit watch takes the request, lets
// pending sends, saves and discards finish, and then lets the termination go ahead (`finish`
// with allow) or drops it. A second request while one waits is absorbed. The allowed
// termination runs on a later turn of the main loop, after the caller's current work.
//
// Updates come from the distribution's packages: no updater runs, so the updater's questions
// answer "unavailable" and its commands do nothing.
#pragma once

#include <functional>
#include <utility>

namespace parvex_client::platform {

class QuitGuard {
  public:
    // `post` runs work on a later turn of the main loop; `terminate` asks the program to end,
    // which comes back to `should_terminate`.
    QuitGuard(std::function<void(std::function<void()>)> post, std::function<void()> terminate)
        : post_(std::move(post)), terminate_(std::move(terminate)) {}

    // The answer to one termination request: true to end now.
    bool should_terminate();
    // True once per refused request that the client has not taken yet.
    bool take_quit_request();
    // When a refused termination waits: clears it and, with `allow`, queues the termination
    // that will be answered with "end now"; true. Otherwise false and nothing changes.
    bool finish_termination(bool allow);

    bool quit_requested() const { return quit_requested_; }
    bool termination_pending() const { return termination_pending_; }
    bool termination_allowed() const { return termination_allowed_; }

  private:
    std::function<void(std::function<void()>)> post_;
    std::function<void()> terminate_;
    bool quit_requested_ = false;
    bool termination_pending_ = false;
    bool termination_allowed_ = false;
};

namespace updater {
// No updater runs on Linux.
inline bool available() noexcept {
    return false;
}
// -1: no updater, so no automatic-checks switch.
inline int automatic_checks() noexcept {
    return -1;
}
inline void set_automatic_checks(bool /*on*/) noexcept {}
inline void check() noexcept {}
}  // namespace updater

}  // namespace parvex_client::platform
