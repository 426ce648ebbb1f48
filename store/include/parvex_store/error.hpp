// The one error type of every store operation: a fixed set of variants, each with its display
// text and a stable dotted kind name the engine uses to tell errors apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "parvex_base/result.hpp"

namespace parvex_store::error {

class StoreError {
  public:
    struct DirectoryBusy {
        bool operator==(const DirectoryBusy&) const = default;
    };
    struct TooNew {
        bool operator==(const TooNew&) const = default;
    };
    struct Closed {
        bool operator==(const Closed&) const = default;
    };
    struct UnknownAccount {
        bool operator==(const UnknownAccount&) const = default;
    };
    struct Config {
        std::string text;
        bool operator==(const Config&) const = default;
    };
    struct Stale {
        std::string text;
        bool operator==(const Stale&) const = default;
    };
    struct Refused {
        std::string text;
        bool operator==(const Refused&) const = default;
    };
    struct RecordConflict {
        std::string text;
        bool operator==(const RecordConflict&) const = default;
    };
    struct CacheLimit {
        std::string text;
        bool operator==(const CacheLimit&) const = default;
    };
    // A model-layer failure, carried by its own display text.
    struct Model {
        std::string text;
        bool operator==(const Model&) const = default;
    };
    struct InvalidThread {
        bool operator==(const InvalidThread&) const = default;
    };
    struct ThreadTooLarge {
        bool operator==(const ThreadTooLarge&) const = default;
    };
    struct DeferredWithoutContent {
        bool operator==(const DeferredWithoutContent&) const = default;
    };
    // An SQLite failure: its result code (extended when known) and its text.
    struct Sqlite {
        int code = 0;
        std::string text;
        bool operator==(const Sqlite&) const = default;
    };
    struct Migration {
        std::string text;
        bool operator==(const Migration&) const = default;
    };
    struct Io {
        std::string text;
        bool operator==(const Io&) const = default;
    };
    struct Json {
        std::string text;
        bool operator==(const Json&) const = default;
    };

    using Variant =
        std::variant<DirectoryBusy, TooNew, Closed, UnknownAccount, Config, Stale, Refused,
                     RecordConflict, CacheLimit, Model, InvalidThread, ThreadTooLarge,
                     DeferredWithoutContent, Sqlite, Migration, Io, Json>;

    template <typename V, typename = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
    StoreError(V&& v) : value_(std::forward<V>(v)) {}

    const Variant& value() const { return value_; }
    // Position of the variant in the fixed order (0 = DirectoryBusy ... 16 = Json).
    std::size_t index() const { return value_.index(); }
    template <typename V>
    bool is() const {
        return std::holds_alternative<V>(value_);
    }
    template <typename V>
    const V* get() const {
        return std::get_if<V>(&value_);
    }

    // The display text.
    std::string message() const;
    // The dotted kind name, e.g. "store.closed".
    std::string_view kind() const;

    bool operator==(const StoreError&) const = default;

  private:
    Variant value_;
};

// Kind name of the variant at `index` in the fixed order; empty past the end.
std::string_view kind_name(std::size_t index);

// Builds an SQLite error from a result code and text.
StoreError sqlite_error(int code, std::string text);

// Fixed texts raised by the store core.
inline constexpr std::string_view kStaleLookup = "A newer lookup replaced this one.";

}  // namespace parvex_store::error

namespace parvex_store {
using error::sqlite_error;
using error::StoreError;
template <typename T>
using StoreResult = parvex_base::Result<T, StoreError>;
}  // namespace parvex_store
