#include "parvex_client/window.hpp"

namespace parvex_client {

FocusHandle FocusHandle::make() {
    static std::uint64_t next = 0;
    return FocusHandle(++next);
}

}  // namespace parvex_client
