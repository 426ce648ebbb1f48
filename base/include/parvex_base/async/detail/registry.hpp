// The runtime's list of live tasks, so that shutdown can abort them and wait for their end.
#pragma once

#include "parvex_base/async/task.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace parvex_base::async::detail {

class TaskRegistry {
  public:
    // False once the registry is closed.
    bool add(const std::shared_ptr<TaskCore>& core) {
        std::lock_guard lock(mu_);
        if (closed_)
            return false;
        live_.emplace(core.get(), core);
        return true;
    }
    void remove(TaskCore* core) {
        std::lock_guard lock(mu_);
        live_.erase(core);
        if (live_.empty())
            cv_.notify_all();
    }
    // Refuses new tasks and returns the live ones.
    std::vector<std::shared_ptr<TaskCore>> close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        std::vector<std::shared_ptr<TaskCore>> out;
        for (auto& [ptr, core] : live_)
            out.push_back(core);
        return out;
    }
    void wait_empty() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return live_.empty(); });
    }
    std::size_t size() const {
        std::lock_guard lock(mu_);
        return live_.size();
    }

  private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::unordered_map<TaskCore*, std::shared_ptr<TaskCore>> live_;
    bool closed_ = false;
};

}  // namespace parvex_base::async::detail
