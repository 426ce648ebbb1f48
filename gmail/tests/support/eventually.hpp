// Waits (really) for something another thread does; never part of what is asserted.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace parvex_gmail::test_support {

inline bool eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 5000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

}  // namespace parvex_gmail::test_support
