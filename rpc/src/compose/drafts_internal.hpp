// What the draft handlers' files share: the answer stamp and the conversion of engine errors.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include <parvex_core/error.hpp>

#include "parvex_rpc/compose/drafts.hpp"
#include "parvex_rpc/mail_rpc.hpp"

namespace parvex_rpc::rpc::compose::detail {

// The object with `accountId` (the request's account) and `revision` (read, not raised).
inline nlohmann::json with_stamp_for(MailRpc& rpc, const std::string& account_id,
                                     nlohmann::json result) {
    if (result.is_object()) {
        result["accountId"] = account_id;
        result["revision"] = rpc.shared().revision();
    }
    return result;
}

inline RpcError engine_failure(const parvex_core::EngineError& error) {
    return RpcError::from(error);
}

}  // namespace parvex_rpc::rpc::compose::detail
