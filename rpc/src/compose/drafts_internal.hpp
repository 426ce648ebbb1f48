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

// The stored draft with this id: -32004 "Draft not found." when there is none.
Task<RpcResult<parvex_model::draft::Draft>> draft_by_id(MailRpc& rpc, std::string account_id,
                                                        std::string draft_id);
// The version rule: the id checked, the draft loaded, then `expected` required ("expectedUpdatedAt
// is required."), not negative (-32602) and equal to the stored version (-32009 "Draft changed.
// Reload it before saving.").
Task<RpcResult<parvex_model::draft::Draft>> versioned(MailRpc& rpc, std::string account_id,
                                                      std::string draft_id,
                                                      std::optional<std::int64_t> expected);

inline RpcError engine_failure(const parvex_core::EngineError& error) {
    return RpcError::from(error);
}

}  // namespace parvex_rpc::rpc::compose::detail
