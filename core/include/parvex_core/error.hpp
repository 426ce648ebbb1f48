// The engine's one error type. It either wraps the error of a lower layer (store, Gmail, mail
// content, mail model), keeping that error's text unchanged, or states an engine-level failure.
// Every error has a display text for people and a dotted kind string for logs and the RPC layer.
#pragma once

#include <parvex_base/result.hpp>
#include <parvex_gmail/error.hpp>
#include <parvex_mime/error.hpp>
#include <parvex_model/error.hpp>
#include <parvex_store/error.hpp>

#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

namespace parvex_core::error {

inline constexpr std::string_view kUnknownAccountText = "Unknown account.";
inline constexpr std::string_view kNotConnectedText = "This account has no Gmail connection.";
inline constexpr std::string_view kPastScheduleText = "Choose a future date and time.";

class EngineError {
  public:
    struct PastSchedule {
        bool operator==(const PastSchedule&) const = default;
    };
    struct UnknownAccount {
        bool operator==(const UnknownAccount&) const = default;
    };
    struct NotConnected {
        bool operator==(const NotConnected&) const = default;
    };
    struct UserFacing {
        std::string text;
        bool operator==(const UserFacing&) const = default;
    };

    using Variant = std::variant<parvex_store::StoreError, parvex_gmail::GmailError,
                                 parvex_mime::MimeError, parvex_model::ModelError, PastSchedule,
                                 UnknownAccount, NotConnected, UserFacing>;

    // Conversions from the lower layers' errors, so PARVEX_TRY can pass them up.
    EngineError(parvex_store::StoreError e) : v_(std::move(e)) {}          // NOLINT
    EngineError(parvex_gmail::GmailError e) : v_(std::move(e)) {}          // NOLINT
    EngineError(parvex_mime::MimeError e) : v_(e) {}                       // NOLINT
    EngineError(parvex_model::ModelError e) : v_(std::move(e)) {}          // NOLINT
    EngineError(PastSchedule e) : v_(e) {}                                 // NOLINT
    EngineError(UnknownAccount e) : v_(e) {}                               // NOLINT
    EngineError(NotConnected e) : v_(e) {}                                 // NOLINT
    EngineError(UserFacing e) : v_(std::move(e)) {}                        // NOLINT

    static EngineError unknown_account() { return EngineError(UnknownAccount{}); }
    static EngineError not_connected() { return EngineError(NotConnected{}); }
    static EngineError user_facing(std::string text) {
        return EngineError(UserFacing{std::move(text)});
    }

    const Variant& value() const noexcept { return v_; }
    template <typename V>
    bool is() const noexcept {
        return std::holds_alternative<V>(v_);
    }
    template <typename V>
    const V* get() const noexcept {
        return std::get_if<V>(&v_);
    }
    // The wrapped Gmail error, if this is one.
    const parvex_gmail::GmailError* gmail() const noexcept {
        return std::get_if<parvex_gmail::GmailError>(&v_);
    }
    // True for a wrapped Gmail error of that kind.
    bool is_gmail(parvex_gmail::GmailErrorKind kind) const noexcept {
        const auto* g = gmail();
        return g != nullptr && g->kind == kind;
    }

    // The display text: a wrapped error's own text, else the variant's fixed text.
    std::string message() const;
    // The dotted kind, e.g. "store.closed", "gmail.quota", "engine.user_facing", "mime".
    std::string_view error_kind() const noexcept;

    friend bool operator==(const EngineError&, const EngineError&) = default;
    friend std::ostream& operator<<(std::ostream& os, const EngineError& e);

  private:
    Variant v_;
};

// The `store.*` kind of a store error.
std::string_view store_error_kind(const parvex_store::StoreError& e) noexcept;
// The `gmail.*` kind of a Gmail error kind.
std::string_view gmail_failure_kind(parvex_gmail::GmailErrorKind kind) noexcept;

template <typename T>
using EngineResult = parvex_base::Result<T, EngineError>;

}  // namespace parvex_core::error

namespace parvex_core {
using error::EngineError;
using error::EngineResult;
}  // namespace parvex_core
