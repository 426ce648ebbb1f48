// One WebSocket text message in, at most one answer text out: JSON-RPC 2.0 framing, the method
// run through the connection's handler, the undo id and a raised revision on the answers of
// undoable methods, the 4 MiB answer limit and the log lines of refused and failed requests.
// Never fails: every fault becomes an error object; a request without an id gets nothing back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <parvex_base/async/task.hpp>

namespace parvex_rpc::rpc {

class MailRpc;
class Shared;

inline constexpr std::uint64_t kResponseLimit = 4'194'304;
// Arrays and objects nested this deep or deeper do not parse.
inline constexpr std::size_t kNestingLimit = 128;

parvex_base::async::Task<std::optional<std::string>> handle(MailRpc& rpc, std::string text);

// The answer of an undoable method: `undoId` set to the request's undo id (decimal text, or null
// when none was recorded), then `revision`, when the object has one, replaced by a raised
// revision. Other methods' answers and answers that are not objects are left alone.
void stamp_undoable(std::string_view method, nlohmann::json& result,
                    std::optional<std::uint64_t> undo_id, Shared& shared);

}  // namespace parvex_rpc::rpc
