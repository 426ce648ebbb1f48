// One WebSocket text message in, at most one answer text out: JSON-RPC 2.0 framing, the method
// run through the connection's handler, the undo id and a raised revision on the answers of
// undoable methods, the 4 MiB answer limit and the log lines of refused and failed requests.
// Never fails: every fault becomes an error object; a request without an id gets nothing back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <parvex_base/async/task.hpp>

namespace parvex_rpc::rpc {

class MailRpc;

inline constexpr std::uint64_t kResponseLimit = 4'194'304;
// Arrays and objects nested this deep or deeper do not parse.
inline constexpr std::size_t kNestingLimit = 128;

parvex_base::async::Task<std::optional<std::string>> handle(MailRpc& rpc, std::string text);

}  // namespace parvex_rpc::rpc
