#include "parvex_base/async/error.hpp"

namespace parvex_base::async {

std::string_view to_string(AsyncErrorKind kind) noexcept {
    switch (kind) {
        case AsyncErrorKind::cancelled:
            return "cancelled";
        case AsyncErrorKind::failed:
            return "failed";
        case AsyncErrorKind::closed:
            return "closed";
        case AsyncErrorKind::shut_down:
            return "shut_down";
        case AsyncErrorKind::timed_out:
            return "timed_out";
        case AsyncErrorKind::full:
            return "full";
    }
    return "unknown";
}

}  // namespace parvex_base::async
