#pragma once
// A handler's typed result as the JSON value a method answers, errors passed through.
#include <nlohmann/json.hpp>
#include <parvex_base/json_read.hpp>

#include "parvex_rpc/error.hpp"

namespace parvex_rpc::rpc {

template <typename T>
RpcResult<nlohmann::json> result_value(RpcResult<T> result) {
    if (!result.ok())
        return parvex_base::Err{std::move(result).error()};
    return parvex_base::json::to_value(*result);
}

}  // namespace parvex_rpc::rpc
