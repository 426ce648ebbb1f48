#include "parvex_model/payload.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace parvex_model::payload {

template <>
std::optional<std::string> lenient<std::optional<std::string>>(const nlohmann::json& v) {
    if (!v.is_string())
        return std::nullopt;
    return v.get<std::string>();
}

template <>
std::optional<std::int64_t> lenient<std::optional<std::int64_t>>(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    return std::nullopt;
}

template <>
bool lenient<bool>(const nlohmann::json& v) {
    return v.is_boolean() && v.get<bool>();
}

const nlohmann::json* find_key(const nlohmann::json& payload, std::string_view key) {
    if (!payload.is_object())
        return nullptr;
    auto it = payload.find(key);
    return it == payload.end() ? nullptr : &*it;
}

}  // namespace parvex_model::payload
