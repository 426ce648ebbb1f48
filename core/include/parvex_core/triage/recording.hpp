// The recording scope of an undoable request: the undo id that the request's work records deep
// inside the engine comes back beside the work's result, without being handed back through every
// result type.
//
// A scope belongs to the task (strand) that runs it: writes from other tasks, even on the same
// worker thread, never reach it. Nested scopes shadow each other; the last write wins.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "parvex_base/async/task.hpp"
#include "parvex_core/triage/undo.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/this_coro.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

namespace parvex_core::actions::undo {

namespace detail {

// Registers a scope for the executor of the running task while it lives.
class RecordingScope {
  public:
    explicit RecordingScope(parvex_base::async::Executor executor);
    ~RecordingScope();
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;

    std::optional<UndoId> value() const;

    struct Cell;

  private:
    std::shared_ptr<Cell> cell_;
};

}  // namespace detail

// Runs `work` inside a new recording scope; answers its output and the undo id recorded last
// (none when nothing was recorded, or when the last write removed an entry).
template <typename T>
parvex_base::async::Task<std::pair<T, std::optional<UndoId>>> recording_undo(
    parvex_base::async::Task<T> work) {
    detail::RecordingScope scope(co_await boost::asio::this_coro::executor);
    T out = co_await std::move(work);
    co_return std::pair<T, std::optional<UndoId>>{std::move(out), scope.value()};
}

}  // namespace parvex_core::actions::undo
