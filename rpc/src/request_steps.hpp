// The two halves of `handle`, for the connection that answers cheap requests without a task of
// their own: reading the text as one request (no waiting, no engine state touched), then running
// it. `handle` is exactly `parse_request` followed by `run_request`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include <parvex_base/async/task.hpp>

namespace parvex_rpc::rpc {

class MailRpc;

struct ParsedRequest {
    std::string method;
    nlohmann::json id;      // null when the request has none: a notification
    nlohmann::json params;  // null when absent
};

// The request in `text`, or the answer to a text that is not one request (a parse error, a
// batch, an invalid request object: each with a null id).
std::variant<ParsedRequest, std::string> parse_request(std::string_view text);

// Runs the method and builds its answer; nothing for a notification. Never fails.
parvex_base::async::Task<std::optional<std::string>> run_request(MailRpc& rpc,
                                                                 ParsedRequest request);

}  // namespace parvex_rpc::rpc
