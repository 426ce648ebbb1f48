// The engine program's entry: reads the launch environment, starts logging, opens the mail
// store, binds the loopback listener, prints the ready line and serves until its standard input
// ends or it receives SIGTERM or SIGINT; then shuts down in order and answers the exit code.
#pragma once

#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/task.hpp>

#include "parvex_engine/launch.hpp"

namespace parvex_engine {

// Runs the engine on a runtime of two workers and answers the process's exit code.
int main();

// All of the work; only ever answers an exit code.
parvex_base::async::Task<int> run(parvex_base::async::Runtime& runtime,
                                  EnvironmentEntries environment);

}  // namespace parvex_engine
