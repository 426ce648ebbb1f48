// The parameter checks every handler applies before it touches the engine, the normalisation of
// whole numbers in every request's parameters, and the byte counter that tells the length of a
// record's or value's compact JSON text without building it.
//
// Every failed check is an `RpcError` with code -32602: "Invalid RPC parameters." unless a check
// names another text. Character limits count Unicode scalar values, never bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <parvex_base/json_read.hpp>
#include <parvex_protocol/wire.hpp>

#include "parvex_rpc/error.hpp"

namespace parvex_rpc::rpc::params {

using protocol::RpcError;
using protocol::RpcResult;

// Decodes the whole `params` value as the record T: an object, no undeclared key, required keys
// present and not null, values of the right type. Every fault is RpcError::invalid(); the
// reader's own description is dropped.
template <typename T>
RpcResult<T> typed_params(const nlohmann::json& params) {
    auto read = parvex_protocol::read_params<T>(params);
    if (!read.ok())
        return parvex_base::Err{RpcError::invalid()};
    return std::move(read).value();
}

// The object of `params` when every key is among `keys`.
RpcResult<const nlohmann::json*> record(const nlohmann::json& params,
                                        std::span<const std::string_view> keys);

// Not empty, no NUL character, at most `max` characters.
RpcResult<void> bounded(std::string_view text, std::size_t max);

// The text, or its first `max` characters followed by "…" (U+2026).
std::string clipped(std::string_view text, std::size_t max);

// Every floating-point number without a fractional part and of magnitude at most 2^53 - 1 becomes
// the equal integer, at any depth.
nlohmann::json whole_numbers(nlohmann::json value);

// The number of Unicode scalar values of UTF-8 text.
std::size_t char_count(std::string_view text) noexcept;

// A writer that counts the bytes of the compact text a TextWriter would produce for the same
// calls, and stores nothing.
class Length final : public parvex_base::json::Writer {
  public:
    Length() = default;
    explicit Length(std::uint64_t start) : total_(start) {}

    void begin_object() override;
    void end_object() override;
    void begin_array() override;
    void end_array() override;
    void key(std::string_view k) override;
    void null() override;
    void boolean(bool b) override;
    void integer(std::int64_t i) override;
    void unsigned_integer(std::uint64_t u) override;
    void string(std::string_view s) override;
    void value(const nlohmann::json& v) override;
    // A value already written elsewhere, `bytes` long.
    void raw(std::uint64_t bytes);

    std::uint64_t total() const noexcept { return total_; }
    void reset(std::uint64_t start = 0) {
        total_ = start;
        first_.clear();
        after_key_ = false;
    }

  private:
    void separate();
    std::uint64_t total_ = 0;
    std::vector<bool> first_;
    bool after_key_ = false;
};

// The bytes of a text written as a JSON string, the two quotes included.
std::uint64_t string_bytes(std::string_view text) noexcept;

// The compact JSON length of a record, as its writer would produce it.
template <typename T>
std::uint64_t json_bytes(const T& record) {
    Length length;
    write_json(length, record);
    return length.total();
}

// The compact JSON length of a value, as `write_value` writes it.
std::uint64_t value_bytes(const nlohmann::json& value);

// Writes a value as compact text with the project's string escaping (invalid UTF-8 as U+FFFD),
// object members in byte order of their names.
void write_value(parvex_base::json::Writer& w, const nlohmann::json& value);
std::string compact_text(const nlohmann::json& value);

// Writes compact text as `write_value` would write the record's value, without building the
// value: existing JSON values inside a record go through `write_value`.
class AnswerWriter final : public parvex_base::json::Writer {
  public:
    AnswerWriter() = default;

    void begin_object() override { text_.begin_object(); }
    void end_object() override { text_.end_object(); }
    void begin_array() override { text_.begin_array(); }
    void end_array() override { text_.end_array(); }
    void key(std::string_view k) override { text_.key(k); }
    void null() override { text_.null(); }
    void boolean(bool b) override { text_.boolean(b); }
    void integer(std::int64_t i) override { text_.integer(i); }
    void unsigned_integer(std::uint64_t u) override { text_.unsigned_integer(u); }
    void string(std::string_view s) override { text_.string(s); }
    void value(const nlohmann::json& v) override { write_value(text_, v); }

    std::string take() { return text_.take(); }

  private:
    parvex_base::json::TextWriter text_;
};

// A large answer is written to text where it is made: the text travels inside the answer's
// value, and the request's own writing and measuring copy it as it stands. Only the request
// road (`MailRpc::serve_written`) sees such a value; `expanded` turns it into the plain value.
nlohmann::json prewritten(std::string text);
bool is_prewritten(const nlohmann::json& value) noexcept;
nlohmann::json expanded(nlohmann::json value);
// The text of a prewritten value.
std::string_view prewritten_text(const nlohmann::json& value) noexcept;

// Whether answers are written to text where they are made (on unless a test compares them with
// the values built the plain way).
void set_prewritten_answers(bool on);
bool prewritten_answers() noexcept;

// The answer of a record: its prewritten text, or its plain value.
template <typename T>
nlohmann::json answer_value(const T& record) {
    if (!prewritten_answers())
        return parvex_base::json::to_value(record);
    AnswerWriter w;
    write_json(w, record);
    return prewritten(w.take());
}

}  // namespace parvex_rpc::rpc::params

namespace parvex_rpc::rpc::actions {

using protocol::RpcError;
using protocol::RpcResult;

inline constexpr std::string_view kTooManyConversations =
    "Select at most 10000 conversations within the request limit.";
inline constexpr std::string_view kChooseFutureTime = "Choose a future date and time.";

// Empty passes only when allowed; otherwise at most `max` characters and no NUL.
RpcResult<std::string> checked(std::string text, std::size_t max, bool allow_empty);

// At most 10,000 ids whose JSON array is at most 921,600 bytes, each checked (1024, not empty);
// duplicates dropped, first occurrences kept in order.
RpcResult<std::vector<std::string>> ids(const std::optional<std::vector<std::string>>& list);

// 1 to 1000 ids, each checked (1024, not empty), as an ordered set.
RpcResult<std::set<std::string>> label_ids(const std::vector<std::string>& list);

// The time when it is later than `now_ms`; otherwise "Choose a future date and time.".
RpcResult<std::int64_t> future(std::optional<std::int64_t> time, std::int64_t now_ms);

// The value (or the default) when it lies in [min, max].
RpcResult<std::int64_t> within(std::optional<std::int64_t> value, std::int64_t fallback,
                               std::int64_t min, std::int64_t max);

// The icon name when it is a valid split icon; an unknown one is dropped, never refused.
std::optional<std::string> chosen_icon(std::optional<std::string> name);

}  // namespace parvex_rpc::rpc::actions
