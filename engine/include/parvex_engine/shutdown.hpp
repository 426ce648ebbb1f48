// What ends the engine: its standard input reaching its end (or failing), SIGTERM or SIGINT.
// The first of them sets the tick stop signal and the engine's stopping flag; the server then
// closes its connections and drains.
#pragma once

#include <memory>

#include <parvex_base/async/task.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_core/engine/engine.hpp>

namespace parvex_engine {

// Watches standard input on its own thread, reading and discarding chunks of at most 64 bytes,
// and raises `ended` at its end; `close` lets the thread go when shutdown came another way.
class InputWatch {
  public:
    explicit InputWatch(int fd = 0);
    ~InputWatch();  // close()
    InputWatch(const InputWatch&) = delete;
    InputWatch& operator=(const InputWatch&) = delete;

    const std::shared_ptr<parvex_base::async::Watch<bool>>& ended() const noexcept {
        return ended_;
    }
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<parvex_base::async::Watch<bool>> ended_ =
        std::make_shared<parvex_base::async::Watch<bool>>(false);
};

// Completes at the first trigger, after setting `tick_stop` and `engine.stopping`.
parvex_base::async::Task<void> shutdown_trigger(
    std::shared_ptr<parvex_core::engine::Engine> engine,
    std::shared_ptr<parvex_base::async::Watch<bool>> input_ended,
    std::shared_ptr<parvex_base::async::Watch<bool>> tick_stop);

}  // namespace parvex_engine
