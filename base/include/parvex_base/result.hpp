// Errors are values: every layer returns Result<T, E> instead of throwing across its boundary.
// A small stand-in for std::expected, which g++ 12 lacks.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace parvex_base {

// Wraps an error so that Result's constructor can tell it from a value of the same type.
template <typename E>
struct Err {
    E error;
};

template <typename E>
Err(E) -> Err<E>;

template <typename E>
Err<std::decay_t<E>> err(E&& e) {
    return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    template <typename U = T,
              typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                          !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}

    template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(v_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(v_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(v_));
    }

    template <typename U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    // Maps the value, passing an error through unchanged.
    template <typename F>
    auto map(F&& f) && -> Result<std::invoke_result_t<F, T&&>, E> {
        if (ok()) return std::forward<F>(f)(std::move(*this).value());
        return Err<E>{std::move(*this).error()};
    }

    // Maps the error, passing a value through unchanged.
    template <typename F>
    auto map_error(F&& f) && -> Result<T, std::invoke_result_t<F, E&&>> {
        if (ok()) return std::move(*this).value();
        return Err{std::forward<F>(f)(std::move(*this).error())};
    }

    friend bool operator==(const Result& a, const Result& b) = default;

private:
    std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Err<G> e) : e_(std::move(e.error)) {}

    bool ok() const noexcept { return !e_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    void value() const { assert(ok()); }

    E& error() & {
        assert(!ok());
        return *e_;
    }
    const E& error() const& {
        assert(!ok());
        return *e_;
    }
    E&& error() && {
        assert(!ok());
        return std::move(*e_);
    }

    template <typename F>
    auto map_error(F&& f) && -> Result<void, std::invoke_result_t<F, E&&>> {
        if (ok()) return {};
        return Err{std::forward<F>(f)(std::move(*e_))};
    }

    friend bool operator==(const Result& a, const Result& b) = default;

private:
    std::optional<E> e_;
};

// Success for Result<void, E>.
template <typename E>
Result<void, E> ok_void() {
    return {};
}

}  // namespace parvex_base

// Early return on failure. The expression's error must convert to the enclosing function's error.
#define PARVEX_TRY(var, expr)                                        \
    auto var##_result_ = (expr);                                     \
    if (!var##_result_.ok())                                         \
        return ::parvex_base::Err{std::move(var##_result_).error()}; \
    auto var = std::move(var##_result_).value()

#define PARVEX_TRY_VOID(expr)                                          \
    do {                                                               \
        auto parvex_try_result_ = (expr);                              \
        if (!parvex_try_result_.ok())                                  \
            return ::parvex_base::Err{std::move(parvex_try_result_).error()}; \
    } while (0)
