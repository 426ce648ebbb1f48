#include "parvex_client/platform/quit_guard.hpp"

namespace parvex_client::platform {

bool QuitGuard::should_terminate() {
    if (termination_allowed_) {
        termination_allowed_ = false;
        return true;
    }
    if (termination_pending_)
        return false;  // one request already waits for the client's decision
    quit_requested_ = true;
    termination_pending_ = true;
    return false;
}

bool QuitGuard::take_quit_request() {
    const bool requested = quit_requested_;
    quit_requested_ = false;
    return requested;
}

bool QuitGuard::finish_termination(bool allow) {
    if (!termination_pending_)
        return false;
    quit_requested_ = false;
    termination_pending_ = false;
    if (allow) {
        post_([this] {
            termination_allowed_ = true;
            if (terminate_)
                terminate_();
        });
    }
    return true;
}

}  // namespace parvex_client::platform
