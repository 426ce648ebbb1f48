// The one error of the JSON-RPC server: every failure of every method travels as an `RpcError`
// with a code from a closed set, and becomes one JSON-RPC error object on the wire. Engine errors
// are converted at the edge of the RPC layer and keep their dotted kind for the logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <parvex_base/result.hpp>

namespace parvex_core::error {
class EngineError;
}

namespace parvex_rpc::protocol {

// The closed set of codes the engine answers with.
inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternal = -32603;
inline constexpr std::int64_t kUserFacing = -32000;
inline constexpr std::int64_t kAccountChanged = -32001;
inline constexpr std::int64_t kUnavailable = -32003;
inline constexpr std::int64_t kNotFound = -32004;
inline constexpr std::int64_t kConflict = -32009;
inline constexpr std::int64_t kLabelGone = -32010;
inline constexpr std::int64_t kDraftGone = -32011;
inline constexpr std::int64_t kTooLarge = -32012;
inline constexpr std::int64_t kUneditable = -32013;

inline constexpr std::string_view kInvalidParamsText = "Invalid RPC parameters.";
inline constexpr std::string_view kAccountChangedText = "Account changed. Refresh the mailbox.";
inline constexpr std::string_view kUnknownAccountText = "Unknown account.";
inline constexpr std::string_view kResponseTooLargeText = "Response exceeds the RPC response limit.";
inline constexpr std::string_view kNotAvailableYetText = "This action isn't available yet.";

struct RpcError {
    std::string message;
    std::int64_t code = kInternal;
    std::optional<std::string> kind;  // the engine's dotted log kind; none for the RPC layer's own
    bool user_facing = false;
    // For an action whose handler this engine does not carry yet: its name, given to the client
    // beside the technical code.
    std::optional<std::string> method;

    // -32602 "Invalid RPC parameters.", the answer of every parameter check.
    static RpcError invalid();
    // -32602 with a validation text the user should see.
    static RpcError invalid_params(std::string message);
    // A user-facing error with a chosen code.
    static RpcError user(std::string message, std::int64_t code);
    // -32601: the method name and a sentence saying the engine does not offer it.
    static RpcError method_not_found(std::string_view method);
    // -32000 "This action isn't available yet." for a method of the catalogue whose handler this
    // engine does not carry yet; the method is named in the technical data.
    static RpcError not_available(std::string_view method);
    // -32603 with a text for the logs' reader, not meant for the user.
    static RpcError internal(std::string message);
    // The conversion of an engine error.
    static RpcError from(const parvex_core::error::EngineError& error);

    // The log kind: `kind` when set, else the code's.
    std::string error_kind() const;

    friend bool operator==(const RpcError&, const RpcError&) = default;
};

template <typename T>
using RpcResult = parvex_base::Result<T, RpcError>;

// The complete JSON-RPC error response for a request id (null for unreadable text).
nlohmann::json failure(nlohmann::json id, const RpcError& error);

}  // namespace parvex_rpc::protocol
