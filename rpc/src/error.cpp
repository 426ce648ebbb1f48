#include "parvex_rpc/error.hpp"

#include <nlohmann/json.hpp>

#include <parvex_core/error.hpp>

namespace parvex_rpc::protocol {

RpcError RpcError::invalid() {
    return RpcError{std::string(kInvalidParamsText), kInvalidParams, std::nullopt, true, {}};
}

RpcError RpcError::invalid_params(std::string message) {
    return RpcError{std::move(message), kInvalidParams, std::nullopt, true, {}};
}

RpcError RpcError::user(std::string message, std::int64_t code) {
    return RpcError{std::move(message), code, std::nullopt, true, {}};
}

RpcError RpcError::method_not_found(std::string_view method) {
    std::string message(method);
    message += " is not available in this mail engine.";
    return RpcError{std::move(message), kMethodNotFound, std::nullopt, true, {}};
}

RpcError RpcError::not_available(std::string_view method) {
    return RpcError{std::string(kNotAvailableYetText), kUserFacing, std::string("rpc.not_available"),
                    true, std::string(method)};
}

RpcError RpcError::internal(std::string message) {
    return RpcError{std::move(message), kInternal, std::nullopt, false, {}};
}

RpcError RpcError::from(const parvex_core::error::EngineError& error) {
    using E = parvex_core::error::EngineError;
    std::string kind(error.error_kind());
    if (error.is<E::PastSchedule>())
        return RpcError{error.message(), kInvalidParams, std::move(kind), true, {}};
    if (error.is<E::UnknownAccount>())
        return RpcError{std::string(kUnknownAccountText), kNotFound, std::move(kind), true, {}};
    if (error.is<E::NotConnected>())
        return RpcError{error.message(), kUnavailable, std::move(kind), true, {}};
    if (const auto* user = error.get<E::UserFacing>())
        return RpcError{user->text, kUserFacing, std::move(kind), true, {}};
    return RpcError{error.message(), kInternal, std::move(kind), false, {}};
}

std::string RpcError::error_kind() const {
    if (kind)
        return *kind;
    switch (code) {
        case kParseError:
            return "rpc.parse_error";
        case kInvalidRequest:
            return "rpc.invalid_request";
        case kMethodNotFound:
            return "rpc.method_not_found";
        case kInvalidParams:
            return "rpc.invalid_params";
        case kInternal:
            return "rpc.internal";
        case kAccountChanged:
            return "rpc.account_changed";
        case kTooLarge:
            return "rpc.response_too_large";
        default:
            return user_facing ? "rpc.user_facing" : "rpc.error";
    }
}

nlohmann::json failure(nlohmann::json id, const RpcError& error) {
    nlohmann::json technical = {{"code", error.code},
                                {"message", "Error; RPC " + std::to_string(error.code)}};
    if (error.method)
        technical["method"] = *error.method;
    return nlohmann::json{
        {"jsonrpc", "2.0"},
        {"id", std::move(id)},
        {"error",
         {{"code", error.code},
          {"message", error.message},
          {"data",
           {{"userFacing", error.user_facing},
            {"mapped", !error.user_facing},
            {"technical", std::move(technical)}}}}}};
}

}  // namespace parvex_rpc::protocol
