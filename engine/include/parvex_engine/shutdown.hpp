// What ends the engine: its standard input reaching its end (or failing), SIGTERM or SIGINT.
// The first of them sets the tick stop signal and the engine's stopping flag; the server then
// closes its connections and drains. Later signals change nothing.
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

// Catches SIGTERM and SIGINT from its construction to the end of the process and raises
// `received` at the first of them (logging which). The handlers stay installed after `close` and
// after the object is gone: a later signal, during the drain or after it, does nothing, so once
// the ready line is out the engine only ever ends by its own exit code. If the SIGINT handler
// cannot be installed, `received` is raised at once; a missing SIGTERM handler is logged and the
// other triggers remain.
class SignalWatch {
  public:
    SignalWatch();
    ~SignalWatch();  // close()
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    const std::shared_ptr<parvex_base::async::Watch<bool>>& received() const noexcept {
        return received_;
    }
    // Lets the watching thread go; the handlers stay.
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<parvex_base::async::Watch<bool>> received_ =
        std::make_shared<parvex_base::async::Watch<bool>>(false);
};

// A lost reader of standard output or standard error (the client crashed) must fail the write
// that finds it gone, not end the engine in the middle of its drain: SIGPIPE is ignored for the
// whole process. The browser opener starts its program with every signal at its default.
void ignore_broken_pipes();

// Completes at the first trigger, after setting `tick_stop` and `engine.stopping`.
parvex_base::async::Task<void> shutdown_trigger(
    std::shared_ptr<parvex_core::engine::Engine> engine,
    std::shared_ptr<parvex_base::async::Watch<bool>> input_ended,
    std::shared_ptr<parvex_base::async::Watch<bool>> signal_received,
    std::shared_ptr<parvex_base::async::Watch<bool>> tick_stop);

}  // namespace parvex_engine
