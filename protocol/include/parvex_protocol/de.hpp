// Lenient readers of single parameter values, for the keys whose reading must not refuse a
// request by itself: lists of ids and times that the methods judge afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"

namespace parvex_protocol::de {

// Lists longer than this are left to the method's own size check.
inline constexpr std::size_t kIdListLimit = 10000;

// A list of ids: an array of strings gives the list; an array with an element that is not a
// string fails ("an ID that isn't text"), unless it has more than 10000 elements, which reads as no
// list; any value that is not an array reads as no list.
parvex_base::json::JsonResult<std::optional<std::vector<std::string>>> ids(const nlohmann::json& v);

// One JSON value read without ever failing on its type: null, a whole number within the signed
// 64-bit range, a string, an array of such values, or Other (fractions, larger integers, flags,
// objects).
struct Loose {
    struct Null {
        friend bool operator==(const Null&, const Null&) = default;
    };
    struct Other {
        friend bool operator==(const Other&, const Other&) = default;
    };
    std::variant<Null, std::int64_t, std::string, std::vector<Loose>, Other> value{Null{}};

    static Loose read(const nlohmann::json& v);
    // The whole number, when the value is one.
    std::optional<std::int64_t> integer() const;
    friend bool operator==(const Loose&, const Loose&) = default;
};

}  // namespace parvex_protocol::de
