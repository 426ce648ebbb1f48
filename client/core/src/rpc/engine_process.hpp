// The engine child process: started with its standard input and output on pipes (standard error
// inherited), watched by a thread that waits for its exit, and killed when its owner lets it go
// while it still runs. The exit is seen without reaping first, so a kill never reaches another
// process that took over the engine's process id.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parvex_base/async/notifier.hpp"
#include "parvex_base/async/task.hpp"
#include "parvex_base/result.hpp"
#include "parvex_client/rpc/bridge_error.hpp"

namespace parvex_client::rpc {

struct ExitStatus {
    bool signalled = false;
    int value = 0;  // the exit code, or the signal

    // "exit status: 3", or "signal: 9 (SIGKILL)".
    std::string text() const;
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class EngineProcess {
  public:
    // Starts `program` with no arguments and `environment` ("NAME=value" entries). `on_exit` is
    // called on the watching thread once the engine has exited.
    static parvex_base::Result<std::unique_ptr<EngineProcess>, BridgeError> spawn(
        const std::string& program, const std::vector<std::string>& environment,
        std::function<void()> on_exit);

    // Kills the engine when it still runs, and waits for it.
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    int pid() const noexcept { return pid_; }
    // The reading end of standard output; the caller owns it (once).
    int take_stdout();
    // The request to stop: the engine sees the end of its input.
    void close_stdin();
    void kill();
    std::optional<ExitStatus> exit_status() const;
    // Completes once the engine has exited. Cancellable.
    parvex_base::async::Task<ExitStatus> wait();

  private:
    EngineProcess() = default;
    void watch();

    int pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    mutable std::mutex mu_;
    std::optional<ExitStatus> status_;  // set once reaped
    parvex_base::async::Notifier exited_;
    std::function<void()> on_exit_;
    std::thread watcher_;
};

// The client's environment with these variables set (replacing entries of the same names).
std::vector<std::string> engine_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace parvex_client::rpc
