#include "parvex_protocol/de.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace parvex_protocol::de {

namespace json = parvex_base::json;

json::JsonResult<std::optional<std::vector<std::string>>> ids(const nlohmann::json& v) {
    using Out = std::optional<std::vector<std::string>>;
    if (!v.is_array())
        return Out{};
    std::vector<std::string> list;
    list.reserve(std::min<std::size_t>(v.size(), kIdListLimit));
    for (const auto& element : v) {
        if (!element.is_string()) {
            if (v.size() > kIdListLimit)
                return Out{};
            return parvex_base::Err{
                json::make_error(json::ErrorKind::InvalidType, "an ID that isn't text")};
        }
        list.push_back(element.get<std::string>());
    }
    return Out{std::move(list)};
}

namespace {
// Arrays nested deeper than this read as Other: the reader recurses, and the text comes from
// outside.
constexpr int kLooseDepth = 64;

Loose read_loose(const nlohmann::json& v, int depth);
}  // namespace

Loose Loose::read(const nlohmann::json& v) {
    return read_loose(v, 0);
}

namespace {
Loose read_loose(const nlohmann::json& v, int depth) {
    using Null = Loose::Null;
    using Other = Loose::Other;
    Loose out;
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            out.value = Null{};
            break;
        case nlohmann::json::value_t::number_integer:
            out.value = v.get<std::int64_t>();
            break;
        case nlohmann::json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                out.value = static_cast<std::int64_t>(u);
            else
                out.value = Other{};
            break;
        }
        case nlohmann::json::value_t::string:
            out.value = v.get<std::string>();
            break;
        case nlohmann::json::value_t::array: {
            if (depth >= kLooseDepth) {
                out.value = Other{};
                break;
            }
            std::vector<Loose> items;
            items.reserve(v.size());
            for (const auto& e : v)
                items.push_back(read_loose(e, depth + 1));
            out.value = std::move(items);
            break;
        }
        default:
            out.value = Other{};
            break;
    }
    return out;
}
}  // namespace

std::optional<std::int64_t> Loose::integer() const {
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return *i;
    return std::nullopt;
}

}  // namespace parvex_protocol::de
