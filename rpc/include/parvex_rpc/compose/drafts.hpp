// The compose handlers of drafts: creating drafts (new, from a mailto link, reply, reply-all,
// forward with the forwarded files), saving them under the version rule, reading, syncing and
// discarding them, recipient suggestions, the send identities refresh and the demo mailbox's
// next delivery outcome. Also the pure rule of how the typed text of a recipient field splits
// into its finished part and the fragment being typed (who a reply goes to and is sent from is
// in parvex_rpc/reply.hpp).
//
// Every handler answers one JSON object stamped with `accountId` and `revision`, or one
// `RpcError`. Handlers check without locks first; the engine operation that changes a draft
// checks again under the account session's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <parvex_base/async/task.hpp>
#include <parvex_model/draft.hpp>
#include <parvex_model/mail.hpp>

#include "parvex_rpc/error.hpp"

namespace parvex_rpc::rpc {
class MailRpc;
}

namespace parvex_rpc::rpc::actions::suggest {

// A recipient field's text cut at its last separating comma.
struct Split {
    std::string head;      // up to and including the last separator; empty without one
    std::string fragment;  // the rest, trimmed
    friend bool operator==(const Split&, const Split&) = default;
};
Split split_field(std::string_view value);

// One gathered correspondent.
struct Contact {
    std::string name;
    std::string email;
    std::int64_t last_used = 0;
    friend bool operator==(const Contact&, const Contact&) = default;
};

// The suggestion rule read literally over every conversation (in gathering order) and every
// draft: the matches for the lower-cased query, newest first, at most `limit`.
std::vector<Contact> literal_matches(const std::vector<parvex_model::mail::Thread>& threads,
                                     const std::vector<parvex_model::draft::Draft>& drafts,
                                     std::string_view own_address,
                                     const std::set<std::string>& chosen, std::string_view query,
                                     std::size_t limit);

}  // namespace parvex_rpc::rpc::actions::suggest

namespace parvex_rpc::rpc::compose {

using parvex_base::async::Task;
using protocol::RpcResult;

// ---- handlers ----
Task<RpcResult<nlohmann::json>> draft_create(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> draft_save(MailRpc& rpc, nlohmann::json params);
// `draft.get` (`get` true) and `draft.resume` (false: a draft that does not load is null).
Task<RpcResult<nlohmann::json>> draft_get(MailRpc& rpc, nlohmann::json params, bool get);
Task<RpcResult<nlohmann::json>> draft_sync(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> draft_delete(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> composer_suggest(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> identity_refresh(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> demo_next_delivery(MailRpc& rpc, nlohmann::json params);

}  // namespace parvex_rpc::rpc::compose
