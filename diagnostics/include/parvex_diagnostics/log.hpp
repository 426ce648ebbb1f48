// The structured logging facility: events with a snake_case name and named fields, nested
// spans, a target-and-level filter, and one process-wide subscriber that redacts every value.
//
//   namespace { constexpr parvex_diagnostics::Logger kLog{"parvex_gmail::requests"}; }
//   kLog.warn("rate_limited", {{"account_id", id}, {"retry_ms", ms}});
//   auto span = kLog.span(Level::info, "sync_mailbox", {{"account_id", id}});
//   span.record({{"pages", 3}});
#pragma once

#include "parvex_diagnostics/level.hpp"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace parvex_diagnostics {

// A value logged in its debug form (floating point, composites...): already text.
struct Debug {
    std::string text;
};

// One logged value before redaction. Text is borrowed: the value lives only for the call.
class FieldValue {
  public:
    FieldValue(std::string_view s) : v_(s) {}
    FieldValue(const char* s) : v_(std::string_view(s ? s : "")) {}
    FieldValue(const std::string& s) : v_(std::string_view(s)) {}
    FieldValue(bool b) : v_(b) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FieldValue(T n)
        : v_(static_cast<std::int64_t>(n)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) FieldValue(T n) : v_(static_cast<std::uint64_t>(n)) {}
    FieldValue(double d) : v_(d) {}
    FieldValue(const std::error_code& ec) : v_(ec.message()) {}
    FieldValue(Debug d) : v_(std::move(d.text)) {}
    // Errors of the project's layers (a kind and a message) show their message.
    template <typename E>
    requires requires(const E& e) {
        { e.message } -> std::convertible_to<std::string_view>;
    }
    FieldValue(const E& e) : v_(std::string_view(e.message)) {}

    // Decimal integers, "true"/"false", text unchanged, floating point in its shortest form.
    std::string to_text() const;
    // The text where it lies; none for numbers and booleans.
    std::optional<std::string_view> text() const;

  private:
    std::variant<std::string_view, std::string, std::int64_t, std::uint64_t, bool, double> v_;
};

struct Field {
    std::string_view name;
    FieldValue value;
};

using Fields = std::initializer_list<Field>;

class DiagnosticsLayer;
struct SpanData;

// A span entered on this thread until the guard goes. Keep it within one thread: do not hold
// it across a co_await that may resume elsewhere.
class [[nodiscard]] SpanGuard {
  public:
    SpanGuard() = default;
    SpanGuard(SpanGuard&& other) noexcept;
    SpanGuard& operator=(SpanGuard&& other) noexcept;
    SpanGuard(const SpanGuard&) = delete;
    SpanGuard& operator=(const SpanGuard&) = delete;
    ~SpanGuard();

    // Adds or replaces fields of the span.
    void record(Fields fields);
    bool active() const noexcept { return data_ != nullptr; }

  private:
    friend class Logger;
    explicit SpanGuard(std::shared_ptr<SpanData> data);
    void exit();
    std::shared_ptr<SpanData> data_;
};

class Logger {
  public:
    constexpr explicit Logger(std::string_view target) : target_(target) {}

    std::string_view target() const noexcept { return target_; }
    bool enabled(Level level) const;

    // `message` is the event's snake_case name; empty names it by its call site instead.
    void log(Level level, std::string_view message, Fields fields = {},
             std::source_location where = std::source_location::current()) const;
    void trace(std::string_view message, Fields fields = {},
               std::source_location where = std::source_location::current()) const {
        log(Level::trace, message, fields, where);
    }
    void debug(std::string_view message, Fields fields = {},
               std::source_location where = std::source_location::current()) const {
        log(Level::debug, message, fields, where);
    }
    void info(std::string_view message, Fields fields = {},
              std::source_location where = std::source_location::current()) const {
        log(Level::info, message, fields, where);
    }
    void warn(std::string_view message, Fields fields = {},
              std::source_location where = std::source_location::current()) const {
        log(Level::warn, message, fields, where);
    }
    void error(std::string_view message, Fields fields = {},
               std::source_location where = std::source_location::current()) const {
        log(Level::error, message, fields, where);
    }

    // Opens and enters a span; an inactive guard when the filter does not want it.
    SpanGuard span(Level level, std::string_view name, Fields fields = {}) const;

  private:
    std::string_view target_;
};

// Makes `layer` this thread's subscriber while it lives, ahead of the process-wide one (tests).
class ScopedSubscriber {
  public:
    explicit ScopedSubscriber(DiagnosticsLayer& layer);
    ScopedSubscriber(const ScopedSubscriber&) = delete;
    ScopedSubscriber& operator=(const ScopedSubscriber&) = delete;
    ~ScopedSubscriber();

  private:
    DiagnosticsLayer* previous_;
};

}  // namespace parvex_diagnostics
