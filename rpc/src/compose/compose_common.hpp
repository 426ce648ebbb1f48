// What the compose handlers share: loading a stored draft by its id and the draft version rule
// (the client names the `updatedAt` it last saw; any other stored version is a conflict).
// The engine operation that then changes the draft repeats the comparison under the account's
// delivery lock with its own sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <parvex_base/async/task.hpp>
#include <parvex_model/draft.hpp>

#include "parvex_rpc/error.hpp"

namespace parvex_rpc::rpc {
class MailRpc;
}

namespace parvex_rpc::rpc::compose {

using parvex_base::async::Task;
using protocol::RpcError;
using protocol::RpcResult;

inline constexpr std::size_t kDraftIdLimit = 1024;
inline constexpr std::string_view kDraftNotFoundText = "Draft not found.";
inline constexpr std::string_view kDraftChangedText = "Draft changed. Reload it before saving.";

// The account's stored draft with exactly this id; -32004 "Draft not found." when there is none,
// the engine's error (unknown account, store) converted otherwise.
Task<RpcResult<parvex_model::draft::Draft>> draft_by_id(MailRpc& rpc, std::string account_id,
                                                        std::string draft_id);

// Steps 3 to 5 of the version rule against an already loaded draft: `expected` required
// (-32602 "expectedUpdatedAt is required."), not negative (-32602) and equal to the stored
// `updatedAt` (-32009 "Draft changed. Reload it before saving.").
RpcResult<void> compare_version(const parvex_model::draft::Draft& stored,
                                std::optional<std::int64_t> expected);

// The version rule: the id checked (no NUL, at most 1024 characters; empty passes and is not
// found), the draft loaded, then `expected` required (-32602 "expectedUpdatedAt is required."),
// not negative (-32602) and equal to the stored `updatedAt` (-32009). Answers the stored draft.
Task<RpcResult<parvex_model::draft::Draft>> versioned(MailRpc& rpc, std::string account_id,
                                                      std::string draft_id,
                                                      std::optional<std::int64_t> expected);

}  // namespace parvex_rpc::rpc::compose
