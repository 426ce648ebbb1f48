#include "parvex_rpc/params.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include <parvex_model/split_icons.hpp>
#include <parvex_protocol/reads.hpp>

namespace parvex_rpc::rpc::params {

namespace {

std::uint64_t params_digits(std::uint64_t u) noexcept {
    std::uint64_t n = 1;
    while (u >= 10) {
        u /= 10;
        ++n;
    }
    return n;
}

constexpr double kWholeLimit = 9007199254740991.0;

}  // namespace

std::size_t char_count(std::string_view text) noexcept {
    return parvex_protocol::reads::char_count(text);
}

RpcResult<const nlohmann::json*> record(const nlohmann::json& params,
                                        std::span<const std::string_view> keys) {
    if (!params.is_object())
        return parvex_base::Err{RpcError::invalid()};
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (std::find(keys.begin(), keys.end(), it.key()) == keys.end())
            return parvex_base::Err{RpcError::invalid()};
    }
    return &params;
}

RpcResult<void> bounded(std::string_view text, std::size_t max) {
    if (!parvex_protocol::reads::bounded(text, max))
        return parvex_base::Err{RpcError::invalid()};
    return {};
}

std::string clipped(std::string_view text, std::size_t max) {
    return parvex_protocol::clipped(text, max);
}

nlohmann::json whole_numbers(nlohmann::json value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_float: {
            const double d = value.get<double>();
            if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kWholeLimit) {
                if (d < 0)
                    return nlohmann::json(static_cast<std::int64_t>(d));
                return nlohmann::json(static_cast<std::uint64_t>(d));
            }
            return value;
        }
        case nlohmann::json::value_t::array:
            for (auto& element : value)
                element = whole_numbers(std::move(element));
            return value;
        case nlohmann::json::value_t::object:
            for (auto it = value.begin(); it != value.end(); ++it)
                it.value() = whole_numbers(std::move(it.value()));
            return value;
        default:
            return value;
    }
}

std::uint64_t string_bytes(std::string_view s) noexcept {
    std::uint64_t n = 2;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++n;
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t len = parvex_base::json::utf8_length(s, i);
            n += len != 0 ? len : 3;  // a stray byte is written as U+FFFD
            i += len != 0 ? len : 1;
            continue;
        }
        switch (c) {
            case '"':
            case '\\':
            case '\b':
            case '\f':
            case '\n':
            case '\r':
            case '\t':
                n += 2;
                break;
            default:
                n += 6;
        }
        ++i;
    }
    return n;
}

void Length::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back())
            ++total_;
        first_.back() = false;
    }
}

void Length::begin_object() {
    separate();
    ++total_;
    first_.push_back(true);
}
void Length::end_object() {
    ++total_;
    first_.pop_back();
}
void Length::begin_array() {
    separate();
    ++total_;
    first_.push_back(true);
}
void Length::end_array() {
    ++total_;
    first_.pop_back();
}
void Length::key(std::string_view k) {
    separate();
    total_ += string_bytes(k) + 1;
    after_key_ = true;
}
void Length::null() {
    separate();
    total_ += 4;
}
void Length::boolean(bool b) {
    separate();
    total_ += b ? 4 : 5;
}
void Length::integer(std::int64_t i) {
    separate();
    if (i < 0) {
        total_ += 1 + params_digits(static_cast<std::uint64_t>(-(i + 1)) + 1);
    } else {
        total_ += params_digits(static_cast<std::uint64_t>(i));
    }
}
void Length::unsigned_integer(std::uint64_t u) {
    separate();
    total_ += params_digits(u);
}
void Length::string(std::string_view s) {
    separate();
    total_ += string_bytes(s);
}
void Length::value(const nlohmann::json& v) {
    write_value(*this, v);
}
void Length::raw(std::uint64_t bytes) {
    separate();
    total_ += bytes;
}

void write_value(parvex_base::json::Writer& w, const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            w.null();
            return;
        case nlohmann::json::value_t::boolean:
            w.boolean(v.get<bool>());
            return;
        case nlohmann::json::value_t::number_integer:
            w.integer(v.get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_unsigned:
            w.unsigned_integer(v.get<std::uint64_t>());
            return;
        case nlohmann::json::value_t::string:
            w.string(v.get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::array:
            w.begin_array();
            for (const auto& e : v)
                write_value(w, e);
            w.end_array();
            return;
        case nlohmann::json::value_t::object:
            w.begin_object();
            for (auto it = v.begin(); it != v.end(); ++it) {
                w.key(it.key());
                write_value(w, it.value());
            }
            w.end_object();
            return;
        case nlohmann::json::value_t::binary:
            if (is_prewritten(v)) {
                const auto& bytes = v.get_binary();
                if (auto* length = dynamic_cast<Length*>(&w)) {
                    length->raw(bytes.size());
                    return;
                }
                // Elsewhere than at the top of an answer (see `result_text`), written again.
                write_value(w, expanded(v));
                return;
            }
            w.value(v);
            return;
        default: {
            // A floating-point number: its own compact form, never escaped.
            if (auto* length = dynamic_cast<Length*>(&w))
                length->raw(parvex_base::json::dump(v).size());
            else
                w.value(v);
            return;
        }
    }
}

namespace {

// The binary subtype that marks a prewritten answer text.
constexpr std::uint64_t kPrewrittenSubtype = 0x7077;
std::atomic<bool> g_prewritten{true};

}  // namespace

nlohmann::json prewritten(std::string text) {
    return nlohmann::json::binary(
        nlohmann::json::binary_t::container_type(text.begin(), text.end()), kPrewrittenSubtype);
}

bool is_prewritten(const nlohmann::json& value) noexcept {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == kPrewrittenSubtype;
}

std::string_view prewritten_text(const nlohmann::json& value) noexcept {
    const auto& bytes = value.get_binary();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

nlohmann::json expanded(nlohmann::json value) {
    if (!is_prewritten(value))
        return value;
    const auto& bytes = value.get_binary();
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

void set_prewritten_answers(bool on) {
    g_prewritten.store(on);
}

bool prewritten_answers() noexcept {
    return g_prewritten.load(std::memory_order_relaxed);
}

std::uint64_t value_bytes(const nlohmann::json& value) {
    Length length;
    write_value(length, value);
    return length.total();
}

std::string compact_text(const nlohmann::json& value) {
    parvex_base::json::TextWriter w(std::string{});
    write_value(w, value);
    return w.take();
}

}  // namespace parvex_rpc::rpc::params

namespace parvex_rpc::rpc::actions {

RpcResult<std::string> checked(std::string text, std::size_t max, bool allow_empty) {
    if (text.empty()) {
        if (allow_empty)
            return text;
        return parvex_base::Err{RpcError::invalid()};
    }
    if (text.find('\0') != std::string::npos ||
        (text.size() > max && params::char_count(text) > max))
        return parvex_base::Err{RpcError::invalid()};
    return text;
}

RpcResult<std::vector<std::string>> ids(const std::optional<std::vector<std::string>>& list) {
    auto too_many = [] {
        return parvex_base::Err{RpcError::invalid_params(std::string(kTooManyConversations))};
    };
    if (!list || list->empty() || list->size() > 10000)
        return too_many();
    std::uint64_t size = 2;  // the brackets
    for (std::size_t i = 0; i < list->size(); ++i)
        size += params::string_bytes((*list)[i]) + (i ? 1 : 0);
    if (size > 921600)
        return too_many();
    std::vector<std::string> out;
    std::set<std::string_view> seen;
    out.reserve(list->size());
    for (const auto& id : *list) {
        auto c = checked(id, 1024, false);
        if (!c.ok())
            return parvex_base::Err{std::move(c).error()};
        if (seen.insert(id).second)
            out.push_back(id);
    }
    return out;
}

RpcResult<std::set<std::string>> label_ids(const std::vector<std::string>& list) {
    if (list.empty() || list.size() > 1000)
        return parvex_base::Err{RpcError::invalid()};
    std::set<std::string> out;
    for (const auto& id : list) {
        auto c = checked(id, 1024, false);
        if (!c.ok())
            return parvex_base::Err{std::move(c).error()};
        out.insert(id);
    }
    return out;
}

RpcResult<std::int64_t> future(std::optional<std::int64_t> time, std::int64_t now_ms) {
    if (time && *time > std::max<std::int64_t>(now_ms, 0))
        return *time;
    return parvex_base::Err{RpcError::invalid_params(std::string(kChooseFutureTime))};
}

RpcResult<std::int64_t> within(std::optional<std::int64_t> value, std::int64_t fallback,
                               std::int64_t min, std::int64_t max) {
    const std::int64_t v = value.value_or(fallback);
    if (v < min || v > max)
        return parvex_base::Err{RpcError::invalid()};
    return v;
}

std::optional<std::string> chosen_icon(std::optional<std::string> name) {
    if (name && parvex_model::split_icons::valid_split_icon(*name))
        return name;
    return std::nullopt;
}

}  // namespace parvex_rpc::rpc::actions
