// The handlers of the utility methods that live in their own files: answering a calendar
// invitation, reading a typed time, and the label directory. Each reads its params through its
// account gate and answers the method's JSON result or an `RpcError`.
#pragma once

#include <nlohmann/json.hpp>

#include <parvex_base/async/task.hpp>

#include "parvex_rpc/error.hpp"

namespace parvex_rpc::rpc {
class MailRpc;
}

namespace parvex_rpc::rpc::utility {

using parvex_base::async::Task;

// "calendar.reply" (calendar_reply.cpp).
Task<RpcResult<nlohmann::json>> calendar_reply(MailRpc& rpc, nlohmann::json params);
// "schedule.parse" (schedule_parse_method.cpp).
Task<RpcResult<nlohmann::json>> schedule_parse(MailRpc& rpc, nlohmann::json params);
// "label.query", "label.refresh", "label.create", "label.setColor", "label.rename" and
// "label.delete" (queries/label_directory.cpp).
Task<RpcResult<nlohmann::json>> label_query(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> label_refresh(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> label_create(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> label_set_color(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> label_rename(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> label_delete(MailRpc& rpc, nlohmann::json params);

}  // namespace parvex_rpc::rpc::utility
