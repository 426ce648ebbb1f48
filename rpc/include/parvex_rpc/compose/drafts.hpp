// The compose handlers of drafts: creating drafts (new, from a mailto link, reply, reply-all,
// forward with the forwarded files), saving them under the version rule, reading, syncing and
// discarding them, recipient suggestions, the send identities refresh and the demo mailbox's
// next delivery outcome. Also the pure rules they stand on: who a reply goes to and is sent
// from, and how the typed text of a recipient field splits into its finished part and the
// fragment being typed.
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

namespace parvex_rpc::rpc::actions::reply {

// One person of an answer: `email` empty for a header text that yields no address, whose whole
// trimmed text is then the `name`.
struct Person {
    std::string name;
    std::string email;
    friend bool operator==(const Person&, const Person&) = default;
};

struct Targets {
    std::string to;
    std::optional<std::string> cc;
    std::vector<Person> people;  // To people, then Cc people
    friend bool operator==(const Targets&, const Targets&) = default;
};

// The account address and the own addresses, trimmed and lower-cased.
std::set<std::string> own_set(std::string_view account_address,
                              const std::set<std::string>& own_addresses);
// The people of the texts in order, each address once (`seen` holds lower-cased addresses).
std::vector<Person> unique_recipients(const std::vector<std::string>& texts,
                                      std::set<std::string>& seen);
bool note_to_self(const parvex_model::mail::Message& message, std::string_view account_address,
                  const std::set<std::string>& own_addresses);
// The text an answer goes to: Reply-To when present (with the sender's name in front of a lone
// unnamed address), else the sender.
std::string reply_address(const parvex_model::mail::Message& message);
Targets reply_recipients(const parvex_model::mail::Message& message,
                         std::string_view account_address,
                         const std::set<std::string>& own_addresses, bool reply_all);
// The address alone, or the name quoted (backslash and double quote escaped) and the address in
// angle brackets.
std::string format_recipient(std::string_view name, std::string_view address);
std::string written(const Person& person);
// Not blank, and at least one recipient reads from it.
bool valid_recipients(std::string_view text);
// The address to send a reply from when it is an alias other than the account address; none for
// the account's default.
std::optional<std::string> reply_from(const parvex_model::mail::Message& message,
                                      std::string_view account_address,
                                      const std::set<std::string>& identities, bool to_self);
// Every address of the texts, lower-cased.
std::set<std::string> address_set(const std::vector<std::string>& texts);

}  // namespace parvex_rpc::rpc::actions::reply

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
