// Who an answer to one received message goes to: the reply and reply-all targets the reader
// offers with every message. The account's own addresses never appear except in a note to self,
// each address occurs once (compared case-insensitively), and the To side wins over Cc.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <parvex_model/mail.hpp>
#include <parvex_protocol/reader.hpp>

namespace parvex_rpc::rpc::reply {

// The account's own set: the own addresses and the account address, trimmed and lower-cased.
std::set<std::string> own_set(std::string_view account_address,
                              const std::set<std::string>& own_addresses);

// One person per distinct address of the texts in order; `seen` holds the lower-cased addresses
// taken so far (and grows). A text that yields no address gives one person named by the text.
std::vector<parvex_protocol::reader::ReplyPerson> unique_recipients(
    const std::vector<std::string_view>& texts, std::set<std::string>& seen);

// The sender is one of the account's addresses and so is every To and Cc recipient.
bool note_to_self(const parvex_model::mail::Message& message, std::string_view account_address,
                  const std::set<std::string>& own_addresses);

// The text an answer goes to: the Reply-To header (with the sender's name on a bare single
// address), else the sender.
std::string reply_address(const parvex_model::mail::Message& message);

// `"name" <address>` with the name's backslashes and quotes escaped; the bare address without a
// name.
std::string format_recipient(std::string_view name, std::string_view address);

parvex_protocol::reader::ReplyTargets reply_recipients(const parvex_model::mail::Message& message,
                                                       std::string_view account_address,
                                                       const std::set<std::string>& own_addresses,
                                                       bool reply_all);

}  // namespace parvex_rpc::rpc::reply
