// Runs an undo action when the scope is left by any path: return, exception, or a cancelled
// coroutine unwinding or being destroyed. dismiss() once the work is committed.
#pragma once

#include <utility>

namespace parvex_base::async {

template <typename F>
class [[nodiscard]] ScopeGuard {
  public:
    explicit ScopeGuard(F f) : f_(std::move(f)) {}
    ScopeGuard(ScopeGuard&& other) noexcept : f_(std::move(other.f_)), armed_(other.armed_) {
        other.armed_ = false;
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ScopeGuard& operator=(ScopeGuard&&) = delete;
    ~ScopeGuard() {
        if (armed_)
            f_();
    }
    void dismiss() noexcept { armed_ = false; }

  private:
    F f_;
    bool armed_ = true;
};

}  // namespace parvex_base::async
