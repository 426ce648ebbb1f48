// The async toolkit's error value. Cancellation inside a coroutine travels as Asio's
// operation_aborted exception (that is how Asio unwinds a cancelled coroutine); everything a
// caller inspects afterwards (a joined task, a closed channel, a time-out) is an AsyncError.
#pragma once

#include <string>
#include <string_view>

namespace parvex_base::async {

enum class AsyncErrorKind {
    cancelled,  // the task or operation was cancelled or aborted
    failed,     // an exception escaped a task
    closed,     // the other side of a channel is gone
    shut_down,  // the runtime is stopping or stopped
    timed_out,  // a deadline passed first
    full,       // a bounded channel has no room (try_send)
};

struct AsyncError {
    AsyncErrorKind kind;
    std::string message;

    bool operator==(const AsyncError&) const = default;
};

std::string_view to_string(AsyncErrorKind kind) noexcept;

}  // namespace parvex_base::async
