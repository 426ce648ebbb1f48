// The one way background tasks of the client change MailApp: `update` runs a step inside an
// update of its target as soon as one can run (not while another update is running, as during a
// nested event loop, and not while the window is unavailable), and otherwise waits and tries
// again instead of failing or giving up. The wait starts at 10 ms and doubles after every failed
// attempt up to 250 ms; each call starts again at 10 ms. Only a weak handle is held: once the
// target is gone the task ends at its next wake-up without running its step.
//
// Main thread only; the step runs at most once per call.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace parvex_client::nested_loop {

inline constexpr std::chrono::milliseconds kFirstWait{10};
inline constexpr std::chrono::milliseconds kLongestWait{250};

// The wait after a failed attempt that waited `wait`.
inline std::chrono::milliseconds next_wait(std::chrono::milliseconds wait) {
    return std::min(wait * 2, kLongestWait);
}

// Runs `task` once after `delay` on the main thread.
using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

// Runs `step(target)` once an update of the target can run and hands its result to `done`;
// `done(std::nullopt)` when the target is gone first. `can_update` says whether an update of the
// target can run now.
template <typename T, typename R>
void update(std::weak_ptr<T> target, Schedule schedule, std::function<bool(T&)> can_update,
            std::function<R(T&)> step, std::function<void(std::optional<R>)> done,
            std::chrono::milliseconds wait = kFirstWait) {
    auto held = target.lock();
    if (!held) {
        done(std::nullopt);
        return;
    }
    if (can_update(*held)) {
        done(std::optional<R>(step(*held)));
        return;
    }
    held.reset();
    auto again = [target = std::move(target), schedule, can_update = std::move(can_update),
                  step = std::move(step), done = std::move(done), wait]() mutable {
        update<T, R>(std::move(target), schedule, std::move(can_update), std::move(step),
                     std::move(done), next_wait(wait));
    };
    schedule(wait, std::move(again));
}

}  // namespace parvex_client::nested_loop
