// The compose handlers of attachments and delivery: attachment downloads and previews,
// attachment thumbnails, attaching files to drafts and removing them, and handing drafts to
// delivery (queue, schedule, cancel, undo). Each takes the request's `params` and answers the
// result object or one RpcError; the dispatcher calls them.
#pragma once

#include <nlohmann/json.hpp>

#include <parvex_base/async/task.hpp>

#include "parvex_rpc/error.hpp"

namespace parvex_rpc::rpc {
class MailRpc;
}

namespace parvex_rpc::rpc::compose {

using parvex_base::async::Task;
using protocol::RpcResult;

// attachments.cpp
Task<RpcResult<nlohmann::json>> attachment_download(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> attachment_thumbnail(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> draft_attach(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> draft_remove_attachment(MailRpc& rpc, nlohmann::json params);

// delivery.cpp
Task<RpcResult<nlohmann::json>> delivery_queue(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> delivery_schedule(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> delivery_cancel(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> delivery_undo(MailRpc& rpc, nlohmann::json params);

}  // namespace parvex_rpc::rpc::compose
