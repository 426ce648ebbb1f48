// The rules every mailbox record follows on the wire, and the records of the namespace's root.
//
// Results (written by the engine, read by the client): `write_json` writes the keys of every
// object in ascending byte order, so compact text from `to_text` is exactly what the engine sends
// and `to_value` builds the same object; `read_json` skips keys it does not know, takes null and a
// missing key alike for optional fields, and refuses the whole record on any fault.
//
// Parameters (written by the client, read by the engine): `write_json` writes the keys in the
// record's field order and leaves out optional fields without a value; `read_json` is strict: the
// value must be an object, a key the record does not list, a missing required key, null for a
// required key or a value of the wrong type or range refuses the record. `read_params` wraps that
// into the error the RPC server answers with -32602 "Invalid RPC parameters.". A key repeated in
// the text keeps its last value (the text is parsed with parvex_base::json::Duplicates::LastWins
// before a record is read, so a record reader never meets a repeat).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_base/result.hpp"

namespace parvex_protocol {

namespace json = parvex_base::json;

// The engine's one answer to parameters that do not read.
inline constexpr int kInvalidParamsCode = -32602;
inline constexpr std::string_view kInvalidParamsMessage = "Invalid RPC parameters.";

// Why a parameters record did not read. The description stays in the engine (it may be logged
// at debug level); the client only ever sees kInvalidParamsCode and kInvalidParamsMessage.
struct ParamsError {
    json::Error fault;
    int code() const noexcept { return kInvalidParamsCode; }
    std::string_view message() const noexcept { return kInvalidParamsMessage; }
};

// Reads the whole `params` value of a request as the parameters record T. Absent params are the
// caller's business (state.snapshot reads them as an empty object).
template <typename T>
parvex_base::Result<T, ParamsError> read_params(const nlohmann::json& params) {
    T out{};
    auto st = read_json(params, out);
    if (!st.ok())
        return parvex_base::Err{ParamsError{std::move(st).error()}};
    return out;
}

// The client's reading of a result: the record, or the reader's description of the fault (the
// client prefixes it with "Invalid mail engine response: ").
template <typename T>
json::JsonResult<T> read_result(const nlohmann::json& result) {
    return json::read<T>(result);
}

// ---- helpers for record readers and writers ----

// Refuses a value that is not an object, and any key of it that `keys` does not list.
json::Status strict_object(const nlohmann::json& v, std::span<const std::string_view> keys);
// Refuses a value that is not an object (the array form is not accepted from clients).
json::Status object_only(const nlohmann::json& v);

// Writes the key with null when the value is absent.
template <typename T>
void nullable_field(json::Writer& w, std::string_view key, const std::optional<T>& v) {
    w.key(key);
    if (v)
        write_json(w, *v);
    else
        w.null();
}

// A parameter with three states: left out (nullopt), written as null (an empty inner value), or
// written with a value.
template <typename T>
using MaybeNull = std::optional<std::optional<T>>;

template <typename T>
void maybe_null_field(json::Writer& w, std::string_view key, const MaybeNull<T>& v) {
    if (!v)
        return;
    w.key(key);
    if (*v)
        write_json(w, **v);
    else
        w.null();
}

// Reader for a three-state field, for FieldReader::custom.
template <typename T>
auto maybe_null_reader(MaybeNull<T>& out) {
    return [&out](const nlohmann::json* v) -> json::Status {
        out.reset();
        if (v == nullptr)
            return {};
        if (json::is_null(*v)) {
            out.emplace();
            return {};
        }
        T value{};
        using parvex_base::json::read_json;
        auto st = read_json(*v, value);
        if (st.ok())
            out.emplace(std::move(value));
        return st;
    };
}

// Maps from text to a value, as JSON objects (std::map keeps them in byte order).
json::Status read_json(const nlohmann::json& v, std::map<std::string, std::string>& out);
json::Status read_json(const nlohmann::json& v, std::map<std::string, std::uint64_t>& out);
void write_json(json::Writer& w, const std::map<std::string, std::string>& map);
void write_json(json::Writer& w, const std::map<std::string, std::uint64_t>& map);

// Reader of a required map field, for FieldReader::custom (record readers call it because
// argument-dependent lookup cannot find the map readers above from the base reading layer).
template <typename M>
auto map_field(M& out) {
    return [&out](const nlohmann::json* v) -> json::Status {
        if (v == nullptr)
            return parvex_base::Err{
                json::make_error(json::ErrorKind::MissingField, "missing field (a map)")};
        return parvex_protocol::read_json(*v, out);
    };
}

// The first `limit` characters (Unicode scalar values) of UTF-8 text, cut at a character boundary.
std::string first_chars(std::string_view text, std::size_t limit);

// A text bounded by characters (Unicode scalar values): unchanged when it has at most `limit`
// characters, else its first `limit` characters followed by "…" (U+2026).
std::string clipped(std::string_view text, std::size_t limit);

// ---- records of the root ----

// How much mail is kept on the device: a number of days, or all mail except Spam and Trash. On
// the wire a JSON integer (0 to 4294967295) or the string "all".
struct OfflineRange {
    struct All {
        friend bool operator==(const All&, const All&) = default;
    };
    std::variant<std::uint32_t, All> value{std::uint32_t{90}};

    static OfflineRange days(std::uint32_t d) { return {d}; }
    static OfflineRange all() { return {All{}}; }
    bool is_all() const { return std::holds_alternative<All>(value); }
    friend bool operator==(const OfflineRange&, const OfflineRange&) = default;
};

// An account's offline-cache settings.
struct CacheSettings {
    OfflineRange range;
    bool paused = false;
    friend bool operator==(const CacheSettings&, const CacheSettings&) = default;
};

// The parameters of the methods that take only the account.
struct AccountParams {
    std::string account_id;
    friend bool operator==(const AccountParams&, const AccountParams&) = default;
};

json::Status read_json(const nlohmann::json& v, OfflineRange& out);
json::Status read_json(const nlohmann::json& v, CacheSettings& out);
json::Status read_json(const nlohmann::json& v, AccountParams& out);
void write_json(json::Writer& w, const OfflineRange& range);
void write_json(json::Writer& w, const CacheSettings& settings);
void write_json(json::Writer& w, const AccountParams& params);

}  // namespace parvex_protocol
