// Reading single members of answers the client reads key by key (private to the library).
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace parvex_client::app {

// A non-negative whole JSON number (as parsed, or as built in code).
inline std::optional<std::uint64_t> whole_number(const nlohmann::json& v) {
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

// The non-negative whole number under `key` of an object.
inline std::optional<std::uint64_t> whole_member(const nlohmann::json& v, const char* key) {
    if (!v.is_object())
        return std::nullopt;
    auto it = v.find(key);
    return it == v.end() ? std::nullopt : whole_number(*it);
}

}  // namespace parvex_client::app
