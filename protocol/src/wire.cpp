#include "parvex_protocol/wire.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace parvex_protocol {

namespace {

json::Error wire_type_error(const nlohmann::json& v, std::string_view expected) {
    return json::make_error(
        json::ErrorKind::InvalidType,
        "invalid type: " + std::string(v.type_name()) + ", expected " + std::string(expected));
}

template <typename V>
json::Status read_text_map(const nlohmann::json& v, std::map<std::string, V>& out) {
    if (!v.is_object())
        return parvex_base::Err{wire_type_error(v, "a map")};
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
        V value{};
        using parvex_base::json::read_json;
        auto st = read_json(it.value(), value);
        if (!st.ok())
            return parvex_base::Err{json::at(std::move(st).error(), it.key())};
        out.emplace(it.key(), std::move(value));
    }
    return {};
}

template <typename V>
void write_text_map(json::Writer& w, const std::map<std::string, V>& map) {
    w.begin_object();
    for (const auto& [k, v] : map) {
        w.key(k);
        write_json(w, v);
    }
    w.end_object();
}

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

constexpr std::string_view kAccountParamsKeys[] = {"accountId"};

}  // namespace

json::Status strict_object(const nlohmann::json& v, std::span<const std::string_view> keys) {
    if (!v.is_object())
        return parvex_base::Err{wire_type_error(v, "an object")};
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (std::find(keys.begin(), keys.end(), it.key()) == keys.end())
            return parvex_base::Err{json::make_error(json::ErrorKind::InvalidValue,
                                                     "unknown field `" + it.key() + "`")};
    }
    return {};
}

json::Status object_only(const nlohmann::json& v) {
    if (!v.is_object())
        return parvex_base::Err{wire_type_error(v, "an object")};
    return {};
}

json::Status read_json(const nlohmann::json& v, std::map<std::string, std::string>& out) {
    return read_text_map(v, out);
}
json::Status read_json(const nlohmann::json& v, std::map<std::string, std::uint64_t>& out) {
    return read_text_map(v, out);
}
void write_json(json::Writer& w, const std::map<std::string, std::string>& map) {
    write_text_map(w, map);
}
void write_json(json::Writer& w, const std::map<std::string, std::uint64_t>& map) {
    write_text_map(w, map);
}

std::string first_chars(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i])))
            continue;
        if (chars == limit)
            return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

std::string clipped(std::string_view text, std::size_t limit) {
    std::string out = first_chars(text, limit);
    if (out.size() < text.size())
        out += "\u2026";
    return out;
}

// ---- OfflineRange ----

json::Status read_json(const nlohmann::json& v, OfflineRange& out) {
    if (v.is_string()) {
        if (v.get_ref<const std::string&>() != "all")
            return parvex_base::Err{
                json::make_error(json::ErrorKind::InvalidValue, "invalid offline range")};
        out.value = OfflineRange::All{};
        return {};
    }
    if (v.is_number_unsigned() || v.is_number_integer()) {
        if (v.is_number_integer() && v.get<std::int64_t>() < 0)
            return parvex_base::Err{wire_type_error(v, "a number of days or the string \"all\"")};
        const auto days = v.get<std::uint64_t>();
        if (days > 4294967295ULL)
            return parvex_base::Err{
                json::make_error(json::ErrorKind::InvalidValue, "invalid offline range")};
        out.value = static_cast<std::uint32_t>(days);
        return {};
    }
    return parvex_base::Err{wire_type_error(v, "a number of days or the string \"all\"")};
}

void write_json(json::Writer& w, const OfflineRange& range) {
    if (range.is_all())
        w.string("all");
    else
        w.unsigned_integer(std::get<std::uint32_t>(range.value));
}

// ---- CacheSettings ----

json::Status read_json(const nlohmann::json& v, CacheSettings& out) {
    json::FieldReader r(v);
    r.required("range", out.range);
    r.required("paused", out.paused);
    return r.finish();
}

void write_json(json::Writer& w, const CacheSettings& s) {
    w.begin_object();
    json::field(w, "paused", s.paused);
    json::field(w, "range", s.range);
    w.end_object();
}

// ---- AccountParams ----

json::Status read_json(const nlohmann::json& v, AccountParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountParamsKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    return r.finish();
}

void write_json(json::Writer& w, const AccountParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    w.end_object();
}

}  // namespace parvex_protocol
