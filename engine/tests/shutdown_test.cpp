// The shutdown triggers' signal handling: SIGTERM and SIGINT are caught from the watch's start
// to the end of the process, the first one is told, and later ones change nothing. Each case
// runs in a child process, where a signal at its default would end the child by that signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <parvex_engine/shutdown.hpp>

namespace engine_shutdown_test {

using namespace std::chrono_literals;

// True once `received` is raised, waiting up to a minute.
bool signal_told(const parvex_engine::SignalWatch& signals) {
    for (int i = 0; i < 6000; ++i) {
        if (signals.received()->get().value)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Exit codes of the child: 0 when every later signal was caught and nothing more was told.
[[noreturn]] void signals_after_the_first(int first, int later) {
    parvex_engine::SignalWatch signals;
    if (signals.received()->get().value)
        std::_Exit(3);  // told before any signal
    std::raise(first);
    if (!signal_told(signals))
        std::_Exit(4);
    const auto told = signals.received()->version();
    // During the drain: the same or the other signal, several times.
    for (int i = 0; i < 3; ++i)
        std::raise(later);
    std::this_thread::sleep_for(50ms);
    if (signals.received()->version() != told)
        std::_Exit(5);  // a later signal was told again
    // After the watch is closed, up to the process's exit, the handlers stay.
    signals.close();
    std::raise(SIGTERM);
    std::raise(SIGINT);
    std::_Exit(0);
}

TEST(SignalWatch, SignalsAfterTheFirstChangeNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        int first;
        int later;
    };
    const Case cases[] = {
        {"SIGTERM then SIGTERM", SIGTERM, SIGTERM},
        {"SIGTERM then SIGINT", SIGTERM, SIGINT},
        {"SIGINT then SIGTERM", SIGINT, SIGTERM},
        {"SIGINT then SIGINT", SIGINT, SIGINT},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(signals_after_the_first(c.first, c.later), ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

}  // namespace engine_shutdown_test
