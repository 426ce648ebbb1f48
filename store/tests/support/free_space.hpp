// Free-space probes for the cache budget: a disk with room to spare and a full one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace parvex_store::testing {

inline std::optional<std::uint64_t> plenty_of_space(const std::string&) {
    return std::uint64_t{1} << 42;
}

inline std::optional<std::uint64_t> full_disk(const std::string&) {
    return 1024;
}

}  // namespace parvex_store::testing
