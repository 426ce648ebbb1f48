#include "parvex_client/platform/background.hpp"

#include <cstdlib>
#include <cstring>

namespace parvex_client::platform {

bool background_from(const char* value) noexcept {
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool background_launch() {
    static const bool background = background_from(std::getenv("PARVEX_BACKGROUND"));
    return background;
}

}  // namespace parvex_client::platform
