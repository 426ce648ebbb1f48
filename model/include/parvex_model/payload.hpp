// Lenient readers for the bookkeeping keys of operation payloads: a value of the wrong type reads
// as the default instead of failing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parvex_model::payload {

// lenient<T>(value): std::optional<std::string> (a string, else none),
// std::optional<std::int64_t> (an integer within 64 signed bits, else none) and bool (true or
// false, else false). Other types add their own specialisations.
template <typename T>
T lenient(const nlohmann::json& v);

template <>
std::optional<std::string> lenient<std::optional<std::string>>(const nlohmann::json& v);
template <>
std::optional<std::int64_t> lenient<std::optional<std::int64_t>>(const nlohmann::json& v);
template <>
bool lenient<bool>(const nlohmann::json& v);

// The value under `key` of an object payload; nullptr when the payload is no object or lacks it.
const nlohmann::json* find_key(const nlohmann::json& payload, std::string_view key);

// lenient<T> of the key's value, or T{} when the key is missing.
template <typename T>
T lenient_key(const nlohmann::json& payload, std::string_view key) {
    const nlohmann::json* v = find_key(payload, key);
    return v ? lenient<T>(*v) : T{};
}

}  // namespace parvex_model::payload
